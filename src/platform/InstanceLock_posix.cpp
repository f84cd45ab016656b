#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/FileSystem.h"

namespace kaldra::platform {
namespace {

std::string LockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && IsFolder(runtime)) {
        return runtime;
    }
    return "/tmp";
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name) {
    const std::string path = JoinPath(LockFolder(), name + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    // The kernel drops the lock when the holder dies, so a crash never leaves
    // the client locked out.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

}  // namespace kaldra::platform
