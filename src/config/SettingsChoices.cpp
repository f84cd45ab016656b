/*
 * Moves the settings dialog's values between GameSet.ini and SettingsChoices. Loading reads each
 * page key and reads the launcher path a second time with a large buffer, to see whether the
 * pages' own read cut it short. Saving relies on the cut fields that loading set. When the user
 * left the cut path alone, the longer stored path is neither overwritten nor replaced. Saving also
 * derives the game folder from the launcher. It writes the rate caps only when they are set or
 * were already stored.
 */
#include "config/SettingsChoices.h"

#include <algorithm>

#include "config/GameFolder.h"
#include "config/LocalSettings.h"

namespace kaldra {

namespace {
// Enough to tell whether the stored path is longer than the pages read.
constexpr std::size_t kWholePathBuffer = 4096;
}  // namespace

SettingsChoices LoadSettingsChoices(const std::string& programFolder) {
    const std::string gameSet = settings::GameSetPath(programFolder);
    SettingsChoices c;
    c.pathType = settings::ReadInt(gameSet, settings::kPagesPathType);
    c.pathText = settings::ReadText(gameSet, settings::kPagesPathText);
    const std::string whole =
        settings::ReadText(gameSet, settings::TextRead{settings::kPathText, "", kWholePathBuffer});
    // If the stored path is longer than the pages' read, the dialog keeps showing the cut form,
    // and the whole path is set aside for SaveSettingsChoices.
    if (whole.size() > c.pathText.size()) {
        c.pathTextCut = true;
        c.cutPathText = c.pathText;
        c.storedPathText = whole;
    }
    c.autoUpdate = settings::ReadInt(gameSet, settings::kPagesAutoUpdate);
    c.everyDay = settings::ReadInt(gameSet, settings::kPagesEveryDay);
    c.autoRun = settings::ReadInt(gameSet, settings::kPagesAutoRun);
    c.server = settings::ReadInt(gameSet, settings::kPagesServer);
    c.otherPlug = settings::ReadInt(gameSet, settings::kPagesUnknownPluginPolicy);
    c.isTips = settings::ReadInt(gameSet, settings::kPagesIsTips);
    c.fastCheck = settings::ReadInt(gameSet, settings::kPagesFastCheck);
    c.autoUpload = settings::ReadInt(gameSet, settings::kPagesAutoUpload);
    // A negative stored rate is treated as 0, meaning no cap.
    c.maxRateKiB = std::max(0, settings::ReadInt(gameSet, settings::kPagesMaxRateKiB));
    c.playingRateKiB = std::max(0, settings::ReadInt(gameSet, settings::kPagesPlayingRateKiB));
    return c;
}

std::optional<std::string> SaveSettingsChoices(const std::string& programFolder,
                                               const SettingsChoices& c) {
    const std::string gameSet = settings::GameSetPath(programFolder);
    std::optional<std::string> gameFolder;
    settings::WriteInt(gameSet, settings::kPathType, c.pathType);
    // A manual type with an empty path writes no PathText and leaves gameFolder empty. The same
    // happens for any type other than 0 or 1.
    if (c.pathType == 1 && !c.pathText.empty()) {
        // Writing the cut form back would point the launcher somewhere else.
        const bool unchanged = c.pathTextCut && c.pathText == c.cutPathText;
        const std::string& launcher = unchanged ? c.storedPathText : c.pathText;
        if (!unchanged) {
            settings::WriteText(gameSet, settings::kPathText, launcher);
        }
        gameFolder = GameFolderOfLauncher(programFolder, launcher);
    } else if (c.pathType == 0) {
        gameFolder = GameFolderOfLauncher(programFolder, "");
    }
    settings::WriteInt(gameSet, settings::kAutoUpdate, c.autoUpdate);
    settings::WriteInt(gameSet, settings::kEveryDay, c.everyDay);
    settings::WriteInt(gameSet, settings::kAutoRun, c.autoRun);
    settings::WriteInt(gameSet, settings::kServer, c.server);
    settings::WriteInt(gameSet, settings::kOtherPlug, c.otherPlug);
    settings::WriteInt(gameSet, settings::kIsTips, c.isTips);
    settings::WriteInt(gameSet, settings::kFastCheck, c.fastCheck);
    settings::WriteInt(gameSet, settings::kAutoUpload, c.autoUpload);
    // A rate is written when it is nonzero, or when the file already holds a nonzero value for it.
    // So 0 over a stored 512 is written and clears the cap, while 0 with nothing stored leaves the
    // key absent.
    const auto writeRate = [&](const settings::IntRead& read, int value) {
        if (value != 0 || settings::ReadInt(gameSet, read) != 0) {
            settings::WriteInt(gameSet, read.key, value);
        }
    };
    writeRate(settings::kPagesMaxRateKiB, c.maxRateKiB);
    writeRate(settings::kPagesPlayingRateKiB, c.playingRateKiB);
    return gameFolder;
}

}  // namespace kaldra
