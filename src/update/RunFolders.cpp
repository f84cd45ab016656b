/*
 * Gathers the folders a run writes into, checks that each one resolves inside the game folder, and
 * clears stray temporary files from them. FoldersWrittenBy produces the de-duplicated list the
 * other two take. CheckFoldersInsideGameFolder resolves links on both sides and fails on the first
 * folder that leads outside or nowhere. SweepLeftoverTemporaries deletes only matching regular
 * files lying directly in each folder.
 */
#include "update/RunFolders.h"

#include <set>

#include "platform/FileSystem.h"
#include "support/ZipFormat.h"

namespace kaldra {
namespace {

// A lone separator is kept, so a root path is never emptied, while several trailing separators all
// go.
std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == platform::kPathSeparator) {
        path.pop_back();
    }
    return path;
}

// A bare prefix match would count root "g" and path "gx" as nested; requiring a separator at the
// boundary, or a root already ending in one, rules that out.
bool IsInside(const std::string& root, const std::string& path) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            (root.back() == platform::kPathSeparator ||
                             path[root.size()] == platform::kPathSeparator));
}

}  // namespace

std::vector<std::string> FoldersWrittenBy(const std::vector<DownloadItem>& items,
                                          const std::string& interfaceFolder) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    const auto add = [&](const std::string& folder) {
        std::string clean = WithoutTrailingSeparator(folder);
        // Trailing separators are trimmed first, so one folder written two ways is listed once;
        // empty names are skipped.
        if (!clean.empty() && seen.insert(clean).second) {
            out.push_back(std::move(clean));
        }
    };
    add(interfaceFolder);
    for (const DownloadItem& item : items) {
        // The addresses do not matter here, only where the item lands.
        const ItemTarget target =
            ResolveItemTarget(item.file, item.folder, "", "", interfaceFolder);
        // An item whose target cannot be resolved writes nowhere, so it adds no folder.
        if (!target.valid) {
            continue;
        }
        for (const std::string& folder : target.foldersToCreate) {
            add(folder);
        }
        add(platform::ParentFolderOf(target.destination));
        add(target.unpackFolder);
    }
    return out;
}

Status CheckFoldersInsideGameFolder(const std::string& gameFolder,
                                    const std::vector<std::string>& folders) {
    const auto root = platform::ResolvedPath(gameFolder);
    if (!root) {
        return Fail("无法确定游戏文件夹 " + gameFolder + " 的实际位置，为安全起见本次不更新。");
    }
    for (const std::string& folder : folders) {
        const auto resolved = platform::ResolvedPath(folder);
        if (!resolved) {
            return Fail("文件夹 " + folder +
                        " 是指向不存在位置的链接，为安全起见本次不更新。请删除这个链接后再试。");
        }
        if (!IsInside(*root, *resolved)) {
            return Fail("文件夹 " + folder + " 指向游戏文件夹以外的 " + *resolved +
                        "，为安全起见本次不更新。请删除这个链接后再试。");
        }
    }
    return {};
}

int SweepLeftoverTemporaries(const std::vector<std::string>& folders) {
    int removed = 0;
    for (const std::string& folder : folders) {
        const auto entries = platform::ListDirectory(folder);
        if (!entries) {
            continue;
        }
        for (const platform::DirEntry& entry : *entries) {
            if (entry.isLink || entry.isFolder ||
                !(platform::IsTemporaryFileName(entry.name) ||
                  zipformat::IsTemporaryName(entry.name))) {
                continue;
            }
            const std::string path = platform::JoinPath(folder, entry.name);
            // Counted only when the file is still there and the delete succeeds.
            if (platform::FileExists(path) && platform::DeleteFileAt(path)) {
                ++removed;
            }
        }
    }
    return removed;
}

}  // namespace kaldra
