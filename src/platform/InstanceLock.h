#pragma once
// The named single-instance lock (a named mutex on Windows) and the lock a
// folder's work takes: lock files held with flock() for as long as the
// holder lives. The kernel drops a lock with its holder, so a crash never
// leaves anyone locked out, and lock files are never deleted (deleting a
// lock file another process may be opening races).

#include <memory>
#include <string>
#include <string_view>

namespace kaldra::platform {

class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // nullptr when another process of this user holds the lock of this name.
    // The lock lives in the user's runtime folder, or in a folder of the
    // user's own below the system temp folder; a link, a pipe or a file of
    // another user at its name is never used.
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& name);
    // Where TryAcquire keeps the lock of this name ("" when it has no safe
    // place): an operator (or a test) can look at it or hold it.
    static std::string PathFor(const std::string& name);
    // False for the lock that holds nothing (no safe place for it).
    bool Held() const { return m_fd >= 0; }

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// Why a folder lock was not taken.
enum class FolderLockProblem {
    None,
    Busy,        // another process holds it
    NoFolder,    // the folder does not exist or cannot be opened
    NotAFile,    // a link, a pipe, a folder or a device sits at the lock file's name
    CannotLock,  // the file system refuses every way of locking here
};

// A lock on a folder for one kind of work (an update): held by one process at
// a time, shared by the threads of the holding process (its workers hand the
// work on to each other). Whatever its environment (another runtime folder,
// TMPDIR, HOME or user), every process that works on the folder meets the
// same lock, because it lives with the folder:
// - the lock file `folder/fileName`, opened without following a link and
//   only when it is a regular file, created when missing;
// - and the folder itself, locked as a directory, so that a process that may
//   not create the file in a read-only folder still meets the others.
// Either one alone is enough where the other cannot be had (a file system
// without directory locks, a read-only folder without the file yet).
class FolderLock {
public:
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    struct Attempt {
        std::shared_ptr<FolderLock> lock;  // null when refused
        FolderLockProblem problem = FolderLockProblem::None;
    };
    // Without waiting.
    static Attempt TryAcquire(const std::string& folder, std::string_view fileName);
    // The lock file for this folder: an operator (or a test) can hold it
    // from outside, e.g. with flock(1).
    static std::string PathFor(const std::string& folder, std::string_view fileName);

private:
    FolderLock(int fileFd, int folderFd, std::string key)
        : m_fileFd(fileFd), m_folderFd(folderFd), m_key(std::move(key)) {}
    int m_fileFd;
    int m_folderFd;
    std::string m_key;
};

}  // namespace kaldra::platform
