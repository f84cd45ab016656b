#pragma once
// Whether the game runs: the update must not replace an add-on's files under
// a running game (its interface breaks until the next reload).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Process.h"

namespace kaldra::platform {

// Why a process counts as the game's.
enum class GameProcessSign {
    Executable,        // its program file lies in the game folder
    CommandLine,       // its command line names a program there (the launcher under wine)
    WorkingFolder,     // its working folder is inside the game folder
    FollowedLauncher,  // the launcher the client started still runs
};

struct GameProcess {
    int pid = 0;
    GameProcessSign sign = GameProcessSign::Executable;
    // The path that matched (empty for a followed launcher).
    std::string path;
};

// The first process found that belongs to the game in gameFolder, or the
// launcher when it still runs; nullopt when none does. The calling process
// and the processes it descends from never count: a shell whose working
// folder is the game folder started this check, it is not the game.
// Processes that end while the table is read are passed over. processTable
// is the kernel's process table ("/proc"); tests give a folder laid out the
// same way.
std::optional<GameProcess> FindGameProcess(const std::string& gameFolder,
                                           const std::optional<ProcessIdentity>& launcher = {},
                                           const std::string& processTable = "/proc");

}  // namespace kaldra::platform
