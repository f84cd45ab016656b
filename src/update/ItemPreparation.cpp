/*
 * Expands the update plan into download items. For each planned plugin it fetches the file list
 * from the server line's first address pattern, falling back to the second. It reads the list and
 * deletes it, runs the map check on the map plugin's lines, and appends one item per non-blank
 * line. PreparedItems carries state between calls: built keeps an already filled item list, and
 * listsMissing with missingList record the list that could not be had.
 */
#include "update/ItemPreparation.h"

#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "update/ListFormats.h"
#include "update/MapCheck.h"

namespace kaldra {
namespace {

DownloadResult FetchWithFallback(Fetcher& fetcher, const std::string& first,
                                 const std::string& second, const std::string& path) {
    // The second address is tried only when the first did not end in kDownloadDone. The second's
    // result is returned whatever it is.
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
    // When built is set, the items are kept. The lists are still fetched and map-checked, but
    // nothing is appended, so a repeated call does not duplicate items.
    if (!prepared.built) {
        prepared.items.clear();
    }
    // Set before the loop, so every early return leaves listsMissing true. It is cleared only
    // after all lists were read.
    prepared.listsMissing = true;
    prepared.missingList.reset();
    // Records the failing plugin and its list file as the missing list and returns 0 items,
    // leaving built as it was.
    const auto missing = [&](const VersionEntry& entry, ItemFailure cause) {
        FailedItem failure;
        failure.folder = entry.folder;
        failure.displayName = DisplayNameFor(inputs.catalogue, entry.folder);
        failure.file = entry.folder + ".txt";
        failure.cause = cause;
        prepared.missingList = std::move(failure);
        return 0;
    };
    for (const VersionEntry& entry : inputs.lists.updatePlan) {
        const auto folder = PluginFolderName(entry.folder);
        if (!folder) {
            // A folder name that would leave the program folder: treated as
            // a list that cannot be had.
            return missing(entry, ItemFailure::OutsideInterface);
        }
        // Each base address is the pattern filled with the plugin id, followed by the folder name.
        // The list file name is appended below it.
        const std::string firstBase = FillNumberPattern(patterns.first, entry.id) + entry.folder;
        const std::string secondBase = FillNumberPattern(patterns.second, entry.id) + entry.folder;
        const std::string listName = "/" + entry.folder + ".txt";
        const std::string listPath = inputs.programFolder + *folder + ".txt";
        // Cleared first, so an error read after a failed read belongs to this list and not to an
        // earlier file call.
        platform::ClearLastFileError();
        const DownloadResult fetched =
            FetchWithFallback(fetcher, firstBase + listName, secondBase + listName, listPath);
        // Success is judged by whether the list file can be read. The fetch result only supplies
        // the cause when it cannot.
        const auto text = platform::ReadWholeFile(listPath);
        if (!text) {
            return missing(entry, DownloadFailureOf(fetched, 0, platform::LastFileError()));
        }
        std::vector<std::string> lines = TextLines(*text);
        platform::DeleteFileAt(listPath);
        // Only the map plugin's lines go through CheckMapFiles, which gets the lines before any
        // item is built from them.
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
