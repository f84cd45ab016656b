/*
 * Keeps the process-wide registry of folder locks in a function-local static, so all callers share
 * one map and its mutex, and provides the helpers that look up and remove entries by key.
 */
#include "platform/InstanceLock.h"

#include "platform/FileSystem.h"
#include "platform/FolderLockRegistry.h"

namespace kaldra::platform {

FolderLockRegistry& FolderLocksHeld() {
    static FolderLockRegistry registry;
    return registry;
}

std::shared_ptr<FolderLock> HeldFolderLock(FolderLockRegistry& registry, const std::string& key) {
    const auto it = registry.held.find(key);
    // lock() yields null once the last holder has let go, so an expired entry reads as no lock.
    return it != registry.held.end() ? it->second.lock() : nullptr;
}

void ForgetReleasedFolderLock(const std::string& key) {
    FolderLockRegistry& registry = FolderLocksHeld();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.held.find(key);
    // Only an expired entry is erased; a live lock that reused the key stays.
    if (it != registry.held.end() && it->second.expired()) {
        registry.held.erase(it);
    }
}

std::string FolderLock::PathFor(const std::string& folder, std::string_view fileName) {
    return JoinPath(folder, fileName);
}

}  // namespace kaldra::platform
