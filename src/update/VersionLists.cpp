/*
 * Fetches the server's version lists and plugin catalogue and derives from them the selected
 * entries and the update plan held in MainFormLists. FetchServerVersions clears the lists and runs
 * FetchOneList for two URLs. Each run downloads a ciphered file, deciphers it with the list key,
 * checks that the result reads as text and appends the parsed and forced entries. SelectEntries
 * and BuildUpdatePlan read the fields these fill, so they run after the fetch: selection first,
 * then the plan.
 */
#include "update/VersionLists.h"

#include <algorithm>
#include <optional>

#include "config/LocalSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "support/FileCipher.h"
#include "update/ListFormats.h"

namespace kaldra {
namespace {

bool HasFolder(const VersionList& list, const std::string& folder) {
    return std::any_of(list.begin(), list.end(),
                       [&](const VersionEntry& e) { return e.folder == folder; });
}

// Records the first failure of this fetch: a second list must not hide it.
void ListFailed(MainFormLists& lists, ListResult result, std::string cause) {
    // Only the first failure is kept; later failures leave result and message unchanged.
    if (!lists.lastListResult.Failed()) {
        lists.lastListResult = result;
        lists.lastListError = std::move(cause);
    }
}

// Downloads, deciphers and parses one list; appends to the lists.
void FetchOneList(const std::string& programFolder, Fetcher& fetcher, const std::string& url,
                  const std::string& key, MainFormLists& lists) {
    // Both lists share the same two temporary files, so each path deletes them before leaving.
    const std::string cipherPath = platform::JoinPath(programFolder, kListCipherFile);
    const std::string plainPath = platform::JoinPath(programFolder, kListPlainFile);
    const DownloadResult result = fetcher.Fetch(url, cipherPath, /*force=*/false);
    // Only a list fetched now may count: a failed download or decipher would
    // otherwise re-read the previous list's temporary.dat and count it twice.
    if (result != kDownloadDone && result != kDownloadCurrent) {
        platform::DeleteFileAt(cipherPath);
        ListFailed(
            lists, ListResult::DownloadFailed(result),
            "版本列表下载失败（结果码 " + std::to_string(DownloadResultNumber(result)) + "）");
        return;
    }
    if (key.empty()) {
        platform::DeleteFileAt(cipherPath);
        ListFailed(lists, ListResult::NotDeciphered(),
                   "InstallSet.ini 中没有 PluginListKey，版本列表无法解密");
        return;
    }
    // The plain file is deleted first, so a failed decipher cannot leave an older text that would
    // be read.
    platform::DeleteFileAt(plainPath);
    // A missing cipher file yields an error with an empty message, so the cause text falls back to
    // "无法读出 " and the path.
    const Status deciphered = platform::FileExists(cipherPath)
                                  ? DecryptFile(cipherPath, plainPath, key)
                                  : Status(Fail(std::string()));
    const std::string& why = deciphered.error();
    platform::DeleteFileAt(cipherPath);
    const auto text = deciphered ? platform::ReadWholeFile(plainPath) : std::nullopt;
    if (!text) {
        ListFailed(lists, ListResult::NotDeciphered(),
                   "版本列表无法解密：" + (why.empty() ? std::string("无法读出 ") : why + " ") +
                       plainPath);
        return;
    }
    // This catches a wrong key, which deciphers to noise instead of failing.
    if (!LooksDeciphered(*text)) {
        ListFailed(lists, ListResult::NotDeciphered(),
                   "版本列表解密后无法识别，InstallSet.ini 中的 PluginListKey 不对");
        return;
    }
    // Entries from both lists accumulate without removal of duplicates.
    ParsedVersionList parsed = ParseVersionList(*text);
    lists.serverVersions.insert(lists.serverVersions.end(), parsed.entries.begin(),
                                parsed.entries.end());
    lists.forcedEntries.insert(lists.forcedEntries.end(), parsed.forced.begin(),
                               parsed.forced.end());
}

}  // namespace

// Only an empty-URL result stops this. Any other download result still reads whatever file is at
// path, and the parsed plugins are appended without clearing the catalogue.
bool FetchCatalogue(const std::string& programFolder, Fetcher& fetcher, const std::string& url,
                    std::vector<PluginInfo>& catalogue) {
    if (url.empty()) {
        return false;
    }
    const std::string path = platform::JoinPath(programFolder, kCatalogueFile);
    if (fetcher.Fetch(url, path, /*force=*/false) == kDownloadEmptyUrl) {
        return false;
    }
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        return false;
    }
    for (PluginInfo& info : ParseCatalogue(*text)) {
        catalogue.push_back(std::move(info));
    }
    return true;
}

// Returns the entry count from both lists together; knownFolders is rebuilt from those entries.
int FetchServerVersions(const std::string& programFolder, const RemoteSettings& remote,
                        const std::string& listKey, Fetcher& fetcher, MainFormLists& lists) {
    lists.serverVersions.clear();
    lists.forcedEntries.clear();
    // A failed first list must not be hidden by a good second one: its
    // plugins would be missing from the known folders and look unknown.
    lists.lastListResult = {};
    lists.lastListError.clear();
    FetchOneList(programFolder, fetcher, remote.versionUrl9, listKey, lists);
    FetchOneList(programFolder, fetcher, remote.Get(remote::kVersionUrl), listKey, lists);
    lists.knownFolders.clear();
    for (const VersionEntry& entry : lists.serverVersions) {
        lists.knownFolders.push_back(entry.folder);
    }
    return static_cast<int>(lists.serverVersions.size());
}

// Trailing NULs are trimmed first, e.g. "x\0\0" is checked as "x". Then any control byte other
// than tab, CR or LF, or DEL, rejects the text. Blank text passes as an empty list; otherwise at
// least one parsed entry is needed.
bool LooksDeciphered(std::string_view plain) {
    // The cipher pads the last block with zero bytes.
    while (!plain.empty() && plain.back() == '\0') {
        plain.remove_suffix(1);
    }
    // A list is text: a control byte (NUL included) before the padding
    // means noise; a thousand bytes of noise all but surely hold one.
    for (const char c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) {
            return false;
        }
    }
    const bool blank = plain.find_first_not_of(" \t\r\n") == std::string_view::npos;
    return blank || !ParseVersionList(plain).entries.empty();
}

// Choice 1 selects the entry. Choice -1 leaves it to the catalogue's defaultSelected == 1, and any
// other value leaves the entry out.
void SelectEntries(const std::string& programFolder, const std::vector<PluginInfo>& catalogue,
                   MainFormLists& lists) {
    lists.selectedEntries.clear();
    // One read of GameSet.ini for every plugin's choice.
    const settings::Snapshot gameSet(settings::GameSetPath(programFolder));
    for (const VersionEntry& entry : lists.serverVersions) {
        const settings::IntRead read{{settings::kUpdatePlugSection, entry.folder},
                                     settings::kUpdatePlugDefault};
        const int choice = gameSet.ReadInt(read);
        if (choice == 1) {
            lists.selectedEntries.push_back(entry);
        } else if (choice == -1) {
            const auto it =
                std::find_if(catalogue.begin(), catalogue.end(),
                             [&](const PluginInfo& info) { return info.folder == entry.folder; });
            if (it != catalogue.end() && it->defaultSelected == 1) {
                lists.selectedEntries.push_back(entry);
            }
        }
    }
}

// The overload without holds, so nothing is held back.
UpdatePlanResult BuildUpdatePlan(MainFormLists& lists, const std::string& gameFolder) {
    return BuildUpdatePlan(lists, gameFolder, {});
}

UpdatePlanResult BuildUpdatePlan(MainFormLists& lists, const std::string& gameFolder,
                                 const std::vector<settings::PluginHold>& holds) {
    lists.updatePlan.clear();
    const std::string verList = settings::VerListPath(gameFolder);
    // With no installed-version file, every selected entry is planned and forced entries not
    // already in the plan are appended. When nothing is selected, only forced entries are planned.
    // The result is Update even when the plan comes out empty.
    if (!platform::FileExists(verList)) {
        // First installation: everything selected plus every forced plugin.
        lists.updatePlan = lists.selectedEntries;
        if (lists.updatePlan.empty()) {
            lists.updatePlan = lists.forcedEntries;
        } else {
            for (const VersionEntry& forced : lists.forcedEntries) {
                if (!HasFolder(lists.updatePlan, forced.folder)) {
                    lists.updatePlan.push_back(forced);
                }
            }
        }
        return UpdatePlanResult::Update;
    }
    struct Installed {
        std::string folder;
        int version;
    };
    // Only server-listed folders whose recorded version differs from the default count as
    // installed.
    std::vector<Installed> installed;
    const settings::Snapshot verListText(verList);
    for (const VersionEntry& entry : lists.serverVersions) {
        const settings::IntRead read{{settings::kVerListSection, entry.folder},
                                     settings::kInstalledVersionDefault};
        const int local = verListText.ReadInt(read);
        if (local != settings::kInstalledVersionDefault) {
            installed.push_back({entry.folder, local});
        }
    }
    // An entry is planned when it is not installed or the server version is higher, unless a hold
    // covers that version. Forced folders ignore holds, e.g. installed 3, server 5 and a hold on 5
    // plan nothing unless the folder is forced. In this branch, forced entries are planned only
    // when they are also selected.
    for (const VersionEntry& entry : lists.selectedEntries) {
        const auto it = std::find_if(installed.begin(), installed.end(),
                                     [&](const Installed& i) { return i.folder == entry.folder; });
        const bool held =
            !HasFolder(lists.forcedEntries, entry.folder) &&
            std::any_of(holds.begin(), holds.end(), [&](const settings::PluginHold& hold) {
                return hold.folder == entry.folder && hold.Holds(entry.version);
            });
        if ((it == installed.end() || entry.version > it->version) && !held) {
            lists.updatePlan.push_back(entry);
        }
    }
    return lists.updatePlan.empty() ? UpdatePlanResult::NothingToUpdate : UpdatePlanResult::Update;
}

}  // namespace kaldra
