#include "update/GameLaunch.h"

#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "platform/Desktop.h"
#include "platform/FileSystem.h"
#include "platform/ProcessInfo.h"
#include "platform/ProgramStart.h"
#include "platform/Trace.h"
#include "support/DirectoryUtils.h"
#include "update/UnknownPlugins.h"

namespace kaldra {
namespace {

// PathText names the launcher: a path written on this machine (either
// separator is taken).
std::string FolderPartOf(const std::string& launcher) {
    const std::size_t cut = launcher.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : launcher.substr(0, cut);
}

// The program folder's interface tree moves to the game: the source is
// deleted only once every file was copied.
void MovePluginsToGame(const std::string& programFolder, const std::string& launcher) {
    const std::string gameFolder = FolderPartOf(launcher);
    if (gameFolder.empty()) {
        return;
    }
    const std::string target = InterfaceFolderOf(gameFolder);
    if (!FolderExists(target)) {
        platform::CreateFolders(target);
    }
    const std::string source = programFolder + std::string(kInterfaceFolderName);
    if (!FolderExists(source)) {
        return;
    }
    // The launcher chosen in the program folder itself: the plugins are
    // already where the game looks, and a copy onto itself then a delete
    // would lose them all.
    if (platform::IsSameFile(source, target)) {
        return;
    }
    if (CopyTree(source, target, false)) {
        DeleteTree(source);
    } else {
        platform::DebugTrace("the plugins of the program folder were not all copied; kept");
    }
}

std::string DesktopQuoted(const std::string& path) {
    // Quoted for Exec, then escaped again as a desktop-entry string value.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string out;
    for (const char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

LaunchOutcome LaunchGame(const std::string& programFolder, const RunSettings& runSettings,
                         const RunServices& services) {
    services.effects.Sleep(100);
    const int pathType = runSettings.launchPathType;
    std::string target;
    if (pathType == 0) {
        target = programFolder + kLauncherFile;
    } else if (pathType == 1) {
        target = runSettings.launchPathText;
    }
    if (!target.empty() && platform::FileExists(target)) {
        const auto started = platform::StartProgram(target);
        if (started.result != platform::ProgramStartResult::Started) {
            // The window stays: the player is told why nothing started.
            const bool noWine = started.result == platform::ProgramStartResult::NoWine;
            platform::DebugTrace(noWine ? "the game launcher needs wine, which is not installed"
                                        : "the game launcher could not be started");
            services.prompter.Ask(kClientTitle, noWine ? kLaunchNeedsWineText : kLaunchFailedText,
                                  PromptButtons::Ok, PromptIcon::Error);
            return LaunchOutcome::StartFailed;
        }
        if (services.game != nullptr && started.process) {
            services.game->FollowLauncher(*started.process);
        }
        services.view.HideMainWindow();
        return LaunchOutcome::Started;
    }
    services.prompter.Ask(kClientTitle, kLauncherMissingText, PromptButtons::Ok, PromptIcon::Error);
    services.prompter.RunSettingsDialog();
    // The dialog may just have set the path: read it again.
    const std::string gameSet = settings::GameSetPath(programFolder);
    if (settings::ReadInt(gameSet, settings::kLaunchPathType) == 1 && pathType == -1) {
        MovePluginsToGame(programFolder, settings::ReadText(gameSet, settings::kLaunchPathText));
        return LaunchOutcome::PluginsMoved;
    }
    return LaunchOutcome::NoLauncher;
}

std::string DesktopEntryText(const std::string& target) {
    if (target.find_first_of("\r\n") != std::string::npos) {
        return {};
    }
    return "[Desktop Entry]\nType=Application\nName=" + std::string(kClientTitle) +
           "\nExec=" + DesktopQuoted(target) + "\nTerminal=false\n";
}

bool WriteDesktopShortcut(const std::string& desktopFolder, const std::string& target) {
    const std::string text = DesktopEntryText(target);
    if (desktopFolder.empty() || text.empty()) {
        return false;
    }
    const std::string file =
        platform::JoinPath(desktopFolder, platform::ShortcutFileName(kClientTitle));
    return platform::WriteShortcutFile(file, target, text);
}

void CreateDesktopShortcut() {
    WriteDesktopShortcut(platform::UserDesktopFolder(), platform::ExecutablePath());
}

}  // namespace kaldra
