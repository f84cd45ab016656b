/*
 * Implements File on Windows: each File owns a C runtime descriptor that wraps a Win32 handle, and
 * most operations turn it back into that handle through H before calling the Win32 API. Open picks
 * access rights and disposition from the mode. It refuses folders, and for writers it also refuses
 * links and anything that is not a disk file, and it truncates for Write only after those checks
 * pass. A move hands the descriptor over and leaves -1 behind, which Close treats as already
 * closed. Reads and writes pass at most 0x40000000 bytes per system call, because each call takes
 * its count as a DWORD.
 */
#include "platform/File.h"

#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/FileError.h"
#include "platform/Win32Handle.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

HANDLE H(int fd) {
    return win32::OsHandleOf(fd);
}

// Joins the two 32-bit halves into one 64-bit tick count before converting; for example, high 1
// and low 5 give 2^32 + 5.
std::int64_t UnixTime(const FILETIME& t) {
    return win32::UnixFromFileTime((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
}

}  // namespace

File::~File() {
    Close();
}

File::File(File&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check, a self-move would close the descriptor, then take back the -1 that Close
    // left, and end up closed.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

std::optional<File> File::Open(const std::string& path, Mode mode) {
    // A writer never follows a link (a reparse point) planted at the name,
    // and writes only a disk file, never a device or a pipe.
    const bool writes = mode != Mode::Read && mode != Mode::WriteStream;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case Mode::Read:
            break;
        case Mode::Write:
            access = GENERIC_WRITE;
            disposition = OPEN_ALWAYS;  // truncated below, once it is known to be a file
            break;
        case Mode::Append:
            // Grants only the right to append data, plus the rights to wait on the handle and read
            // its attributes, which the checks below query.
            access = FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
            disposition = OPEN_ALWAYS;
            break;
        case Mode::ReadWrite:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case Mode::CreateNew:
            access = GENERIC_WRITE;
            // CREATE_NEW fails when anything already exists at the name, so this mode never reuses
            // an old file.
            disposition = CREATE_NEW;
            break;
        // WriteStream keeps OPEN_EXISTING, and because it does not count as a writer, it may reach
        // a pipe or a device.
        case Mode::WriteStream:
            access = GENERIC_WRITE;
            break;
    }
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (writes) {
        // With this flag the handle opens the reparse point itself rather than its target, so
        // isLink below can see it.
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    }
    // Others may read, write, rename and delete meanwhile, as on POSIX: a
    // file replaced by a rename while we read it stays readable to us.
    HANDLE h = ::CreateFileW(win32::WidePath(path).c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Only writers record the error; a failed open for reading just yields nullopt.
        if (writes) {
            RememberFileError();
        }
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    const bool isFolder = known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool isLink = known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool isDisk = ::GetFileType(h) == FILE_TYPE_DISK;
    // If a disk file's attributes cannot be read, it cannot be shown not to be a folder or a link,
    // so it is refused. A pipe or device whose query fails may still pass for readers.
    if (!known && isDisk) {
        ::CloseHandle(h);
        return std::nullopt;
    }
    // Folders are refused in every mode. Writers are also refused on a pipe, a device or a reparse
    // point; for example, Append on a pipe has writes true and isDisk false, so it is refused.
    if (isFolder || (writes && (!isDisk || isLink))) {
        ::CloseHandle(h);
        return std::nullopt;
    }
    // Write opened with OPEN_ALWAYS at position 0, so SetEndOfFile here cuts the file to zero
    // length, and only after the checks, so a refused target is never emptied.
    if (mode == Mode::Write && !::SetEndOfFile(h)) {
        RememberFileError();
        ::CloseHandle(h);
        return std::nullopt;
    }
    const int fd = win32::DescriptorFor(h);
    if (fd < 0) {
        return std::nullopt;
    }
    return File(fd);
}

std::int64_t File::Read(void* buffer, std::size_t size) {
    DWORD got = 0;
    // One call reads at most 0x40000000 bytes: a request for 3 GiB returns at most 1 GiB, and
    // callers must loop.
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!::ReadFile(H(m_fd), buffer, want, &got, nullptr)) {
        // The writer of a pipe went away: the end, as on POSIX.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::int64_t>(got);
}

bool File::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        OVERLAPPED at{};
        // The offset is split into halves; 0x100000010 gives OffsetHigh 1 and Offset 0x10.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        // Zero bytes read means the end came before size bytes were filled, so the whole read
        // fails.
        if (!::ReadFile(H(m_fd), out, want, &got, &at) || got == 0) {
            return false;
        }
        out += got;
        offset += got;
        size -= got;
    }
    return true;
}

bool File::Write(const void* data, std::size_t size) {
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        DWORD put = 0;
        const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        // A write that puts nothing counts as a failure, so the loop cannot spin forever.
        if (!::WriteFile(H(m_fd), in, want, &put, nullptr) || put == 0) {
            RememberFileError();
            return false;
        }
        in += put;
        size -= put;
    }
    return true;
}

bool File::Seek(std::uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(H(m_fd), to, nullptr, FILE_BEGIN) != 0;
}

std::optional<std::uint64_t> File::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(H(m_fd), &size)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<File::Info> File::Stat() const {
    BY_HANDLE_FILE_INFORMATION st{};
    if (!::GetFileInformationByHandle(H(m_fd), &st)) {
        return std::nullopt;
    }
    Info info;
    info.size = (static_cast<std::uint64_t>(st.nFileSizeHigh) << 32) | st.nFileSizeLow;
    info.isFolder = (st.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Reparse points are not counted as regular files, matching how Open treats links.
    info.isRegular = !info.isFolder && (st.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    info.readOnly = (st.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    info.accessTime = UnixTime(st.ftLastAccessTime);
    info.modTime = UnixTime(st.ftLastWriteTime);
    info.changeTime = UnixTime(st.ftCreationTime);
    return info;
}

std::optional<std::uint64_t> File::Tell() const {
    // Pipes and devices have no position, so only disk files answer.
    if (::GetFileType(H(m_fd)) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    LARGE_INTEGER zero{};
    LARGE_INTEGER pos{};
    if (!::SetFilePointerEx(H(m_fd), zero, &pos, FILE_CURRENT)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(pos.QuadPart);
}

bool File::Truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    // Sets the size directly, either shrinking or growing the file.
    if (!::SetFileInformationByHandle(H(m_fd), FileEndOfFileInfo, &end, sizeof end)) {
        RememberFileError();
        return false;
    }
    return true;
}

bool File::TryLockExclusive() {
    OVERLAPPED at{};
    // Tries for one byte at a fixed offset whose high half is kLockOffsetHigh.
    // LOCKFILE_FAIL_IMMEDIATELY makes a held lock return false at once instead of waiting.
    at.OffsetHigh = win32::kLockOffsetHigh;
    return ::LockFileEx(H(m_fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &at) != 0;
}

bool File::Sync() {
    if (!::FlushFileBuffers(H(m_fd))) {
        RememberFileError();
        return false;
    }
    return true;
}

bool File::Close() {
    if (m_fd < 0) {
        return true;
    }
    // m_fd is cleared before closing, so a failed close is never retried, and a second Close just
    // returns true.
    if (::_close(std::exchange(m_fd, -1)) != 0) {
        RememberFileError();
        return false;
    }
    return true;
}

}  // namespace kaldra::platform
