#include "update/ShellHooks.h"

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace kaldra {

ShellHooks ShellHooks::Real() {
    ShellHooks hooks;
    hooks.sleep = [](std::uint32_t ms) { platform::SleepMilliseconds(ms); };
    // No shutdown work: the updater is about to replace this program.
    hooks.exitProcess = [](int code) { std::_Exit(code); };
    return hooks;
}

bool ShellHooks::SyncFiles(const std::string& folder) const {
    return syncFiles ? syncFiles(folder) : platform::SyncFileSystemOf(folder);
}

}  // namespace kaldra
