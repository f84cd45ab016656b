#pragma once
// The user's desktop folder (shell-link shortcuts become .desktop files).

#include <string>

namespace kaldra::platform {

// XDG_DESKTOP_DIR from user-dirs.dirs, else ~/Desktop; created when missing.
// "" when there is no home folder.
std::string UserDesktopFolder();

}  // namespace kaldra::platform
