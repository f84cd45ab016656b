#pragma once
// Starting the game's launcher, and the desktop shortcut to the client.

#include <string>

#include "update/RunServices.h"
#include "update/RunSettings.h"

namespace kaldra {

inline constexpr const char* kLauncherFile = "gameupdater.exe";
inline constexpr const char* kLauncherMissingText = "找不到gameupdater.exe，请重新设置游戏路径。";
inline constexpr const char* kLaunchFailedText = "无法启动gameupdater.exe，请检查游戏路径设置。";
inline constexpr const char* kLaunchNeedsWineText = "启动gameupdater.exe需要wine，请先安装wine。";

enum class LaunchOutcome {
    Started,       // the launcher runs; the main window was hidden
    StartFailed,   // it exists but could not be started (no wine, refused): the player was told
    NoLauncher,    // none found: the user was sent to the settings
    PluginsMoved,  // ... and the game path set there took the program folder's plugins
};

// PathType 0: gameupdater.exe in the program folder; 1: the file in
// PathText (both as the settings of the request read them). Missing: the
// message, the settings dialog, and when the user just chose a launcher
// there (GameSet.ini is read again after the dialog), the program folder's
// interface tree moves beside it (its source deleted only after a complete
// copy). The game is not started in that case.
LaunchOutcome LaunchGame(const std::string& programFolder, const RunSettings& settings,
                         const RunServices& services);

// The text of the shortcut to target (a .desktop entry); "" when the path
// cannot be written into one (a line break in it).
std::string DesktopEntryText(const std::string& target);

// Writes the shortcut desktopFolder/<client title>.desktop (a shell link,
// .lnk, on Windows) pointing at target. False when it could not be written.
bool WriteDesktopShortcut(const std::string& desktopFolder, const std::string& target);

// The shortcut on the user's desktop to the running program. Reports
// nothing.
void CreateDesktopShortcut();

}  // namespace kaldra
