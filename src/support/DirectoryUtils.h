#pragma once
// Folder-tree routines shared by the update engine and the game-path
// handling. Failures show only in the results; nothing is shown to the user.
// Paths use the platform separator; folders whose names begin with "." are
// skipped where noted.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace kaldra {

// True when the path names an existing folder. The path is taken as given: a
// trailing separator makes it false.
bool FolderExists(const std::string& path);

// Appends folder + separator + name for every direct subfolder whose name
// does not begin with ".". A folder that cannot be listed appends nothing.
void ListSubfolders(const std::string& folder, std::vector<std::string>& list);

// Appends the bare name of every file in the folder and, depth first, in its
// subfolders not beginning with "."; equal names appear once per file.
void ListFileNamesDeep(const std::string& folder, std::vector<std::string>& list);

// Copies the tree, creating the target (and empty subfolders). Stops at the
// first failure. True when everything was copied; an empty source path
// gives false.
bool CopyTree(const std::string& source, const std::string& target, bool failIfExists);

// Deletes every file and subfolder, then the folder. Read-only files are kept
// (and so their folders). True when the folder itself was removed. Symbolic
// links are removed, never followed.
bool DeleteTree(const std::string& folder);

// Adds the number of files in the tree (not under "." folders) to count.
void CountFiles(const std::string& folder, int& count);

// How WalkFiles goes down a tree. Its callers differ on purpose: a listing
// shown or compared needs a fixed order, the copy kept before a restore must
// hold hidden files too, and a walk that packs or keeps files must not leave
// the tree through a link.
struct WalkRules {
    // Each folder's entries in name order; else as the file system lists them.
    bool sorted = true;
    // Enter folders whose names begin with ".".
    bool dotFolders = false;
    // Enter a symbolic link to a folder; else it is neither entered nor
    // reported. A link to a file is a file either way.
    bool folderLinks = true;
};

// Calls onFile with the full path and the entry of every file below folder,
// depth first. A folder that cannot be listed gives nothing.
void WalkFiles(
    const std::string& folder, const WalkRules& rules,
    const std::function<void(const std::string& path, const platform::DirEntry& entry)>& onFile);

// A folder's entries in name order, so results do not depend on the file
// system; nullopt when it cannot be listed.
std::optional<std::vector<platform::DirEntry>> SortedListing(const std::string& folder);

// Names beginning with "." (hidden folders, "." and "..") are never walked.
bool IsDotName(const std::string& name);

}  // namespace kaldra
