#include "update/ItemPreparation.h"

#include "platform/FileSystem.h"
#include "update/ListFormats.h"
#include "update/MapCheck.h"

namespace kaldra {
namespace {

DownloadResult FetchWithFallback(Fetcher& fetcher, const std::string& first,
                                 const std::string& second, const std::string& path) {
    const DownloadResult result = fetcher.Fetch(first, path, false);
    return result == kDownloadDone ? result : fetcher.Fetch(second, path, false);
}

}  // namespace

AddressPatterns PatternsForServer(const RemoteSettings& remote, int server) {
    if (server == 0) {
        return {remote.Get(remote::kDownloadUrl2), remote.Get(remote::kDownloadUrl2_1)};
    }
    if (server == 1) {
        return {remote.Get(remote::kDownloadUrl3), remote.Get(remote::kDownloadUrl3_1)};
    }
    return {};
}

int PrepareDownloadItems(const RunInputs& inputs, Fetcher& fetcher, PreparedItems& prepared) {
    const AddressPatterns patterns = PatternsForServer(inputs.remote, inputs.settings.serverLine);
    if (!prepared.built) {
        prepared.items.clear();
    }
    prepared.listsMissing = true;
    for (const VersionEntry& entry : inputs.lists.updatePlan) {
        const auto folder = PluginFolderName(entry.folder);
        if (!folder) {
            // A folder name that would leave the program folder: treated as
            // a list that cannot be had.
            return 0;
        }
        const std::string firstBase = FillNumberPattern(patterns.first, entry.id) + entry.folder;
        const std::string secondBase = FillNumberPattern(patterns.second, entry.id) + entry.folder;
        const std::string listName = "/" + entry.folder + ".txt";
        const std::string listPath = inputs.programFolder + *folder + ".txt";
        FetchWithFallback(fetcher, firstBase + listName, secondBase + listName, listPath);
        const auto text = platform::ReadWholeFile(listPath);
        if (!text) {
            return 0;
        }
        std::vector<std::string> lines = TextLines(*text);
        platform::DeleteFileAt(listPath);
        if (entry.folder == kMapPluginFolder) {
            CheckMapFiles(MapChecksumUrl(inputs.remote, inputs.lists.serverVersions),
                          inputs.programFolder, fetcher, MapsFolderOf(inputs.gameFolder), lines);
        }
        const std::string displayName = DisplayNameFor(inputs.catalogue, entry.folder);
        if (!prepared.built) {
            for (std::string& line : lines) {
                if (line.empty()) {
                    continue;  // a blank line names no file
                }
                prepared.items.push_back(
                    {std::move(line), entry.folder, displayName, entry.id, entry.version});
            }
        }
    }
    prepared.built = true;
    prepared.listsMissing = false;
    return static_cast<int>(prepared.items.size());
}

}  // namespace kaldra
