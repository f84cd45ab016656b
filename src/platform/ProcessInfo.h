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
// The value of an environment variable, "" when it is unset.
std::string EnvironmentValue(const char* name);
// True when names in this folder match without regard to letter case.
bool FolderIgnoresCase(const std::string& folder);
// True when the process runs with the superuser's rights.
bool RunningAsSuperuser();

}  // namespace kaldra::platform
