#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/FileSystem.h"
#include "platform/FolderLockRegistry.h"
#include "platform/Trace.h"

namespace kaldra::platform {
namespace {

// A folder only this user can change: ours, a real folder (not a link), and
// nobody else may write in it. Only there may a lock file be trusted.
bool IsPrivateFolderOfOurs(const std::string& folder) {
    struct stat st {};
    return !folder.empty() && folder.front() == kPathSeparator &&
           ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the instance locks of this user live: the runtime folder the session
// gives us, else a folder of our own below the temp folder, made on first
// use. "" when neither can be trusted (another user owns the name, a link
// sits there): then there is no lock rather than one someone else controls.
std::string InstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && IsPrivateFolderOfOurs(runtime)) {
        return runtime;
    }
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp != nullptr && *tmp == kPathSeparator ? tmp : "/tmp";
    const std::string own = JoinPath(base, "kaldra-" + std::to_string(::geteuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    return IsPrivateFolderOfOurs(own) ? own : std::string();
}

// Opens (creating when missing) a lock file without following a link at its
// name; only a regular file is kept. O_NONBLOCK keeps a FIFO there from
// hanging the open. -1 with errno set otherwise.
int OpenLockFile(const std::string& path, bool& readOnly) {
    readOnly = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        // A lock file another user made, or a read-only folder: a read-only
        // descriptor locks as well.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        readOnly = fd >= 0;
    }
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENOTSUP;
        return -1;
    }
    // Every user who works on the folder must be able to open the file to
    // lock it, whatever our umask made of it. It holds nothing.
    if (!readOnly && st.st_uid == ::geteuid() && (st.st_mode & 0444) != 0444) {
        ::fchmod(fd, (st.st_mode & 07777) | 0444);
    }
    return fd;
}

void CloseIfOpen(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

FolderLock::~FolderLock() {
    // Released first: a holder that arrives meanwhile takes a fresh lock, and
    // its entry is then alive and stays.
    CloseIfOpen(m_fileFd);
    CloseIfOpen(m_folderFd);
    ForgetReleasedFolderLock(m_key);
}

FolderLock::Attempt FolderLock::TryAcquire(const std::string& folder, std::string_view fileName) {
    Attempt attempt;
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderStat {};
    if (folderFd < 0 || ::fstat(folderFd, &folderStat) != 0) {
        CloseIfOpen(folderFd);
        attempt.problem = FolderLockProblem::NoFolder;
        return attempt;
    }
    // Two spellings of one folder (a trailing separator, a link to it) are
    // one folder.
    const std::string key = std::to_string(folderStat.st_dev) + ":" +
                            std::to_string(folderStat.st_ino) + "/" + std::string(fileName);
    FolderLockRegistry& registry = FolderLocksHeld();
    std::lock_guard lock(registry.mutex);
    if (auto shared = HeldFolderLock(registry, key)) {
        ::close(folderFd);
        attempt.lock = std::move(shared);
        return attempt;
    }

    bool readOnly = false;
    int fileFd = OpenLockFile(PathFor(folder, fileName), readOnly);
    if (fileFd < 0 && errno != ENOENT) {
        // ELOOP: a link; ENOTSUP: not a regular file; anything else the name
        // cannot be used for either.
        ::close(folderFd);
        attempt.problem = FolderLockProblem::NotAFile;
        return attempt;
    }
    if (fileFd >= 0 && ::flock(fileFd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fileFd);
        fileFd = -1;
        if (busy) {
            ::close(folderFd);
            attempt.problem = FolderLockProblem::Busy;
            return attempt;
        }
    }
    int heldFolderFd = folderFd;
    if (::flock(folderFd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(folderFd);
        heldFolderFd = -1;
        if (busy) {
            CloseIfOpen(fileFd);
            attempt.problem = FolderLockProblem::Busy;
            return attempt;
        }
    }
    if (fileFd < 0 && heldFolderFd < 0) {
        attempt.problem = FolderLockProblem::CannotLock;
        return attempt;
    }
    std::shared_ptr<FolderLock> shared(new FolderLock(fileFd, heldFolderFd, key));
    registry.held[key] = shared;
    attempt.lock = std::move(shared);
    return attempt;
}

InstanceLock::~InstanceLock() {
    CloseIfOpen(m_fd);
}

std::string InstanceLock::PathFor(const std::string& name) {
    const std::string folder = InstanceLockFolder();
    return folder.empty() ? std::string() : JoinPath(folder, name + ".lock");
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name) {
    const std::string path = PathFor(name);
    bool readOnly = false;
    const int fd = path.empty() ? -1 : OpenLockFile(path, readOnly);
    if (fd < 0) {
        // Nowhere safe to keep it: the client runs without the one-window
        // rule rather than not at all. The update lock still keeps two
        // updates apart.
        DebugTrace("no safe place for the instance lock " + (path.empty() ? name : path) +
                   "; running without it");
        return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

}  // namespace kaldra::platform
