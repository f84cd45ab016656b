#pragma once
// Where the account functions work, besides the session: the client's own
// folder (GameSet.ini, the backup's work archive), the game folder (its
// userdata) and the remote settings that name the account server. A copy,
// taken when an operation starts, so a worker holds nothing of the front
// end's state.

#include <string>

#include "config/RemoteSettings.h"

namespace kaldra {

struct AccountPlace {
    // ProgramFolder: ends with the separator.
    std::string programFolder;
    // No trailing separator; "" when unknown (a backup then cannot run).
    std::string gameFolder;
    RemoteSettings remote;
};

}  // namespace kaldra
