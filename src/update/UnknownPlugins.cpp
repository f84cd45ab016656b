/*
 * Finds the add-on folders in a game's interface folder that the server's list does not name, and
 * moves them into the isolation folder beside it. The top-level check works out the known names
 * (server list plus kept add-ons), decides by counts and policy whether to ask, isolate or do
 * nothing, and reports the outcome on the status line. Isolation first checks both folders against
 * the game folder, announces every move to the update session, and only then moves the tree and
 * removes the folders that were emptied. The moving walks the tree itself: whole subtrees are
 * renamed in one step when nothing inside must stay, else entry by entry.
 */
#include "update/UnknownPlugins.h"

#include <algorithm>
#include <optional>

#include "config/DialogChoices.h"
#include "config/LocalSettings.h"
#include "config/PluginHolds.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "support/DirectoryUtils.h"
#include "update/RunFolders.h"
#include "update/RunSettings.h"
#include "update/SelfUpdate.h"

namespace kaldra {
namespace {

using platform::DirEntry;

// Known names as local (UTF-8) text. A name that is not GBK cannot name a
// local folder we could tell apart, so it is taken byte for byte.
std::vector<std::string> LocalNames(const std::vector<std::string>& knownFolders) {
    // Reserved to the input size, since each known name yields exactly one local name.
    std::vector<std::string> out;
    out.reserve(knownFolders.size());
    for (const std::string& gbk : knownFolders) {
        // A name that fails the conversion is kept as given, so the list never shrinks and its
        // count still matches the input.
        out.push_back(platform::TryGbkToUtf8(gbk).value_or(gbk));
    }
    return out;
}

// Known names are looked for in the path below the folder being isolated
// (with its leading separator), never in the game folder's own path: a game
// installed below ".../Database/..." must not keep every folder because a
// plugin is called "Base".
struct KnownNames {
    std::vector<std::string> names;
    std::size_t rootLength = 0;

    // Plain substring search, not a match on whole path parts. With root "/g/interface" (12
    // chars), the path "/g/interface/Foo/BaseLib" leaves "/Foo/BaseLib", which mentions "Base". A
    // path no longer than the root is searched whole.
    bool MentionedIn(const std::string& path) const {
        const std::string below = path.size() > rootLength ? path.substr(rootLength) : path;
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return below.find(name) != std::string::npos;
        });
    }
};

// True when no folder below `folder` would have to stay behind.
bool SubtreeMovesWhole(const std::string& folder, const KnownNames& known) {
    // An unreadable folder counts as not movable whole, so the caller goes entry by entry instead
    // of renaming the folder.
    const auto entries = platform::ListDirectory(folder);
    if (!entries) {
        return false;
    }
    for (const DirEntry& entry : *entries) {
        // Dot entries are never moved, so a folder holding one cannot leave in one rename without
        // taking it along.
        if (IsDotName(entry.name)) {
            return false;
        }
        // Files never block a whole move; only subfolders are checked, and each is checked to its
        // full depth. Linked folders are not entered.
        if (entry.isFolder && !entry.isLink) {
            const std::string sub = platform::JoinPath(folder, entry.name);
            if (known.MentionedIn(sub) || !SubtreeMovesWhole(sub, known)) {
                return false;
            }
        }
    }
    return true;
}

// When failIfExists is set and the target exists, the source simply stays where it is, and nothing
// is reported.
void MoveFile(const std::string& from, const std::string& to, bool failIfExists) {
    if (failIfExists && platform::PathExists(to)) {
        return;
    }
    if (platform::RenameOver(from, to)) {
        return;
    }
    // Another file system (or a rename refused): copy, and delete the source
    // only once its copy is complete.
    if (platform::CopyFileTo(from, to, failIfExists)) {
        // Runs only after the copy succeeded, so a failed copy leaves the source in place.
        platform::DeleteFileAt(from);
    }
}

void MoveTree(const std::string& source, const std::string& target, bool failIfExists,
              const KnownNames& known) {
    // Created before listing, so even a source that cannot be listed leaves an existing, empty
    // target.
    if (!FolderExists(target)) {
        platform::CreateFolder(target);
    }
    const auto entries = SortedListing(source);
    if (!entries) {
        return;
    }
    for (const DirEntry& entry : *entries) {
        if (IsDotName(entry.name)) {
            continue;
        }
        const std::string from = platform::JoinPath(source, entry.name);
        const std::string to = platform::JoinPath(target, entry.name);
        // Only the root has the trimmed length, so this skip applies to the version list at the
        // top level and never to a file of the same name deeper down.
        if (source.size() == known.rootLength && !entry.isFolder &&
            entry.name == settings::kVerListFile) {
            // The client's own record of what it installed stays: moved away,
            // every later start would plan a first installation.
            continue;
        }
        if (entry.isLink) {
            // The link itself moves; what it points to is not ours to move.
            if (!(entry.isFolder && known.MentionedIn(from)) &&
                !(failIfExists && platform::PathExists(to))) {
                // A failed rename is ignored and leaves the link where it was.
                platform::RenameOver(from, to);
            }
        } else if (entry.isFolder) {
            // A known folder stays with all its content, even when it sits inside an unknown
            // folder.
            if (known.MentionedIn(from)) {
                continue;
            }
            // The single rename is tried only when nothing exists at the target yet, so it never
            // merges into or replaces an existing folder. If the rename fails, the code falls back
            // to recursing.
            if (!platform::PathExists(to) && SubtreeMovesWhole(from, known) &&
                platform::RenameOver(from, to)) {
                continue;
            }
            // The recursion moves entry by entry and leaves behind whatever is known or cannot be
            // moved.
            MoveTree(from, to, failIfExists, known);
        } else {
            MoveFile(from, to, failIfExists);
        }
    }
}

void CollectFolders(const std::string& folder, std::vector<std::string>& out) {
    // Parents are appended before their children, so walking the list backwards reaches every
    // folder before its parent.
    out.push_back(folder);
    const auto entries = SortedListing(folder);
    if (!entries) {
        return;
    }
    for (const DirEntry& entry : *entries) {
        if (!entry.isFolder || entry.isLink) {
            continue;
        }
        const std::string sub = platform::JoinPath(folder, entry.name);
        out.push_back(sub);
        // Dot subfolders are listed but not entered, so anything below them is never collected.
        if (!IsDotName(entry.name)) {
            CollectFolders(sub, out);
        }
    }
}

}  // namespace

std::string InterfaceFolderOf(const std::string& gameFolder) {
    return platform::JoinPath(gameFolder, kInterfaceFolderName);
}

std::string IsolationFolderOf(const std::string& gameFolder) {
    return platform::JoinPath(gameFolder, kIsolationFolderName);
}

void ListUnknownFolders(const std::string& folder, const std::vector<std::string>& knownFolders,
                        std::vector<std::string>& paths, std::vector<std::string>& names) {
    // An unreadable folder adds nothing to either output list, which the isolation then treats as
    // nothing unknown.
    const auto entries = SortedListing(folder);
    if (!entries) {
        return;
    }
    // The known names are converted once per call, and folder names are compared against the
    // converted forms exactly.
    const std::vector<std::string> known = LocalNames(knownFolders);
    for (const DirEntry& entry : *entries) {
        if (!entry.isFolder || IsDotName(entry.name) ||
            std::find(known.begin(), known.end(), entry.name) != known.end()) {
            continue;
        }
        paths.push_back(platform::JoinPath(folder, entry.name));
        names.push_back(entry.name);
    }
}

std::vector<int> CountPluginFiles(const std::string& interfaceFolder,
                                  const std::vector<std::string>& names) {
    std::vector<int> counts;
    counts.reserve(names.size());
    for (const std::string& name : names) {
        int count = 0;
        // Names that are dot names or contain a separator get a count of 0, so counting never
        // leaves the interface folder's direct children. Each result stays at its name's index.
        if (!IsDotName(name) && name.find(platform::kPathSeparator) == std::string::npos) {
            CountFiles(platform::JoinPath(interfaceFolder, name), count);
        }
        counts.push_back(count);
    }
    return counts;
}

void MoveTreeExceptKnown(const std::string& source, const std::string& target, bool failIfExists,
                         const std::vector<std::string>& knownFolders) {
    if (source.empty()) {
        platform::DebugTrace("源文件名为空，无法进行拷贝!");
        return;
    }
    std::string root = source;
    // Trailing separators are dropped, but at least one character is kept. This keeps rootLength
    // pointing at the separator that starts every path below the root.
    while (root.size() > 1 && root.back() == platform::kPathSeparator) {
        root.pop_back();
    }
    MoveTree(root, target, failIfExists, KnownNames{LocalNames(knownFolders), root.size()});
}

void RemoveEmptyFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> collected;
    for (const std::string& path : paths) {
        CollectFolders(path, collected);
    }
    // Deepest first: a parent can only become empty once its emptied children are gone.
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
        platform::RemoveEmptyFolder(*it);
    }
}

Result<std::vector<std::string>> IsolateUnknownPlugins(const std::string& gameFolder,
                                                       const std::vector<std::string>& knownFolders,
                                                       UpdateSession& session) {
    const std::string interfaceFolder = InterfaceFolderOf(gameFolder);
    const std::string isolationFolder = IsolationFolderOf(gameFolder);
    // Neither the folder emptied nor the one filled may lead out of the game
    // folder: a move there would take the player's files elsewhere.
    if (Status inside =
            CheckFoldersInsideGameFolder(gameFolder, {interfaceFolder, isolationFolder});
        !inside) {
        platform::DebugTrace(inside.error());
        return Failure{inside.error()};
    }
    std::vector<std::string> paths;
    std::vector<std::string> names;
    ListUnknownFolders(interfaceFolder, knownFolders, paths, names);
    // Every move is announced before any file moves; if one announcement fails, the function
    // returns and nothing has moved.
    for (const std::string& name : names) {
        if (Status announced = session.BeforeMove(platform::JoinPath(interfaceFolder, name),
                                                  platform::JoinPath(isolationFolder, name));
            !announced) {
            return Failure{announced.error()};
        }
    }
    // Existing files in the isolation folder are replaced, because failIfExists is false here.
    MoveTreeExceptKnown(interfaceFolder, isolationFolder, false, knownFolders);
    // Only the unknown folders' own trees are cleaned. Known folders and the interface folder
    // itself are never removed here.
    RemoveEmptyFolders(paths);
    // The names are returned even when some of their files could not be moved and stayed behind.
    return names;
}

Status IsolateUnknownPlugins(const std::string& gameFolder,
                             const std::vector<std::string>& knownFolders) {
    // A session of its own, created with 0 where the other callers pass the keepSessions setting.
    UpdateSession session(gameFolder, 0);
    if (auto moved = IsolateUnknownPlugins(gameFolder, knownFolders, session); !moved) {
        return Fail(moved.error());
    }
    return {};
}

std::vector<std::string> KnownWithKeptAddons(const std::string& programFolder,
                                             const std::string& gameFolder,
                                             const std::vector<std::string>& knownFolders) {
    std::vector<std::string> out = knownFolders;
    const std::string interfaceFolder = InterfaceFolderOf(gameFolder);
    for (const std::string& kept : settings::ReadKeptAddons(programFolder)) {
        const std::string local = platform::TryGbkToUtf8(kept).value_or(kept);
        // Duplicates are tested on the GBK form, but the dot, separator and existence tests use
        // the local form. A kept add-on that is absent from interface is dropped, so it cannot
        // raise the known count used to decide the action.
        if (std::find(out.begin(), out.end(), kept) == out.end() && !IsDotName(local) &&
            local.find(platform::kPathSeparator) == std::string::npos &&
            FolderExists(platform::JoinPath(interfaceFolder, local))) {
            out.push_back(kept);
        }
    }
    return out;
}

std::string IsolatedStatusText(const std::string& gameFolder,
                               const std::vector<std::string>& moved) {
    std::string names;
    for (const std::string& name : moved) {
        // Joins the names without a leading separator: {"A", "B"} becomes "A、B".
        names += names.empty() ? name : "、" + name;
    }
    return "服务器的插件列表里没有 " + names + "，已移到 " + IsolationFolderOf(gameFolder) +
           "（可以用“恢复隔离的插件”放回）。";
}

UnknownPluginAction DecideUnknownPluginAction(std::size_t presentFolders, std::size_t knownFolders,
                                              int policy) {
    const bool ask = policy == -1 || policy == 0;
    // Asks only when there are more folders than known names. For example, 5 present and 3 known
    // under policy 0 asks, while 3 present and 3 known does nothing. Any policy other than -1, 0
    // or 1 gives Nothing.
    if (presentFolders > knownFolders && ask) {
        return UnknownPluginAction::Ask;
    }
    // Policy 1 isolates at every check, whether or not anything is unknown.
    return policy == 1 ? UnknownPluginAction::Isolate : UnknownPluginAction::Nothing;
}

Status ApplyUnknownPluginsAnswer(const std::string& programFolder, const std::string& gameFolder,
                                 const std::vector<std::string>& knownFolders,
                                 UnknownPluginsAnswer answer, bool remember) {
    // Reads keepSessions from the program folder's run settings, since this entry point has no run
    // inputs.
    UpdateSession session(gameFolder, ReadRunSettings(programFolder).keepSessions);
    if (auto moved = ApplyUnknownPluginsAnswer(programFolder, gameFolder, knownFolders, answer,
                                               remember, session);
        !moved) {
        return Fail(moved.error());
    }
    return {};
}

Result<std::vector<std::string>> ApplyUnknownPluginsAnswer(
    const std::string& programFolder, const std::string& gameFolder,
    const std::vector<std::string>& knownFolders, UnknownPluginsAnswer answer, bool remember,
    UpdateSession& session) {
    const bool isolate = answer == UnknownPluginsAnswer::Isolate;
    // Starts as an empty success, so a Keep answer returns no names and the status line is left
    // unchanged.
    Result<std::vector<std::string>> isolated = std::vector<std::string>{};
    if (isolate) {
        isolated = IsolateUnknownPlugins(gameFolder, knownFolders, session);
    }
    SaveUnknownPluginPolicy(programFolder, isolate, remember);
    return isolated;
}

void UnknownPluginCheck(const RunInputs& inputs, const RunServices& services) {
    UpdateSession session(inputs.gameFolder, inputs.settings.keepSessions,
                          services.effects.journalStep);
    UnknownPluginCheck(inputs, services, session);
}

void UnknownPluginCheck(const RunInputs& inputs, const RunServices& services,
                        UpdateSession& session) {
    // True when the self-update took over; the check then neither asks nor moves.
    if (UpdateClientIfDue(inputs, services)) {
        return;
    }
    // Without a complete server list every managed plugin would look unknown.
    if (inputs.lists.lastListResult.Failed() || inputs.lists.knownFolders.empty()) {
        return;
    }
    const std::vector<std::string> known =
        KnownWithKeptAddons(inputs.programFolder, inputs.gameFolder, inputs.lists.knownFolders);
    // Failures show their error text; a success with no moved names leaves the status line as it
    // was.
    const auto report = [&](const Result<std::vector<std::string>>& moved) {
        if (!moved) {
            services.view.SetStatusText(moved.error());
        } else if (!moved->empty()) {
            services.view.SetStatusText(IsolatedStatusText(inputs.gameFolder, *moved));
        }
    };
    if (inputs.noUpdateDelay) {
        services.effects.Sleep(1000);
    }
    const std::string interfaceFolder = InterfaceFolderOf(inputs.gameFolder);
    std::vector<std::string> present;
    ListSubfolders(interfaceFolder, present);
    // The counts include the kept add-ons, because known already holds them.
    switch (DecideUnknownPluginAction(present.size(), known.size(),
                                      inputs.settings.unknownPluginPolicy)) {
        case UnknownPluginAction::Ask: {
            std::vector<std::string> paths;
            std::vector<std::string> names;
            ListUnknownFolders(interfaceFolder, known, paths, names);
            bool remember = false;
            const UnknownPluginsAnswer answer =
                services.prompter.AskUnknownPlugins(names, remember);
            report(ApplyUnknownPluginsAnswer(inputs.programFolder, inputs.gameFolder, known, answer,
                                             remember, session));
            break;
        }
        case UnknownPluginAction::Isolate:
            report(IsolateUnknownPlugins(inputs.gameFolder, known, session));
            break;
        case UnknownPluginAction::Nothing:
            break;
    }
}

}  // namespace kaldra
