#pragma once
// The plugin catalogue, the server version lists and the update plan built
// from them and the local verlist.ini. Callers run FetchServerVersions,
// SelectEntries and BuildUpdatePlan in this order.

#include <string>
#include <string_view>

#include "update/ClientState.h"
#include "update/Fetcher.h"

namespace kaldra {

// Files in the program folder.
inline constexpr std::string_view kCatalogueFile = "plugInfo.txt";
inline constexpr std::string_view kListCipherFile = "encryption.txt";
inline constexpr std::string_view kListPlainFile = "temporary.dat";

// lastListResult of a list that downloaded but could not be deciphered (no
// key, a wrong key, a temp file that cannot be written).
inline constexpr int kListNotDeciphered = -2;

// Downloads the catalogue to ProgramFolder + "plugInfo.txt" and appends its
// records to pluginCatalogue. A failed download goes on with the copy on
// disk. 1 when a catalogue was read, 0 for an empty url or no file.
int FetchCatalogue(ClientState& state, Fetcher& fetcher, const std::string& url);

// Fetches and deciphers both server lists (VERSION_URL with 9, then with the
// partner number) into serverVersions and forcedEntries, sets lastListResult,
// lastListError and knownFolders. A list that was not fetched and deciphered
// this time adds nothing and counts as failed. Returns the number of entries.
int FetchServerVersions(ClientState& state, Fetcher& fetcher);

// Fills selectedEntries from serverVersions by the user's "UpdatePlug" choice
// or else the catalogue's default. Always 1.
int SelectEntries(ClientState& state);

// Fills updatePlan. 1 when the run goes on to its download items (always on a
// first installation, that is without verlist.ini), 0 when nothing needs
// updating.
int BuildUpdatePlan(ClientState& state, const std::string& gameFolder);

// The plain text of a list deciphered with the wrong key is noise: control
// bytes before the zero padding, or not blank yet without a single entry.
bool LooksDeciphered(std::string_view plain);

}  // namespace kaldra
