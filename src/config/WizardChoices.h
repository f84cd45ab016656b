#pragma once
// What the setup wizard collects, and how Finish stores it in GameSet.ini.
// The wizard never reads the existing settings (its plugin marks aside):
// every run starts from the same values.

#include <string>
#include <vector>

#include "config/PluginTypes.h"

namespace kaldra {

struct WizardChoices {
    int pathType = 1;  // 0: the client's own folder; 1: pathText names the launcher
    std::string pathText;
    bool autoUpdate = true;
    bool everyDay = false;
    bool autoRun = false;
    // One mark per catalogue record (see LoadPluginMarks).
    std::vector<bool> pluginMarks;
    bool desktopShortcut = true;
};

// The starting values, with the plugin marks loaded from the settings or the
// catalogue defaults.
WizardChoices LoadWizardChoices(const std::string& programFolder,
                                const std::vector<PluginInfo>& catalogue);

// The launcher the chosen location names: the program folder's
// gameupdater.exe for type 0, the path text for type 1.
std::string WizardLauncherPath(const std::string& programFolder, int pathType,
                               const std::string& pathText);

// True when that launcher is an existing file.
bool WizardLocationExists(const std::string& programFolder, int pathType,
                          const std::string& pathText);

// Finish: PathType (PathText only for type 1), the three update flags, then
// every catalogue record's mark but the last, and "1" for the last.
void SaveWizardChoices(const std::string& programFolder, const std::vector<PluginInfo>& catalogue,
                       const WizardChoices& choices);

}  // namespace kaldra
