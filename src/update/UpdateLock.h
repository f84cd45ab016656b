#pragma once
// One update at a time per program folder and per game folder: the update
// run, the plugin cleanup, the isolation and the configuration restore hold
// this while they change either folder. Another process that wants it is
// told that an update is running instead of racing for the same files.
//
// The locks live with the folders, not with the process's environment: a run
// from cron, sudo or ssh beside the desktop session meets the same lock.
// The lock file's name begins with a dot and lies in the folder itself, not
// in `interface`: the unknown-plugin scan, the isolation and verlist.ini
// look only inside `interface` and skip dot names, and the plugin cleanup,
// which replaces `interface`, cannot take the lock away with it.

#include <memory>
#include <string>
#include <string_view>

#include "platform/InstanceLock.h"

namespace kaldra {

inline constexpr std::string_view kUpdateLockFile = ".morvikcj-update.lock";

// What the user is told when another update holds the lock (UTF-8).
inline constexpr const char* kUpdateBusyText =
    "另一个插件更新正在进行（同一个程序文件夹或游戏文件夹），请等它结束后再试。";

class UpdateLock;

struct UpdateLockAttempt {
    std::shared_ptr<UpdateLock> lock;  // null when refused
    bool busy = false;                 // refused because another update holds it
    std::string refusal;               // what to tell the user when refused (UTF-8)
    explicit operator bool() const { return lock != nullptr; }
};

class UpdateLock {
public:
    // Both folders, or a refusal. An empty game folder, or one that does not
    // exist (nothing there to change; the work refuses it on its own),
    // locks the program folder only.
    static UpdateLockAttempt TryAcquire(const std::string& programFolder,
                                        const std::string& gameFolder);

private:
    UpdateLock() = default;
    std::shared_ptr<platform::FolderLock> m_program;
    std::shared_ptr<platform::FolderLock> m_game;
};

}  // namespace kaldra
