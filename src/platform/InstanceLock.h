#pragma once
// The named single-instance lock (a named mutex on Windows): a lock file held
// with flock() for the life of the process.

#include <memory>
#include <string>
#include <string_view>

namespace kaldra::platform {

class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // nullptr when another process holds the lock of this name.
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& name);

private:
    explicit InstanceLock(int fd) : m_fd(fd) {}
    int m_fd;
};

// A lock on a folder for one kind of work (an update): held by one process at
// a time, shared by the threads of the holding process (its workers hand the
// work on to each other). The lock file lies beside the instance locks, named
// by the folder's resolved path, so nothing is written into the folder and
// two spellings of one folder meet on one lock.
class FolderLock {
public:
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // nullptr when another process holds the lock for this folder and
    // purpose (or the lock file cannot be made). Without waiting.
    static std::shared_ptr<FolderLock> TryAcquire(const std::string& folder,
                                                  std::string_view purpose);
    // The lock file for this folder and purpose: an operator (or a test)
    // can hold it from outside, e.g. with flock(1).
    static std::string PathFor(const std::string& folder, std::string_view purpose);

private:
    FolderLock(int fd, std::string key) : m_fd(fd), m_key(std::move(key)) {}
    int m_fd;
    std::string m_key;
};

}  // namespace kaldra::platform
