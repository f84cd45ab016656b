#include "update/VersionLists.h"

#include <algorithm>
#include <optional>

#include "config/InstallSettings.h"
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
void ListFailed(ClientState& state, int result, std::string cause) {
    if (state.lists.lastListResult == 0) {
        state.lists.lastListResult = result;
        state.lists.lastListError = std::move(cause);
    }
}

// Downloads, deciphers and parses one list; appends to the state's lists.
void FetchOneList(ClientState& state, Fetcher& fetcher, const std::string& url,
                  const std::string& key) {
    const std::string cipherPath = platform::JoinPath(state.programFolder, kListCipherFile);
    const std::string plainPath = platform::JoinPath(state.programFolder, kListPlainFile);
    const DownloadResult result = fetcher.Fetch(url, cipherPath, /*force=*/false);
    // Only a list fetched now may count: a failed download or decipher would
    // otherwise re-read the previous list's temporary.dat and count it twice.
    if (result != kDownloadDone && result != kDownloadCurrent) {
        platform::DeleteFileAt(cipherPath);
        ListFailed(state, result, "版本列表下载失败（结果码 " + std::to_string(result) + "）");
        return;
    }
    if (key.empty()) {
        platform::DeleteFileAt(cipherPath);
        ListFailed(state, kListNotDeciphered,
                   "InstallSet.ini 中没有 PluginListKey，版本列表无法解密");
        return;
    }
    platform::DeleteFileAt(plainPath);
    const Status deciphered = platform::FileExists(cipherPath)
                                  ? DecryptFile(cipherPath, plainPath, key)
                                  : Status(Fail(std::string()));
    const std::string& why = deciphered.error();
    platform::DeleteFileAt(cipherPath);
    const auto text = deciphered ? platform::ReadWholeFile(plainPath) : std::nullopt;
    if (!text) {
        ListFailed(state, kListNotDeciphered,
                   "版本列表无法解密：" + (why.empty() ? std::string("无法读出 ") : why + " ") +
                       plainPath);
        return;
    }
    if (!LooksDeciphered(*text)) {
        ListFailed(state, kListNotDeciphered,
                   "版本列表解密后无法识别，InstallSet.ini 中的 PluginListKey 不对");
        return;
    }
    ParsedVersionList parsed = ParseVersionList(*text);
    state.lists.serverVersions.insert(state.lists.serverVersions.end(), parsed.entries.begin(),
                                      parsed.entries.end());
    state.lists.forcedEntries.insert(state.lists.forcedEntries.end(), parsed.forced.begin(),
                                     parsed.forced.end());
}

}  // namespace

int FetchCatalogue(ClientState& state, Fetcher& fetcher, const std::string& url) {
    if (url.empty()) {
        return 0;
    }
    const std::string path = platform::JoinPath(state.programFolder, kCatalogueFile);
    if (fetcher.Fetch(url, path, /*force=*/false) == kDownloadEmptyUrl) {
        return 0;
    }
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        return 0;
    }
    for (PluginInfo& info : ParseCatalogue(*text)) {
        state.startup.pluginCatalogue.push_back(std::move(info));
    }
    return 1;
}

int FetchServerVersions(ClientState& state, Fetcher& fetcher) {
    state.lists.serverVersions.clear();
    state.lists.forcedEntries.clear();
    const std::string key =
        install::ReadInstallSetting(state.programFolder, install::kPluginListKey);
    // A failed first list must not be hidden by a good second one: its
    // plugins would be missing from the known folders and look unknown.
    state.lists.lastListResult = 0;
    state.lists.lastListError.clear();
    FetchOneList(state, fetcher, state.startup.remoteSettings.versionUrl9, key);
    FetchOneList(state, fetcher, state.startup.remoteSettings.Get(remote::kVersionUrl), key);
    state.startup.knownFolders.clear();
    for (const VersionEntry& entry : state.lists.serverVersions) {
        state.startup.knownFolders.push_back(entry.folder);
    }
    return static_cast<int>(state.lists.serverVersions.size());
}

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

int SelectEntries(ClientState& state) {
    state.lists.selectedEntries.clear();
    // One read of GameSet.ini for every plugin's choice.
    const settings::Snapshot gameSet(settings::GameSetPath(state.programFolder));
    for (const VersionEntry& entry : state.lists.serverVersions) {
        const settings::IntRead read{{settings::kUpdatePlugSection, entry.folder},
                                     settings::kUpdatePlugDefault};
        const int choice = gameSet.ReadInt(read);
        if (choice == 1) {
            state.lists.selectedEntries.push_back(entry);
        } else if (choice == -1) {
            const auto it = std::find_if(
                state.startup.pluginCatalogue.begin(), state.startup.pluginCatalogue.end(),
                [&](const PluginInfo& info) { return info.folder == entry.folder; });
            if (it != state.startup.pluginCatalogue.end() && it->defaultSelected == 1) {
                state.lists.selectedEntries.push_back(entry);
            }
        }
    }
    return 1;
}

int BuildUpdatePlan(ClientState& state, const std::string& gameFolder) {
    state.lists.updatePlan.clear();
    const std::string verList = settings::VerListPath(gameFolder);
    if (!platform::FileExists(verList)) {
        // First installation: everything selected plus every forced plugin.
        state.lists.updatePlan = state.lists.selectedEntries;
        if (state.lists.updatePlan.empty()) {
            state.lists.updatePlan = state.lists.forcedEntries;
        } else {
            for (const VersionEntry& forced : state.lists.forcedEntries) {
                if (!HasFolder(state.lists.updatePlan, forced.folder)) {
                    state.lists.updatePlan.push_back(forced);
                }
            }
        }
        return 1;
    }
    struct Installed {
        std::string folder;
        int version;
    };
    std::vector<Installed> installed;
    const settings::Snapshot verListText(verList);
    for (const VersionEntry& entry : state.lists.serverVersions) {
        const settings::IntRead read{{settings::kVerListSection, entry.folder},
                                     settings::kInstalledVersionDefault};
        const int local = verListText.ReadInt(read);
        if (local != settings::kInstalledVersionDefault) {
            installed.push_back({entry.folder, local});
        }
    }
    for (const VersionEntry& entry : state.lists.selectedEntries) {
        const auto it = std::find_if(installed.begin(), installed.end(),
                                     [&](const Installed& i) { return i.folder == entry.folder; });
        if (it == installed.end() || entry.version > it->version) {
            state.lists.updatePlan.push_back(entry);
        }
    }
    return state.lists.updatePlan.empty() ? 0 : 1;
}

}  // namespace kaldra
