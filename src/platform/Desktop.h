#pragma once
// The user's desktop folder and the shortcuts put there: shell links on
// Windows, .desktop entries elsewhere.

#include <string>
#include <string_view>

namespace kaldra::platform {

// XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop; created when missing.
// "" when there is no home folder.
std::string UserDesktopFolder();

// The shortcut file for a title as this system's desktop shows one:
// "<title>.lnk" on Windows, "<title>.desktop" elsewhere.
std::string ShortcutFileName(std::string_view title);

// Makes the shortcut file pointing at target, whole or not at all. Windows:
// a shell link holding the target path alone (no arguments, working folder
// or icon). Elsewhere: the caller's desktop entry, which names the target,
// marked executable (desktops start no other).
bool WriteShortcutFile(const std::string& file, const std::string& target,
                       std::string_view desktopEntry);

}  // namespace kaldra::platform
