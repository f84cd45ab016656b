#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>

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

// The folder as the kernel resolves it; as given when it does not exist.
std::string ResolvedFolder(const std::string& folder) {
    char buffer[PATH_MAX];
    if (::realpath(folder.c_str(), buffer) != nullptr) {
        return buffer;
    }
    std::string out = folder;
    while (out.size() > 1 && out.back() == kPathSeparator) {
        out.pop_back();
    }
    return out;
}

// FNV-1a: stable across builds and programs, which must agree on the name.
std::string NameHash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return out;
}

// flock() locks belong to an open file: a second open in this process would
// be refused like another process. The holders of this process share one.
struct FolderLockRegistry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FolderLock>> held;
};

FolderLockRegistry& Registry() {
    static FolderLockRegistry registry;
    return registry;
}

}  // namespace

FolderLock::~FolderLock() {
    // Released first: a holder that arrives meanwhile takes a fresh lock, and
    // its entry is then alive and stays.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    FolderLockRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.held.find(m_key);
    if (it != registry.held.end() && it->second.expired()) {
        registry.held.erase(it);
    }
}

namespace {

std::string LockKey(const std::string& folder, std::string_view purpose) {
    return "kaldra-" + std::string(purpose) + "-" + NameHash(ResolvedFolder(folder));
}

}  // namespace

std::string FolderLock::PathFor(const std::string& folder, std::string_view purpose) {
    return JoinPath(LockFolder(), LockKey(folder, purpose) + ".lock");
}

std::shared_ptr<FolderLock> FolderLock::TryAcquire(const std::string& folder,
                                                   std::string_view purpose) {
    const std::string key = LockKey(folder, purpose);
    FolderLockRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    if (const auto it = registry.held.find(key); it != registry.held.end()) {
        if (auto shared = it->second.lock()) {
            return shared;
        }
    }
    const std::string path = JoinPath(LockFolder(), key + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<FolderLock> shared(new FolderLock(fd, key));
    registry.held[key] = shared;
    return shared;
}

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
