#pragma once
// One update at a time per program folder and per game folder: the update
// run, the plugin cleanup, the isolation and the configuration restore hold
// this while they change either folder. Another process that wants it is
// told that an update is running instead of racing for the same files.

#include <memory>
#include <string>
#include <string_view>

#include "platform/InstanceLock.h"

namespace kaldra {

inline constexpr std::string_view kUpdateLockPurpose = "update";

// What the user is told when another update holds the lock (UTF-8).
inline constexpr const char* kUpdateBusyText =
    "另一个插件更新正在进行（同一个程序文件夹或游戏文件夹），请等它结束后再试。";

class UpdateLock {
public:
    // Both folders, or nullptr when another process holds either. An empty
    // game folder locks the program folder only.
    static std::shared_ptr<UpdateLock> TryAcquire(const std::string& programFolder,
                                                  const std::string& gameFolder);

private:
    UpdateLock() = default;
    std::shared_ptr<platform::FolderLock> m_program;
    std::shared_ptr<platform::FolderLock> m_game;
};

}  // namespace kaldra
