/*
 * Checks that the game folder exists and that both settings files show no profile problem,
 * returning the first cause found.
 */
#include "update/UpdatePreconditions.h"

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"

namespace kaldra {

Status CheckUpdatePreconditions(const std::string& programFolder, const std::string& gameFolder) {
    if (gameFolder.empty() || !platform::IsFolder(gameFolder)) {
        return Fail("游戏文件夹不存在：" +
                    (gameFolder.empty() ? std::string("（空）") : gameFolder) +
                    "，请在设置里指定游戏启动程序 gameupdater.exe 的位置");
    }
    // The program folder's settings file is checked before the game folder's version list.
    for (const std::string& file :
         {settings::GameSetPath(programFolder), settings::VerListPath(gameFolder)}) {
        if (const auto problem = platform::DescribeProfileProblem(file)) {
            return Fail("设置文件无法使用：" + *problem);
        }
    }
    return {};
}

}  // namespace kaldra
