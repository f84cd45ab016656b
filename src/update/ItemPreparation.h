#pragma once
// Every planned plugin expanded into its download items: its file list
// fetched from the first address or else the second, narrowed by the map
// check for the map plugin, one item per line.

#include <string>

#include "config/RemoteSettings.h"
#include "update/DownloadItems.h"
#include "update/Fetcher.h"
#include "update/RunInputs.h"

namespace kaldra {

// The two address patterns of the "Server" choice: 0 telecom, 1 netcom,
// anything else none (every download then fails).
struct AddressPatterns {
    std::string first;
    std::string second;
};
AddressPatterns PatternsForServer(const RemoteSettings& remote, int server);

// Fills prepared.items from inputs.lists.updatePlan (fetching each plugin's
// file list into the program folder) unless prepared.built is set. Returns
// the number of items; 0 at once, with built unchanged and listsMissing set,
// when a file list cannot be had.
int PrepareDownloadItems(const RunInputs& inputs, Fetcher& fetcher, PreparedItems& prepared);

}  // namespace kaldra
