#include "platform/SharedMemory.h"

#include <windows.h>

#include <cstring>

#include "platform/Win32Handle.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// Names in the session's own namespace, one component.
std::optional<std::wstring> SectionName(std::string_view name) {
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.size() > 250) {
        return std::nullopt;
    }
    return L"Local\\" + win32::Wide(name);
}

}  // namespace

void SharedMemory::Close() {
    if (m_view != nullptr) {
        ::UnmapViewOfFile(m_view);
        m_view = nullptr;
    }
    if (m_fd != -1) {
        ::CloseHandle(win32::HandleFromInt(m_fd));
        m_fd = -1;
    }
}

std::optional<SharedMemory> SharedMemory::Publish(std::string_view name, std::string_view data) {
    const auto section = SectionName(name);
    if (!section || data.empty()) {
        return std::nullopt;
    }
    // A section backed by the page file; it lives while a handle is open.
    HANDLE h = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                    static_cast<DWORD>(data.size()), section->c_str());
    if (h == nullptr) {
        return std::nullopt;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another program holds one of this name: its size and contents are
        // not ours to trust.
        ::CloseHandle(h);
        return std::nullopt;
    }
    void* view = ::MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, data.size());
    if (view == nullptr) {
        ::CloseHandle(h);
        return std::nullopt;
    }
    std::memcpy(view, data.data(), data.size());
    return SharedMemory(win32::IntFromHandle(h), view, data.size());
}

std::optional<std::string> SharedMemory::Read(std::string_view name) {
    const auto section = SectionName(name);
    if (!section) {
        return std::nullopt;
    }
    HANDLE h = ::OpenFileMappingW(FILE_MAP_READ, FALSE, section->c_str());
    if (h == nullptr) {
        return std::nullopt;
    }
    void* view = ::MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    ::CloseHandle(h);
    if (view == nullptr) {
        return std::nullopt;
    }
    // A view is whole pages: the section's own size is not kept, so the
    // reader takes the pages and the format's own length decides.
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(view, &region, sizeof region) == 0) {
        ::UnmapViewOfFile(view);
        return std::nullopt;
    }
    std::string out(static_cast<const char*>(view), region.RegionSize);
    ::UnmapViewOfFile(view);
    return out;
}

bool SharedMemory::Remove(std::string_view name) {
    // A section goes with its last handle: nothing stays behind to remove.
    return SectionName(name).has_value();
}

}  // namespace kaldra::platform
