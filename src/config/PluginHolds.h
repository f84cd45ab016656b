#pragma once
// Plugins the client leaves as they are, kept in GameSet.ini [HeldPlugins]:
// after an undo, until the server publishes a version newer than the one
// undone; or by the player's own choice, until the player lifts the hold.
// Keys are plugin folders (GBK), values the undone version or "player".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra::settings {

inline constexpr std::string_view kHeldByPlayer = "player";

struct PluginHold {
    std::string folder;  // GBK
    // The version an undo took away; none: the player's own hold.
    std::optional<int> undoneVersion;

    // True when a server version of the plugin is to be left alone.
    bool Holds(int serverVersion) const {
        return !undoneVersion || serverVersion <= *undoneVersion;
    }
};

std::vector<PluginHold> ReadPluginHolds(const std::string& programFolder);

// An undo held the plugin at this version; a player's own hold stays as it is.
bool HoldAfterUndo(const std::string& programFolder, const std::string& folder, int undoneVersion);
bool HoldByPlayer(const std::string& programFolder, const std::string& folder);
// Lifts any hold; true when none is left.
bool LiftHold(const std::string& programFolder, const std::string& folder);

// Isolated add-ons the player took back (GameSet.ini [KeptAddons], folder
// names as GBK keys): they count as known add-ons from then on.
std::vector<std::string> ReadKeptAddons(const std::string& programFolder);
bool AddKeptAddon(const std::string& programFolder, const std::string& folder);
bool ForgetKeptAddon(const std::string& programFolder, const std::string& folder);

}  // namespace kaldra::settings
