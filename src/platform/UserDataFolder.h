#pragma once
// Where the system keeps each user's application data, when it names one.

#include <string>
#include <string_view>

namespace kaldra::platform {

// Windows: the user's roaming application data folder (%APPDATA%), with '/'
// separators. "" where the system leaves it to the environment (the XDG
// rules on Linux, applied by the caller) or cannot name it.
std::string SystemUserDataFolder();

// What the user should fix when no per-user folder can be named at all.
std::string_view MissingUserDataFolderHint();

}  // namespace kaldra::platform
