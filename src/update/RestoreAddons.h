#pragma once
// Isolated add-ons brought back from interface.obsoleted into interface.
// A restored add-on is the player's own from then on: it goes on the kept
// list in GameSet.ini and no isolation moves it again.

#include <cstdint>
#include <string>
#include <vector>

#include "support/Result.h"
#include "update/UpdateSession.h"

namespace kaldra {

struct IsolatedAddon {
    std::string name;  // local folder name
    int files = 0;
    // When it was moved: the isolating run's time where a kept session
    // names it, else the folder's own modification time.
    std::int64_t movedAt = 0;
};

// The add-on folders in interface.obsoleted, in name order.
std::vector<IsolatedAddon> ListIsolatedAddons(const std::string& gameFolder);

// Moves the named add-ons (all when names is empty) back into interface.
// Every name is checked first: one that is not isolated, or whose folder
// exists in interface already, fails the whole call and nothing changes.
// Returns the names moved back.
Result<std::vector<std::string>> RestoreIsolatedAddons(const std::string& programFolder,
                                                       const std::string& gameFolder,
                                                       const std::vector<std::string>& names,
                                                       const JournalStepHook& hook = {});

// The same under the update lock of both folders.
Result<std::vector<std::string>> RestoreIsolatedAddonsLocked(const std::string& programFolder,
                                                             const std::string& gameFolder,
                                                             const std::vector<std::string>& names);

}  // namespace kaldra
