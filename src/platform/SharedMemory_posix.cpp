/*
 * POSIX side of the shared block. Each public call first turns the plain name into a shared-memory
 * object name. Publish makes and fills a fresh object and keeps it mapped in the returned
 * SharedMemory until Close. Read copies an object's whole contents out, and Remove unlinks the
 * name.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaldra::platform {
namespace {

// POSIX names are "/" followed by one component.
std::optional<std::string> PosixName(std::string_view name) {
    // Example: "cfg" becomes "/cfg"; an empty name, one with a slash, or one over 250 characters
    // gives nullopt.
    if (name.empty() || name.find('/') != std::string_view::npos || name.size() > 250) {
        return std::nullopt;
    }
    std::string posixName(1, '/');
    posixName += name;
    return posixName;
}

}  // namespace

void SharedMemory::Close() {
    if (m_view != nullptr) {
        ::munmap(m_view, m_size);
        m_view = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::optional<SharedMemory> SharedMemory::Publish(std::string_view name, std::string_view data) {
    const auto posix = PosixName(name);
    // Empty data is refused, so every published block has a size above zero, which Read relies on.
    if (!posix || data.empty()) {
        return std::nullopt;
    }
    // A fresh object every time: an old one may be held by a reader that
    // still maps it, so it is unlinked rather than rewritten.
    ::shm_unlink(posix->c_str());
    // O_EXCL makes the call fail rather than share an object someone else made between the unlink
    // and here.
    const int fd = ::shm_open(posix->c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) {
        ::close(fd);
        ::shm_unlink(posix->c_str());
        return std::nullopt;
    }
    void* view = ::mmap(nullptr, data.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        ::shm_unlink(posix->c_str());
        return std::nullopt;
    }
    std::memcpy(view, data.data(), data.size());
    return SharedMemory(fd, view, data.size());
}

std::optional<std::string> SharedMemory::Read(std::string_view name) {
    const auto posix = PosixName(name);
    if (!posix) {
        return std::nullopt;
    }
    const int fd = ::shm_open(posix->c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    // The size comes from the object itself, and an empty object reads as none.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        return std::nullopt;
    }
    std::string out(static_cast<const char*>(view), size);
    ::munmap(view, size);
    return out;
}

bool SharedMemory::Remove(std::string_view name) {
    const auto posix = PosixName(name);
    return posix && (::shm_unlink(posix->c_str()) == 0 || errno == ENOENT);
}

}  // namespace kaldra::platform
