#pragma once
// The main form's version lists and plan, rebuilt on the driver thread for
// every check. A run gets a copy (RunInputs), never these.

#include <string>
#include <vector>

#include "config/PluginTypes.h"
#include "update/ListResult.h"

namespace kaldra {

struct MainFormLists {
    VersionList serverVersions;
    VersionList forcedEntries;
    VersionList selectedEntries;
    VersionList updatePlan;
    // The folders of serverVersions, in order: the add-ons the server knows,
    // which the unknown-plugin check keeps.
    std::vector<std::string> knownFolders;
    // Fetched when both version lists were fetched and deciphered, else how
    // the first one failed.
    ListResult lastListResult;
    // Why the last failed list failed, for the user (UTF-8); "" when none did.
    std::string lastListError;
};

}  // namespace kaldra
