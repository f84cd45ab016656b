#pragma once
// What one request of the main form works on, copied when it starts: the
// driver thread may fetch the lists again (or the settings dialog may change
// the game folder) while a run's lanes still read them. Plain values; what a
// run reports to and fetches through is RunServices, what it shares with
// other threads RunControl.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/PluginTypes.h"
#include "config/RemoteSettings.h"
#include "update/DownloadItems.h"
#include "update/MainFormLists.h"
#include "update/RunSettings.h"

namespace kaldra {

// The shared memory section the updater reads its hand-over block from.
inline constexpr std::string_view kHandOverSectionName = "MorvikCj";

struct RunInputs {
    // ProgramFolder: ends with the separator.
    std::string programFolder;
    // No trailing separator.
    std::string gameFolder;
    RemoteSettings remote;
    std::vector<PluginInfo> catalogue;
    // The version lists, the plan, the known folders and how the lists' fetch
    // went.
    MainFormLists lists;
    // The items of the run, as the preparation left them, and whether that
    // preparation stopped at a file list it could not have.
    std::vector<DownloadItem> items;
    bool listsMissing = false;
    std::optional<FailedItem> missingList;
    // The settings read when the request started.
    RunSettings settings;
    // "AutoRun" was 1 when the main form initialised: the game starts after a
    // run.
    bool startGameAfterRun = false;
    // The start-up found nothing to update: the unknown-plugin check waits a
    // second first.
    bool noUpdateDelay = false;
    // Tests publish the hand-over block under a name of their own.
    std::string handOverName{kHandOverSectionName};
};

}  // namespace kaldra
