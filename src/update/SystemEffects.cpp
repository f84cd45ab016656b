#include "update/SystemEffects.h"

#include <cstdlib>

#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace kaldra {

SystemEffects SystemEffects::Real() {
    SystemEffects effects;
    effects.sleep = [](std::uint32_t ms) { platform::SleepMilliseconds(ms); };
    // No shutdown work: the updater is about to replace this program.
    effects.exitProcess = [](int code) { std::_Exit(code); };
    return effects;
}

bool SystemEffects::SyncFiles(const std::string& folder) const {
    return syncFiles ? syncFiles(folder) : platform::SyncFileSystemOf(folder);
}

}  // namespace kaldra
