#pragma once
// Process-wide values of the client, owned by the front end and passed by
// reference so every test builds its own. Values written by one thread while
// another reads are atomics or guarded.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "config/PluginTypes.h"
#include "config/RemoteSettings.h"

namespace kaldra {

struct ClientState {
    // The folder of the program, ending with the separator; base of every
    // client file.
    std::string programFolder;

    // 0 at load, 1 when the remote settings were read, -1 when no mirror
    // answered.
    std::atomic<int> remoteSettingsState{0};
    RemoteSettings remoteSettings;

    std::vector<PluginInfo> pluginCatalogue;
    std::vector<std::string> knownFolders;

    // The main form's lists.
    VersionList serverVersions;
    VersionList forcedEntries;
    VersionList selectedEntries;
    VersionList updatePlan;
    // 0 when both version lists were fetched and deciphered, else the first
    // failure: a download result code or kListNotDeciphered.
    int lastListResult = 0;
    // Why the last failed list failed, for the user (UTF-8); "" when none did.
    std::string lastListError;

    // Game installation folder, no trailing separator.
    std::string gameFolder;

    // Session credentials of the logged-in account; the password never goes to
    // a log or the trace.
    std::mutex sessionMutex;
    std::string sessionUser;
    std::string sessionPassword;
    bool loggedIn = false;

    // Latency texts of the two download lines, published whole.
    std::mutex latencyMutex;
    std::string telecomLatency;
    std::string netcomLatency;
};

}  // namespace kaldra
