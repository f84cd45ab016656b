#pragma once
// The recycle bin: the freedesktop trash, so the file manager can restore
// what was put there.

#include <string>

namespace kaldra::platform {

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash.
std::string HomeTrashFolder();

// Moves a file or a whole folder (absolute path) into the trash of its file
// system: the home trash when it is on the same one, else the top folder's
// .Trash-UID. Nothing is copied across file systems, so nothing is deleted
// that is not in a trash. False when the entry stayed where it was.
bool MoveToTrash(const std::string& path);

}  // namespace kaldra::platform
