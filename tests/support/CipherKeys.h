#pragma once
// The cipher keys the maker deploys, read from the fixture installation
// settings in tests/data, so that no key is written into code.

#include <string>
#include <string_view>

#include "config/InstallSettings.h"

namespace kaldra::test {

inline std::string FixtureInstallSetting(std::string_view key) {
    return install::ReadInstallSetting(KALDRA_TEST_DATA "/", key);
}

}  // namespace kaldra::test
