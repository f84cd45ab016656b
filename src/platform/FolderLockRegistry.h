#pragma once
// The folder locks this process holds. A lock belongs to an open file (or
// handle): a second open in this process would be refused like another
// process, so the holders of this process share one, found here by the
// folder's identity and the lock file's name.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/InstanceLock.h"

namespace kaldra::platform {

struct FolderLockRegistry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FolderLock>> held;
};

FolderLockRegistry& FolderLocksHeld();

// The lock held under key, if it still lives; the caller holds the mutex.
std::shared_ptr<FolderLock> HeldFolderLock(FolderLockRegistry& registry, const std::string& key);

// Drops key once its lock is released. A holder that took a fresh lock
// meanwhile has a live entry, which stays.
void ForgetReleasedFolderLock(const std::string& key);

}  // namespace kaldra::platform
