/*
 * Tests CheckMapFiles, which narrows a map plugin's file list to the maps whose local MD5 differs
 * from a checksum list fetched over HTTP. The list comes from a real nginx serving a temporary
 * folder, at an address MapChecksumUrl builds from the KALDRAMAP_FILES_MD5 pattern and the
 * server's versions. List entries are matched by bare file name, so "c.map" stands for the local
 * sub/c.map and keeps the line "maps\\sub\\c.map". The list is left exactly as given when the maps
 * folder is empty or absent, no checksum list is served, or the address is empty.
 */
#include "update/MapCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/FileSystem.h"
#include "support/Md5.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "update/NetFetcher.h"

namespace kaldra {
namespace {

// The unsigned char parameter keeps std::toupper defined for bytes above 127.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The map plugin's file list as the server has it (backslash names).
const std::vector<std::string> kPluginLines = {
    "maps\\a.map", "maps\\b.map", "maps\\sub\\c.map", "maps\\d.map", "MORVIK_Map.lua", "readme.txt",
};

struct MapCase {
    const char* name;
    // Paths are relative to the maps folder and use "/", unlike the plugin's backslash lines.
    std::vector<std::pair<std::string, std::string>> localMaps;  // relative path, content
    std::optional<std::string> checksumList;                     // nullopt: not served
    // When true, the address slot is left unset and no list is served.
    bool emptyPattern;
    std::vector<std::string> wantLines;
};

TEST(MapCheck, KeepsOnlyLinesOfOutdatedMaps) {
    const std::vector<std::pair<std::string, std::string>> three = {
        {"a.map", "alpha"}, {"b.map", "bravo"}, {"sub/c.map", "charlie"}};
    const std::string good = "a.map=" + Md5Hex("alpha") + "\r\nb.map=" + Md5Hex("bravo") +
                             "\r\nc.map=" + Md5Hex("charlie") + "\r\n";
    // Worked example: in the first case only b.map's server digest comes from different content,
    // so of the six plugin lines only "maps\\b.map" stays. The .lua and .txt lines are dropped
    // whenever the check runs. "maps\\d.map" is dropped because the player has no d.map.
    const MapCase cases[] = {
        {"one of three differs",
         three,
         "a.map=" + Md5Hex("alpha") + "\r\nb.map=" + Md5Hex("bravo, new") +
             "\r\nc.map=" + Md5Hex("charlie") + "\r\n",
         false,
         {"maps\\b.map"}},
        {"all current: nothing to fetch", three, good, false, {}},
        {"empty line in the list is harmless",
         three,
         "a.map=" + Md5Hex("old") + "\n\nc.map=" + Md5Hex("charlie") + "\n",
         false,
         {"maps\\a.map"}},
        // A map the server lists but the player lacks is not fetched.
        {"server-only map is not fetched",
         three,
         good + "d.map=" + Md5Hex("delta") + "\r\n",
         false,
         {}},
        {"local map the server does not list is not fetched",
         three,
         "a.map=" + Md5Hex("alpha") + "\r\n",
         false,
         {}},
        {"upper-case digests make every listed map outdated",
         three,
         "a.map=" + Upper(Md5Hex("alpha")) + "\r\nb.map=" + Upper(Md5Hex("bravo")) +
             "\r\nc.map=" + Upper(Md5Hex("charlie")) + "\r\n",
         false,
         {"maps\\a.map", "maps\\b.map", "maps\\sub\\c.map"}},
        {"first server entry decides",
         three,
         "c.map=" + Md5Hex("other") + "\nc.map=" + Md5Hex("charlie") + "\n",
         false,
         {"maps\\sub\\c.map"}},
        {"empty maps folder: list untouched", {}, good, false, kPluginLines},
        {"missing checksum list: list untouched", three, std::nullopt, false, kPluginLines},
        {"empty address: list untouched", three, good, true, kPluginLines},
    };
    test::TempDir site;
    // One server serves every case, so each case resets md5/42.txt itself.
    test::NginxServer nginx(site.Path());
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir program;
        program.WriteFile("InstallSet.ini", "[Install]\r\nDownloadPieceDelayMs=0\r\n");
        test::TempDir game;
        const std::string maps = MapsFolderOf(game.Path());
        ASSERT_TRUE(platform::CreateFolders(maps));
        for (const auto& [relative, content] : c.localMaps) {
            game.WriteFile("interface/MORVIK_Map/maps/" + relative, content);
        }
        // The list is published under the map plugin's id only.
        platform::DeleteFileAt(site / "md5/42.txt");
        if (c.checksumList) {
            site.WriteFile("md5/42.txt", *c.checksumList);
        }
        const VersionList serverVersions = {
            {7, 1, "Other"}, {42, 3, "MORVIK_Map"}, {43, 3, "MORVIK_Map"}};
        RemoteSettings remote;
        if (c.emptyPattern) {
            // An empty address stops the check even with a list left on disk.
            program.WriteFile("KaldramapMd5.txt", good);
        } else {
            remote.slots["KALDRAMAP_FILES_MD5"] = nginx.Url("/md5/%d.txt");
        }
        // CheckMapFiles edits this copy in place.
        std::vector<std::string> lines = kPluginLines;
        NetFetcher fetcher(program.Path());
        CheckMapFiles(MapChecksumUrl(remote, serverVersions), program.Path(), fetcher, maps, lines);
        EXPECT_EQ(lines, c.wantLines);
    }
}

TEST(MapCheck, MissingMapsFolderLeavesListAlone) {
    test::TempDir game;
    RemoteSettings remote;
    remote.slots["KALDRAMAP_FILES_MD5"] = "http://127.0.0.1:1/%d.txt";
    std::vector<std::string> lines = kPluginLines;
    NetFetcher fetcher(game.Path());
    // The folder under "nowhere" is never created and the versions list is empty.
    CheckMapFiles(MapChecksumUrl(remote, {}), game.Path(), fetcher, MapsFolderOf(game / "nowhere"),
                  lines);
    EXPECT_EQ(lines, kPluginLines);
}

}  // namespace
}  // namespace kaldra
