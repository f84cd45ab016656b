#include "platform/SharedMemory.h"

// The handle's life is the same on every system; Close and the calls that
// make a block are the OS files'.
namespace kaldra::platform {

SharedMemory::~SharedMemory() {
    Close();
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : m_fd(other.m_fd), m_view(other.m_view), m_size(other.m_size) {
    other.m_fd = -1;
    other.m_view = nullptr;
    other.m_size = 0;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        m_view = other.m_view;
        m_size = other.m_size;
        other.m_fd = -1;
        other.m_view = nullptr;
        other.m_size = 0;
    }
    return *this;
}

}  // namespace kaldra::platform
