#pragma once
// The main form's version lists and plan, rebuilt on the driver thread for
// every check. Workers get copies (see UpdateContext), never these.

#include <string>

#include "config/PluginTypes.h"

namespace kaldra {

struct MainFormLists {
    VersionList serverVersions;
    VersionList forcedEntries;
    VersionList selectedEntries;
    VersionList updatePlan;
    // 0 when both version lists were fetched and deciphered, else the first
    // failure: a download result code or kListNotDeciphered.
    int lastListResult = 0;
    // Why the last failed list failed, for the user (UTF-8); "" when none did.
    std::string lastListError;
};

}  // namespace kaldra
