/*
 * Owns one POSIX descriptor per File and moves it between objects; a moved-from object holds -1,
 * and the destructor closes whatever descriptor is still held. Open chooses flags by mode and
 * checks the file's type before handing out a File. Reads and writes retry calls cut short by
 * signals. Failed writes, syncs, truncations and closes are recorded with RememberFileError.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FileError.h"

namespace kaldra::platform {

File::~File() {
    Close();
}

File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::optional<File> File::Open(const std::string& path, Mode mode) {
    // A writer never follows a link planted at the name, and a FIFO or a
    // device there neither hangs the open nor takes the bytes: only a
    // regular file is written.
    const bool writes = mode != Mode::Read && mode != Mode::WriteStream;
    int flags = O_CLOEXEC;
    if (writes) {
        flags |= O_NOFOLLOW | O_NONBLOCK;
    }
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::Write:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Mode::Append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
        case Mode::ReadWrite:
            flags |= O_RDWR | O_CREAT;
            break;
        case Mode::CreateNew:
            flags |= O_WRONLY | O_CREAT | O_EXCL;
            break;
        case Mode::WriteStream:
            flags |= O_WRONLY;
            break;
    }
    // 0644 applies only when O_CREAT makes a new file, and the process umask can narrow it.
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        if (writes) {
            RememberFileError();
        }
        return std::nullopt;
    }
    struct stat st {};
    // A folder is refused in every mode; a writer also refuses anything but a regular file.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (writes && !S_ISREG(st.st_mode))) {
        ::close(fd);
        return std::nullopt;
    }
    // O_NONBLOCK is needed only during the open; clearing it makes later writes block as usual.
    if (writes && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return File(fd);
}

std::int64_t File::Read(void* buffer, std::size_t size) {
    for (;;) {
        // Returns the byte count, 0 at end of file, or -1 on an error other than EINTR.
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

bool File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        // pread leaves the file position alone. Short reads loop on, and reaching end of file
        // before size bytes returns false.
        const ssize_t n = ::pread(m_fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::Write(const void* data, std::size_t size) {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        // Partial writes loop until every byte is written; a zero or failed write stops it.
        const ssize_t n = ::write(m_fd, in, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            RememberFileError();
            return false;
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool File::Seek(std::uint64_t offset) {
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> File::Size() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<File::Info> File::Stat() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        return std::nullopt;
    }
    Info info;
    info.size = static_cast<std::uint64_t>(st.st_size);
    info.isFolder = S_ISDIR(st.st_mode);
    info.isRegular = S_ISREG(st.st_mode);
    // Reflects only the owner's write bit, not whether this process may write.
    info.readOnly = (st.st_mode & S_IWUSR) == 0;
    info.accessTime = st.st_atim.tv_sec;
    info.modTime = st.st_mtim.tv_sec;
    info.changeTime = st.st_ctim.tv_sec;
    return info;
}

std::optional<std::uint64_t> File::Tell() const {
    const off_t pos = ::lseek(m_fd, 0, SEEK_CUR);
    if (pos < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(pos);
}

bool File::Truncate(std::uint64_t size) {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        RememberFileError();
        return false;
    }
    return true;
}

bool File::TryLockExclusive() {
    for (;;) {
        // LOCK_NB makes this fail at once if another descriptor holds the lock. The lock lasts
        // until this descriptor is closed.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool File::Sync() {
    if (::fsync(m_fd) != 0) {
        RememberFileError();
        return false;
    }
    return true;
}

bool File::Close() {
    if (m_fd < 0) {
        return true;
    }
    // The member is set to -1 before close runs, so a later Close or the destructor never closes
    // the descriptor again, even when this close fails.
    if (::close(std::exchange(m_fd, -1)) != 0) {
        RememberFileError();
        return false;
    }
    return true;
}

}  // namespace kaldra::platform
