#pragma once
// Folders that only their owner may enter: the per-user folder holds the
// saved login.

#include <string>

namespace kaldra::platform {

// Creates the folder and every missing parent, each readable by the owner
// alone. Parents already there are left as they are; the folder itself,
// when already there and ours, is made owner-only too (an earlier version
// or the user's umask may have left it open). True when it exists.
bool CreatePrivateFolders(const std::string& path);

}  // namespace kaldra::platform
