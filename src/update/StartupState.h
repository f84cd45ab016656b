#pragma once
// What the start-up fetch sets before the main form runs: the remote
// settings and whether they could be read, and the plugin catalogue; one
// writer, before its readers start.

#include <atomic>
#include <string>
#include <vector>

#include "config/PluginTypes.h"
#include "config/RemoteSettings.h"

namespace kaldra {

// Whether the remote settings are there. The values are the ones the client
// has always used for this state (0, 1, -1).
enum class RemoteSettingsState : int {
    Pending = 0,       // not fetched yet
    Read = 1,          // read from a mirror (or the copy on disk)
    Unavailable = -1,  // no mirror answered: the client runs reduced
};

struct StartupState {
    // Read by the window while the splash worker still sets it.
    std::atomic<RemoteSettingsState> remoteSettingsState{RemoteSettingsState::Pending};
    RemoteSettings remoteSettings;

    std::vector<PluginInfo> pluginCatalogue;
};

}  // namespace kaldra
