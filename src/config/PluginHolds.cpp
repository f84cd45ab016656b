/*
 * Reads and changes the [HeldPlugins] and [KeptAddons] sections of GameSet.ini. Each reader takes
 * one Snapshot and walks the section's entries, while each change is a single key write or delete.
 */
#include "config/PluginHolds.h"

#include "config/LocalSettings.h"
#include "platform/LeadingInteger.h"

namespace kaldra::settings {

std::vector<PluginHold> ReadPluginHolds(const std::string& programFolder) {
    std::vector<PluginHold> out;
    const Snapshot gameSet(GameSetPath(programFolder));
    for (auto& [folder, value] : gameSet.Entries(kHeldPluginsSection)) {
        PluginHold hold{folder, std::nullopt};
        // Any value other than "player" is an undo hold, and its leading integer is parsed with
        // the profile rules, so "12" gives 12.
        if (value != kHeldByPlayer) {
            hold.undoneVersion =
                platform::ParseLeadingInteger(value, platform::kProfileIntegerRules);
        }
        out.push_back(std::move(hold));
    }
    return out;
}

bool HoldAfterUndo(const std::string& programFolder, const std::string& folder, int undoneVersion) {
    const std::string file = GameSetPath(programFolder);
    const Snapshot gameSet(file);
    const Key key{kHeldPluginsSection, folder};
    // A player's hold outranks an undo: when the key already reads "player", the call reports
    // success without writing, so the hold stays until the player lifts it.
    if (gameSet.ReadText({key, "", kDefaultTextBuffer}) == kHeldByPlayer) {
        return true;
    }
    return WriteText(file, key, std::to_string(undoneVersion));
}

bool HoldByPlayer(const std::string& programFolder, const std::string& folder) {
    return WriteText(GameSetPath(programFolder), {kHeldPluginsSection, folder}, kHeldByPlayer);
}

bool LiftHold(const std::string& programFolder, const std::string& folder) {
    // The key is removed rather than blanked, so ReadPluginHolds no longer lists the folder.
    return platform::DeletePrivateProfileKey(kHeldPluginsSection, folder,
                                             GameSetPath(programFolder));
}

std::vector<std::string> ReadKeptAddons(const std::string& programFolder) {
    std::vector<std::string> out;
    const Snapshot gameSet(GameSetPath(programFolder));
    for (auto& entry : gameSet.Entries(kKeptAddonsSection)) {
        out.push_back(std::move(entry.first));
    }
    return out;
}

bool AddKeptAddon(const std::string& programFolder, const std::string& folder) {
    // ReadKeptAddons uses only the key; the "1" value is never read back here.
    return WriteText(GameSetPath(programFolder), {kKeptAddonsSection, folder}, "1");
}

bool ForgetKeptAddon(const std::string& programFolder, const std::string& folder) {
    return platform::DeletePrivateProfileKey(kKeptAddonsSection, folder,
                                             GameSetPath(programFolder));
}

}  // namespace kaldra::settings
