#include "platform/InstanceLock.h"

#include <windows.h>

#include <map>
#include <mutex>

#include "platform/FileSystem.h"
#include "platform/FolderLockRegistry.h"
#include "platform/Trace.h"
#include "platform/Win32Handle.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// The session's namespace: one client per logged-on user, as the named
// mutex always kept it.
std::wstring MutexName(const std::string& name) {
    return L"Local\\" + win32::Wide(name);
}

// A byte-range lock far beyond the end of the file: it shuts out other
// lockers only, never readers or writers of the file.
bool LockHandle(HANDLE h, bool& busy) {
    OVERLAPPED at{};
    at.OffsetHigh = win32::kLockOffsetHigh;
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        busy = false;
        return true;
    }
    busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
    return false;
}

// Opens (creating when missing) a lock file, never through a link; only a
// plain file is kept. INVALID_HANDLE_VALUE otherwise, with notFile set when
// something else sits at the name.
HANDLE OpenLockFile(const std::string& path, bool& notFile) {
    notFile = false;
    const std::wstring wide = win32::WidePath(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                             OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A read-only file or folder: a read-only handle locks as well.
        h = ::CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        notFile = err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND &&
                  err != ERROR_ACCESS_DENIED && err != ERROR_WRITE_PROTECT;
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info) || ::GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        ::CloseHandle(h);
        notFile = true;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

void CloseIfOpen(int handle) {
    if (handle != -1) {
        ::CloseHandle(win32::HandleFromInt(handle));
    }
}

}  // namespace

FolderLock::~FolderLock() {
    CloseIfOpen(m_fileFd);
    CloseIfOpen(m_folderFd);
    ForgetReleasedFolderLock(m_key);
}

FolderLock::Attempt FolderLock::TryAcquire(const std::string& folder, std::string_view fileName) {
    Attempt attempt;
    HANDLE dir = ::CreateFileW(win32::WidePath(folder).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = dir != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(dir, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (dir != INVALID_HANDLE_VALUE) {
        ::CloseHandle(dir);
    }
    if (!known) {
        attempt.problem = FolderLockProblem::NoFolder;
        return attempt;
    }
    // Two spellings of one folder are one folder.
    const std::string key = std::to_string(info.dwVolumeSerialNumber) + ":" +
                            std::to_string(info.nFileIndexHigh) + ":" +
                            std::to_string(info.nFileIndexLow) + "/" + std::string(fileName);
    FolderLockRegistry& registry = FolderLocksHeld();
    std::lock_guard lock(registry.mutex);
    if (auto shared = HeldFolderLock(registry, key)) {
        attempt.lock = std::move(shared);
        return attempt;
    }
    bool notFile = false;
    HANDLE file = OpenLockFile(PathFor(folder, fileName), notFile);
    if (file == INVALID_HANDLE_VALUE) {
        attempt.problem = notFile ? FolderLockProblem::NotAFile : FolderLockProblem::CannotLock;
        return attempt;
    }
    bool busy = false;
    if (!LockHandle(file, busy)) {
        ::CloseHandle(file);
        attempt.problem = busy ? FolderLockProblem::Busy : FolderLockProblem::CannotLock;
        return attempt;
    }
    std::shared_ptr<FolderLock> shared(new FolderLock(win32::IntFromHandle(file), -1, key));
    registry.held[key] = shared;
    attempt.lock = std::move(shared);
    return attempt;
}

InstanceLock::~InstanceLock() {
    CloseIfOpen(m_fd);
}

std::string InstanceLock::PathFor(const std::string& name) {
    // A named mutex has no file: its name is all an operator can look for.
    return win32::Utf8(MutexName(name));
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, MutexName(name).c_str());
    if (mutex == nullptr) {
        DebugTrace("no instance lock " + name + "; running without it");
        return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(win32::IntFromHandle(mutex)));
}

}  // namespace kaldra::platform
