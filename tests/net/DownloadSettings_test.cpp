#include "net/DownloadSettings.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kaldra {
namespace {

TEST(DownloadSettings, PieceDelayFromTheInstallationSettings) {
    struct Case {
        const char* file;  // nullptr: no InstallSet.ini
        std::uint32_t expected;
    };
    const Case cases[] = {
        {nullptr, 10},
        {"[Install]\r\n", 10},
        {"[Install]\r\nDownloadPieceDelayMs=0\r\n", 0},
        {"[Install]\r\nDownloadPieceDelayMs=25\r\n", 25},
        {"[Install]\r\nDownloadPieceDelayMs=-3\r\n", 10},
        {"[Other]\r\nDownloadPieceDelayMs=0\r\n", 10},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.file ? tc.file : "(none)");
        test::TempDir dir;
        if (tc.file != nullptr) {
            dir.WriteFile("InstallSet.ini", tc.file);
        }
        EXPECT_EQ(DownloadPieceDelayMs(dir.Path()), tc.expected);
    }
}

}  // namespace
}  // namespace kaldra
