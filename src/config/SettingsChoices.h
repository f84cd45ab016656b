#pragma once
// The settings dialog's values: loaded from GameSet.ini when it opens, all
// written back on OK.

#include <optional>
#include <string>

namespace kaldra {

// The longest launcher path the settings pages read, in bytes.
inline constexpr std::size_t kPagesPathTextLimit = 259;

struct SettingsChoices {
    int pathType = 0;  // 0: the client's own folder; 1: pathText names the launcher
    std::string pathText;
    // Set when the stored path was longer than the pages read: pathText
    // started as its cut form (cutPathText) and storedPathText is the whole
    // one, written back unchanged unless the user changed the path.
    bool pathTextCut = false;
    std::string cutPathText;
    std::string storedPathText;

    int autoUpdate = 1;
    int everyDay = 0;
    int autoRun = 0;
    int server = 0;     // 0 telecom line, 1 netcom line
    int otherPlug = 0;  // 0 ask, 1 always isolate, 2 always keep
    int isTips = 1;
    int fastCheck = 1;
    int autoUpload = 1;
    // Download caps in KiB/s (0: none): always, and while the game runs.
    // Written only when set or already stored, so files that never had
    // them stay as they were.
    int maxRateKiB = 0;
    int playingRateKiB = 0;
};

SettingsChoices LoadSettingsChoices(const std::string& programFolder);

// Writes every key. Returns the game folder OK sets: the launcher's folder
// for a manual path, the program folder for type 0, nothing (keep it) for a
// manual type with an empty path.
std::optional<std::string> SaveSettingsChoices(const std::string& programFolder,
                                               const SettingsChoices& choices);

}  // namespace kaldra
