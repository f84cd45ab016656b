#pragma once
// Facts about the running process.

#include <string>

namespace kaldra::platform {

// Full path of the running executable.
std::string ExecutablePath();
// Its folder, ending with the path separator.
std::string ExecutableFolder();
// The platform's file name of our own program ("MorvikCj" here).
std::string OwnProgramFileName();
// True when names in this folder match without regard to letter case.
bool FolderIgnoresCase(const std::string& folder);

}  // namespace kaldra::platform
