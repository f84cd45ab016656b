#pragma once
// Folders that only their owner may enter: the per-user folder holds the
// saved login.

#include <string>

namespace kaldra::platform {

// Creates the folder and every missing parent, each readable by the owner
// alone; folders already there are left as they are. True when it exists.
bool CreatePrivateFolders(const std::string& path);

}  // namespace kaldra::platform
