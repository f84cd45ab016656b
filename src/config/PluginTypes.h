#pragma once
// Records of the plugin catalogue and the version lists. Texts are GBK bytes
// as they came from the server.

#include <cstdint>
#include <string>
#include <vector>

namespace kaldra {

struct PluginInfo {
    std::string name;
    std::string size;
    std::string folder;
    std::string description;
    std::int32_t defaultSelected = 0;
};

struct VersionEntry {
    std::int32_t id = 0;
    std::int32_t version = 0;
    std::string folder;
};

using VersionList = std::vector<VersionEntry>;

}  // namespace kaldra
