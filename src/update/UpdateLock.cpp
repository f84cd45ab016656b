/*
 * Takes the update lock in the program folder and, when the game folder exists, in the game folder
 * too, and turns a platform lock problem into the text the user is shown. The program folder is
 * always locked first, and any refusal returns at once with busy set only for another holder.
 */
#include "update/UpdateLock.h"

#include "platform/FileSystem.h"

namespace kaldra {
namespace {

// Only the NotAFile text names the lock file itself; CannotLock and None both fall through to the
// general cannot-lock text after the switch.
std::string Refusal(platform::FolderLockProblem problem, const std::string& folder) {
    const std::string file = platform::JoinPath(folder, kUpdateLockFile);
    switch (problem) {
        case platform::FolderLockProblem::Busy:
            return kUpdateBusyText;
        case platform::FolderLockProblem::NotAFile:
            return "锁文件 " + file + " 不是普通文件（可能是链接），请删除它后再试。";
        case platform::FolderLockProblem::NoFolder:
            return "无法打开文件夹 " + folder + "，无法确认没有别的更新正在进行，本次不更新。";
        case platform::FolderLockProblem::CannotLock:
        case platform::FolderLockProblem::None:
            break;
    }
    return "无法在文件夹 " + folder + " 加锁，无法确认没有别的更新正在进行，本次不更新。";
}

}  // namespace

UpdateLockAttempt UpdateLock::TryAcquire(const std::string& programFolder,
                                         const std::string& gameFolder) {
    UpdateLockAttempt attempt;
    // Returns a copy of attempt whose lock stays null, so every refusal tests false.
    const auto refuse = [&attempt](platform::FolderLockProblem problem, const std::string& folder) {
        attempt.busy = problem == platform::FolderLockProblem::Busy;
        attempt.refusal = Refusal(problem, folder);
        return attempt;
    };
    // Always the program folder first, so two holders never wait on each
    // other crosswise.
    auto program = platform::FolderLock::TryAcquire(programFolder, kUpdateLockFile);
    if (!program.lock) {
        return refuse(program.problem, programFolder);
    }
    std::shared_ptr<platform::FolderLock> game;
    if (!gameFolder.empty() && platform::IsFolder(gameFolder)) {
        auto taken = platform::FolderLock::TryAcquire(gameFolder, kUpdateLockFile);
        // The program folder's result is a local here, so its shared pointer is destroyed when
        // this refusal returns.
        if (!taken.lock) {
            return refuse(taken.problem, gameFolder);
        }
        game = std::move(taken.lock);
    }
    // The constructor is private, so std::make_shared cannot reach it and new is called from
    // inside the member.
    std::shared_ptr<UpdateLock> lock(new UpdateLock());
    lock->m_program = std::move(program.lock);
    lock->m_game = std::move(game);
    attempt.lock = std::move(lock);
    return attempt;
}

}  // namespace kaldra
