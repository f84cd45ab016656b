#include "config/UpdateLock.h"

namespace kaldra {

std::shared_ptr<UpdateLock> UpdateLock::TryAcquire(const std::string& programFolder,
                                                   const std::string& gameFolder) {
    // Always the program folder first, so two holders never wait on each
    // other crosswise.
    auto program = platform::FolderLock::TryAcquire(programFolder, kUpdateLockPurpose);
    if (!program) {
        return nullptr;
    }
    std::shared_ptr<platform::FolderLock> game;
    if (!gameFolder.empty()) {
        game = platform::FolderLock::TryAcquire(gameFolder, kUpdateLockPurpose);
        if (!game) {
            return nullptr;
        }
    }
    std::shared_ptr<UpdateLock> lock(new UpdateLock());
    lock->m_program = std::move(program);
    lock->m_game = std::move(game);
    return lock;
}

}  // namespace kaldra
