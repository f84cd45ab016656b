#pragma once
// The publisher's manifest: a small UTF-8 INI file. Section [Publish] holds
// the deployment values; one section [Plugin FOLDER] per plugin, in the order
// of the version lists.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaldra::publish {

// The version list every partner's client reads (the client asks for it by
// this number); the other lists are per partner.
inline constexpr int kCommonList = 9;

struct PluginEntry {
    std::string folder;       // UTF-8
    std::string name;         // UTF-8; empty: a folder-only catalogue line
    std::string size;         // UTF-8; empty: worked out from the files
    std::string description;  // UTF-8
    int defaultSelected = 0;
    std::int32_t id = 0;
    std::int32_t version = 0;
    bool forced = false;
    int list = kCommonList;
};

struct Manifest {
    std::string folder;  // where the manifest lies; relative names start here
    std::string baseUrl;
    std::string mirrorBaseUrl;  // the second mirror; the base URL when empty
    std::vector<int> partners;
    int clientBuild = 3253;
    bool clientUpdateForced = false;
    std::string notesFile;
    std::string licenceFile;
    std::string updateProgram;
    std::string clientPackage;
    std::string scannerFolder;
    std::string listKey = "tolvanir";
    std::string savedPasswordKey = "VELMORAN";
    std::vector<PluginEntry> plugins;
};

// nullopt and a reason naming the line when the file cannot be used.
std::optional<Manifest> LoadManifest(const std::string& path, std::string& error);

}  // namespace kaldra::publish
