#pragma once
// What an update left in a game folder: interface's files by relative name
// and content, without the version record.

#include <map>
#include <string>

#include "update/PluginSiteKit.h"

namespace kaldra::test {

inline std::map<std::string, std::string> InstalledFiles(const std::string& gameFolder) {
    auto files = FilesOf(gameFolder + "/interface");
    files.erase("verlist.ini");
    return files;
}

}  // namespace kaldra::test
