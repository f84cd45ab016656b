/*
 * Decides which installed map files must be fetched again. It lists every file under the maps
 * folder with its GBK name and MD5 digest, downloads the server's checksum list, and narrows the
 * map plugin's file list to the lines naming a map whose digest differs. MapChecksumUrl builds the
 * list's address from the remote settings and the map plugin's id in the server version list.
 */
#include "update/MapCheck.h"

#include <algorithm>

#include "config/RemoteSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "support/Md5.h"
#include "update/ListFormats.h"

namespace kaldra {
namespace {

struct LocalMap {
    std::string name;  // GBK, as the server lists name it
    std::string path;
};

// Every file below folder, depth first, skipping subfolders that begin with
// '.'; sorted per folder so the walk does not depend on the file system.
void ListMapsDeep(const std::string& folder, std::vector<LocalMap>& out) {
    // A name that cannot be turned into GBK is kept as it came.
    WalkFiles(folder, WalkRules{}, [&](const std::string& path, const platform::DirEntry& entry) {
        auto gbk = platform::TryUtf8ToGbk(entry.name);
        out.push_back({gbk ? std::move(*gbk) : entry.name, path});
    });
}

}  // namespace

std::string MapsFolderOf(const std::string& gameFolder) {
    return platform::JoinPath(
        platform::JoinPath(platform::JoinPath(gameFolder, "interface"), kMapPluginFolder), "maps");
}

std::string MapChecksumUrl(const RemoteSettings& remote, const VersionList& serverVersions) {
    const auto plugin =
        std::find_if(serverVersions.begin(), serverVersions.end(),
                     [](const VersionEntry& e) { return e.folder == kMapPluginFolder; });
    const int id = plugin == serverVersions.end() ? 0 : plugin->id;
    return FillNumberPattern(remote.Get(remote::kMapFilesMd5), id);
}

void CheckMapFiles(const std::string& checksumUrl, const std::string& programFolder,
                   Fetcher& fetcher, const std::string& mapsFolder,
                   std::vector<std::string>& lines) {
    std::vector<LocalMap> maps;
    ListMapsDeep(mapsFolder, maps);
    if (maps.empty()) {
        return;  // not installed yet: the whole package is fetched
    }
    std::vector<std::string> digests;
    digests.reserve(maps.size());
    for (const LocalMap& map : maps) {
        digests.push_back(Md5FileHex(map.path));  // "" when unreadable: counts as outdated
    }

    const std::string listPath = platform::JoinPath(programFolder, kMapChecksumFile);
    if (fetcher.Fetch(checksumUrl, listPath, /*force=*/false) == kDownloadEmptyUrl) {
        return;
    }
    const auto text = platform::ReadWholeFile(listPath);
    if (!text) {
        return;
    }
    const std::vector<MapChecksum> server = ParseMapChecksums(*text);

    std::vector<std::string> outdated;
    // A local map absent from the server list is never outdated. A listed map is outdated when the
    // digests differ, and an unreadable file's empty digest differs from any non-empty checksum.
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const auto entry = std::find_if(server.begin(), server.end(), [&](const MapChecksum& c) {
            return c.name == maps[i].name;
        });
        if (entry != server.end() && entry->checksum != digests[i]) {
            outdated.push_back(maps[i].name);
        }
    }
    // A line survives when it contains any outdated name anywhere in it. With no outdated map,
    // every line is removed and nothing is fetched. Example: with only "a.map" outdated, a line
    // naming a.map stays and a line naming b.map goes.
    std::erase_if(lines, [&](const std::string& line) {
        return std::none_of(outdated.begin(), outdated.end(), [&](const std::string& name) {
            return line.find(name) != std::string::npos;
        });
    });
}

}  // namespace kaldra
