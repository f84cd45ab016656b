#pragma once
// The map package check: once maps are installed, only the map files whose
// local digest differs from the server's checksum list are fetched.

#include <string>
#include <string_view>
#include <vector>

#include "config/PluginTypes.h"
#include "config/RemoteSettings.h"
#include "update/Fetcher.h"

namespace kaldra {

inline constexpr std::string_view kMapPluginFolder = "MORVIK_Map";
inline constexpr std::string_view kMapChecksumFile = "KaldramapMd5.txt";

// gameFolder/interface/MORVIK_Map/maps
std::string MapsFolderOf(const std::string& gameFolder);

// The address of the server's checksum list: KALDRAMAP_FILES_MD5 filled with
// the id of the first server entry of the map plugin (0 when there is none).
std::string MapChecksumUrl(const RemoteSettings& remote, const VersionList& serverVersions);

// Narrows the map plugin's file list (GBK lines) to the lines that name an
// outdated local map, fetching the checksum list from checksumUrl into the
// program folder. Leaves the list whole when no map is installed or the
// checksum list cannot be had.
void CheckMapFiles(const std::string& checksumUrl, const std::string& programFolder,
                   Fetcher& fetcher, const std::string& mapsFolder,
                   std::vector<std::string>& lines);

}  // namespace kaldra
