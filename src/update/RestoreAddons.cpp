/*
 * Lists the add-on folders in the isolation folder and moves chosen ones back into interface.
 * ListIsolatedAddons dates each folder from the newest kept session that moved it there.
 * RestoreIsolatedAddons checks that both folders lie inside the game folder and validates every
 * name before changing anything. For each add-on it adds the name to the kept list before moving
 * the folder, calling the hook after each step. The Locked variant runs the same restore under the
 * update lock.
 */
#include "update/RestoreAddons.h"

#include <algorithm>

#include "config/PluginHolds.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "update/Rollback.h"
#include "update/RunFolders.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateLock.h"

namespace kaldra {
namespace {

// Lets a restore refuse, before any change, a name that is empty, a dot name, or contains the path
// separator or a NUL.
bool IsPlainName(const std::string& name) {
    return !name.empty() && !IsDotName(name) &&
           name.find(platform::kPathSeparator) == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::vector<IsolatedAddon> ListIsolatedAddons(const std::string& gameFolder) {
    std::vector<IsolatedAddon> out;
    const std::string isolation = IsolationFolderOf(gameFolder);
    const auto entries = SortedListing(isolation);
    if (!entries) {
        return out;
    }
    const std::vector<KeptSession> sessions = ListKeptSessions(gameFolder);
    for (const platform::DirEntry& entry : *entries) {
        // Files, links and dot folders are not add-ons.
        if (!entry.isFolder || entry.isLink || IsDotName(entry.name)) {
            continue;
        }
        IsolatedAddon addon{entry.name, 0, entry.modTime};
        CountFiles(platform::JoinPath(isolation, entry.name), addon.files);
        const std::string relative = std::string(kIsolationFolderName) + "/" + entry.name;
        // ListKeptSessions gives sessions newest first, so the first match is the latest move.
        // With no match, movedAt keeps the folder's own time.
        for (const KeptSession& session : sessions) {
            if (std::find(session.summary.movedTo.begin(), session.summary.movedTo.end(),
                          relative) != session.summary.movedTo.end()) {
                addon.movedAt = session.summary.started;
                break;  // newest first
            }
        }
        out.push_back(std::move(addon));
    }
    return out;
}

Result<std::vector<std::string>> RestoreIsolatedAddons(const std::string& programFolder,
                                                       const std::string& gameFolder,
                                                       const std::vector<std::string>& names,
                                                       const JournalStepHook& hook) {
    const std::string isolation = IsolationFolderOf(gameFolder);
    const std::string interfaceFolder = InterfaceFolderOf(gameFolder);
    if (Status inside = CheckFoldersInsideGameFolder(gameFolder, {interfaceFolder, isolation});
        !inside) {
        return Failure{inside.error()};
    }
    // An empty list means every isolated add-on; when there are none, the call fails.
    std::vector<std::string> wanted = names;
    if (wanted.empty()) {
        for (const IsolatedAddon& addon : ListIsolatedAddons(gameFolder)) {
            wanted.push_back(addon.name);
        }
        if (wanted.empty()) {
            return Fail(isolation + " 里没有隔离的插件。");
        }
    }
    // Every name is checked before anything is written. Once moving begins, a failure returns at
    // once, and the add-ons already moved stay in interface and on the kept list.
    for (const std::string& name : wanted) {
        const std::string from = platform::JoinPath(isolation, name);
        if (!IsPlainName(name) || !platform::IsFolder(from) || platform::IsLink(from)) {
            return Fail(isolation + " 里没有插件 " + name + "，没有恢复任何插件。");
        }
        // A link at the destination blocks the restore too.
        if (platform::PathExists(platform::JoinPath(interfaceFolder, name)) ||
            platform::IsLink(platform::JoinPath(interfaceFolder, name))) {
            return Fail(interfaceFolder + " 里已经有 " + name +
                        "，为了不覆盖它，没有恢复任何插件。");
        }
    }
    if (!platform::IsFolder(interfaceFolder) && !platform::CreateFolder(interfaceFolder)) {
        return Fail("无法建立文件夹 " + interfaceFolder + "，没有恢复任何插件。");
    }
    std::vector<std::string> restored;
    for (const std::string& name : wanted) {
        // Kept first: a kill before the move leaves a kept add-on that is
        // still isolated, and the next restore brings it.
        const std::string gbk = platform::TryUtf8ToGbk(name).value_or(name);
        // The kept list takes the GBK form of the name, or the name as given when it has none.
        if (!settings::AddKeptAddon(programFolder, gbk)) {
            return Fail("无法写 GameSet.ini，插件 " + name + " 没有恢复。");
        }
        if (hook) {
            hook("kept " + name);
        }
        if (!platform::RenameOver(platform::JoinPath(isolation, name),
                                  platform::JoinPath(interfaceFolder, name))) {
            return Fail("无法把 " + name + " 移回 " + interfaceFolder + "。");
        }
        if (hook) {
            hook("restored " + name);
        }
        restored.push_back(name);
    }
    return restored;
}

Result<std::vector<std::string>> RestoreIsolatedAddonsLocked(
    const std::string& programFolder, const std::string& gameFolder,
    const std::vector<std::string>& names) {
    // A busy lock gives the fixed busy sentence; any other refusal is passed on as it came.
    const UpdateLockAttempt lock = UpdateLock::TryAcquire(programFolder, gameFolder);
    if (!lock) {
        return Fail(lock.busy ? std::string(kUpdateBusyText) : lock.refusal);
    }
    return RestoreIsolatedAddons(programFolder, gameFolder, names);
}

}  // namespace kaldra
