/*
 * Derives the game folder from GameSet.ini's Path keys: the settings reader picks the launcher
 * text, and GameFolderOfLauncher cuts it to its folder or falls back to the program folder.
 */
#include "config/GameFolder.h"

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"

namespace kaldra {

std::string GameFolderFromSettings(const std::string& programFolder) {
    const std::string gameSet = settings::GameSetPath(programFolder);
    if (settings::ReadInt(gameSet, settings::kMainFormPathType) == 1) {
        return GameFolderOfLauncher(programFolder,
                                    settings::ReadText(gameSet, settings::kMainFormPathText));
    }
    return GameFolderOfLauncher(programFolder, "");
}

std::string GameFolderOfLauncher(const std::string& programFolder, const std::string& launcher) {
    const std::size_t cut = launcher.find_last_of("\\/");
    // The cut > 0 test sends a path like "\run.exe", whose only separator is at index 0, to the
    // fallback instead of an empty folder; "D:\Game\run.exe" gives ClientPath("D:\Game").
    if (cut != std::string::npos && cut > 0) {
        return platform::ClientPath(launcher.substr(0, cut));
    }
    std::string folder = programFolder;
    // Trailing separators are stripped, but one character always stays, so "D:\Game\" becomes
    // "D:\Game" and a lone "\" is kept.
    while (folder.size() > 1 && folder.back() == platform::kPathSeparator) {
        folder.pop_back();
    }
    return folder;
}

}  // namespace kaldra
