/*
 * Holds the setup wizard's logic. It loads only the plugin marks and resolves the launcher path
 * from the chosen location type. It can check that this launcher exists, and on Finish it writes
 * the path, the update flags and the plugin marks to GameSet.ini.
 */
#include "config/WizardChoices.h"

#include "config/LocalSettings.h"
#include "config/PluginMarks.h"
#include "platform/FileSystem.h"

namespace kaldra {

namespace {
constexpr const char* kLauncherName = "gameupdater.exe";
}

WizardChoices LoadWizardChoices(const std::string& programFolder,
                                const std::vector<PluginInfo>& catalogue) {
    WizardChoices choices;
    choices.pluginMarks = LoadPluginMarks(programFolder, catalogue);
    return choices;
}

std::string WizardLauncherPath(const std::string& programFolder, int pathType,
                               const std::string& pathText) {
    // Only type 0 means the program folder. Every other type returns pathText as given.
    if (pathType == 0) {
        return platform::JoinPath(programFolder, kLauncherName);
    }
    return pathText;
}

bool WizardLocationExists(const std::string& programFolder, int pathType,
                          const std::string& pathText) {
    const std::string launcher = WizardLauncherPath(programFolder, pathType, pathText);
    // An empty launcher, such as type 1 with no text, counts as missing without any file-system
    // check.
    return !launcher.empty() && platform::FileExists(launcher);
}

void SaveWizardChoices(const std::string& programFolder, const std::vector<PluginInfo>& catalogue,
                       const WizardChoices& choices) {
    const std::string gameSet = settings::GameSetPath(programFolder);
    settings::WriteInt(gameSet, settings::kPathType, choices.pathType);
    // Type 0 leaves any stored PathText as it was.
    if (choices.pathType == 1) {
        settings::WriteText(gameSet, settings::kPathText, choices.pathText);
    }
    settings::WriteInt(gameSet, settings::kAutoUpdate, choices.autoUpdate ? 1 : 0);
    settings::WriteInt(gameSet, settings::kEveryDay, choices.everyDay ? 1 : 0);
    settings::WriteInt(gameSet, settings::kAutoRun, choices.autoRun ? 1 : 0);
    // With an empty catalogue there are no marks to save and no last record, so catalogue.back()
    // must not be reached.
    if (catalogue.empty()) {
        return;
    }
    SavePluginMarks(programFolder, catalogue, choices.pluginMarks);
    // The last record (the main interface plugin) is always kept up to date.
    settings::WriteInt(gameSet, {settings::kUpdatePlugSection, catalogue.back().folder}, 1);
}

}  // namespace kaldra
