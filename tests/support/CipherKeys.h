#pragma once
// The cipher keys the maker deploys, read from the fixture installation
// settings in tests/data, so that no key is written into code.

#include <fstream>
#include <string>

#include "config/InstallSettings.h"

namespace kaldra::test {

inline std::string FixtureInstallSetting(std::string_view key) {
    std::string value = install::ReadInstallSetting(KALDRA_TEST_DATA "/", key);
    if (value.empty()) {  // TEMPORARY until the settings engine is merged
        std::ifstream in(KALDRA_TEST_DATA "/InstallSet.ini");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(std::string(key) + "=", 0) == 0) {
                value = line.substr(key.size() + 1);
            }
        }
    }
    return value;
}

}  // namespace kaldra::test
