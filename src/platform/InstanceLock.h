#pragma once
// The named single-instance lock (a named mutex on Windows): a lock file held
// with flock() for the life of the process.

#include <memory>
#include <string>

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

}  // namespace kaldra::platform
