#pragma once
// The plugin catalogue, the server version lists and the update plan built
// from them and the local verlist.ini. Callers run FetchServerVersions,
// SelectEntries and BuildUpdatePlan in this order.

#include <string>
#include <string_view>
#include <vector>

#include "config/PluginHolds.h"
#include "config/PluginTypes.h"
#include "config/RemoteSettings.h"
#include "update/Fetcher.h"
#include "update/MainFormLists.h"

namespace kaldra {

// Files in the program folder.
inline constexpr std::string_view kCatalogueFile = "plugInfo.txt";
inline constexpr std::string_view kListCipherFile = "encryption.txt";
inline constexpr std::string_view kListPlainFile = "temporary.dat";

// Downloads the catalogue to programFolder + "plugInfo.txt" and appends its
// records to catalogue. A failed download goes on with the copy on disk.
// True when a catalogue was read; false for an empty url or no file.
bool FetchCatalogue(const std::string& programFolder, Fetcher& fetcher, const std::string& url,
                    std::vector<PluginInfo>& catalogue);

// Fetches both server lists (VERSION_URL with 9, then with the partner
// number) into the program folder and deciphers them with listKey into
// serverVersions and forcedEntries; sets lastListResult, lastListError and
// knownFolders. A list that was not fetched and deciphered this time adds
// nothing and counts as failed. Returns the number of entries.
int FetchServerVersions(const std::string& programFolder, const RemoteSettings& remote,
                        const std::string& listKey, Fetcher& fetcher, MainFormLists& lists);

// Fills selectedEntries from serverVersions by the user's "UpdatePlug" choice
// in the program folder's GameSet.ini, or else the catalogue's default.
void SelectEntries(const std::string& programFolder, const std::vector<PluginInfo>& catalogue,
                   MainFormLists& lists);

// What BuildUpdatePlan found, with the numbers the main form has always used.
enum class UpdatePlanResult : int {
    NothingToUpdate = 0,
    // The run goes on to its download items: always on a first installation
    // (no verlist.ini), else when the plan is not empty.
    Update = 1,
};

// Fills updatePlan from the lists and gameFolder's verlist.ini.
UpdatePlanResult BuildUpdatePlan(MainFormLists& lists, const std::string& gameFolder);
// The same, leaving out held plugins once verlist.ini exists. A forced entry
// is never held: for those the server decides.
UpdatePlanResult BuildUpdatePlan(MainFormLists& lists, const std::string& gameFolder,
                                 const std::vector<settings::PluginHold>& holds);

// The plain text of a list deciphered with the wrong key is noise: control
// bytes before the zero padding, or not blank yet without a single entry.
bool LooksDeciphered(std::string_view plain);

}  // namespace kaldra
