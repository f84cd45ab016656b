#pragma once

#include <string>

namespace kaldra {

// The main form's rule for the game folder (no trailing separator): with
// PathType 1 the folder of the launcher named in PathText, otherwise the
// program folder. A PathText without any folder part falls back to the
// program folder too, so no caller ever works on a folder relative to the
// current directory.
std::string GameFolderFromSettings(const std::string& programFolder);

// The same rule for a launcher path given directly ("" for PathType 0).
std::string GameFolderOfLauncher(const std::string& programFolder, const std::string& launcher);

}  // namespace kaldra
