/*
 * Lists, walks, copies, deletes and counts folder trees through the platform file-system layer.
 * SortedListing gives the name-ordered listing most routines start from. WalkFiles recurses under
 * WalkRules and calls back once per file; ListFileNamesDeep and CountFiles are thin walks over it.
 * Failures show only in return values or in lists left unchanged.
 */
#include "support/DirectoryUtils.h"

#include <algorithm>
#include <optional>

#include "platform/FileSystem.h"

namespace kaldra {
namespace {

using platform::DirEntry;
using platform::kPathSeparator;

std::string Join(const std::string& folder, const std::string& name) {
    return platform::JoinPath(folder, name);
}

}  // namespace

// Listing in name order, so results do not depend on the file system.
std::optional<std::vector<platform::DirEntry>> SortedListing(const std::string& folder) {
    auto entries = platform::ListDirectory(folder);
    if (entries) {
        std::sort(entries->begin(), entries->end(),
                  [](const platform::DirEntry& a, const platform::DirEntry& b) {
                      // Plain std::string comparison, so byte order: "B" sorts before "a".
                      return a.name < b.name;
                  });
    }
    return entries;
}

bool IsDotName(const std::string& name) {
    // Any leading dot counts, so hidden names as well as "." and "..".
    return !name.empty() && name.front() == '.';
}

bool FolderExists(const std::string& path) {
    // The name is looked up as given: "dir/" is not the name of a folder.
    if (path.empty() || path.back() == kPathSeparator) {
        return false;
    }
    return platform::IsFolder(path);
}

void ListSubfolders(const std::string& folder, std::vector<std::string>& list) {
    const auto entries = SortedListing(folder);
    if (!entries) {
        return;
    }
    for (const auto& entry : *entries) {
        if (entry.isFolder && !IsDotName(entry.name)) {
            // Appends full paths, not bare names, after whatever the list already holds.
            list.push_back(Join(folder, entry.name));
        }
    }
}

void WalkFiles(
    const std::string& folder, const WalkRules& rules,
    const std::function<void(const std::string& path, const platform::DirEntry& entry)>& onFile) {
    const auto entries = rules.sorted ? SortedListing(folder) : platform::ListDirectory(folder);
    if (!entries) {
        return;
    }
    for (const auto& entry : *entries) {
        const std::string path = Join(folder, entry.name);
        // Only folders are filtered by name; files whose names begin with "." are still reported.
        if (!entry.isFolder) {
            onFile(path, entry);
        } else if ((rules.dotFolders || !IsDotName(entry.name)) &&
                   (rules.folderLinks || !entry.isLink)) {
            // A subfolder's files are reported at the subfolder's place in this folder's order,
            // before any later entries.
            WalkFiles(path, rules, onFile);
        }
    }
}

void ListFileNamesDeep(const std::string& folder, std::vector<std::string>& list) {
    // Uses the default rules: name order, no dot folders, folder links entered.
    WalkFiles(folder, WalkRules{},
              [&](const std::string&, const DirEntry& entry) { list.push_back(entry.name); });
}

bool CopyTree(const std::string& source, const std::string& target, bool failIfExists) {
    if (source.empty()) {
        return false;
    }
    // The source is listed before the target is created, so an unreadable source leaves nothing
    // behind.
    const auto entries = SortedListing(source);
    if (!entries) {
        return false;
    }
    if (!FolderExists(target) && !platform::CreateFolder(target)) {
        return false;
    }
    // An empty folder is copied once it exists at the target.
    for (const auto& entry : *entries) {
        const std::string from = Join(source, entry.name);
        const std::string to = Join(target, entry.name);
        const bool copied = entry.isFolder ? CopyTree(from, to, failIfExists)
                                           : platform::CopyFileTo(from, to, failIfExists);
        if (!copied) {
            return false;
        }
    }
    return true;
}

bool DeleteTree(const std::string& folder) {
    if (const auto entries = platform::ListDirectory(folder)) {
        for (const auto& entry : *entries) {
            const std::string path = Join(folder, entry.name);
            if (entry.isFolder && !entry.isLink) {
                // Its result is not checked; a subfolder that remains makes RemoveEmptyFolder fail
                // for this folder instead.
                DeleteTree(path);
            } else if (entry.isLink || !platform::IsReadOnly(path)) {
                // A link goes, never what it points to; a read-only file
                // stays, as the system's own delete would refuse it.
                platform::DeleteFileAt(path);
            }
        }
    }
    // Attempted even when the folder could not be listed.
    return platform::RemoveEmptyFolder(folder);
}

void CountFiles(const std::string& folder, int& count) {
    WalkRules rules;
    rules.sorted = false;  // a count needs no order
    // count is added to, never reset, so one total can span several calls.
    WalkFiles(folder, rules, [&](const std::string&, const DirEntry&) { ++count; });
}

}  // namespace kaldra
