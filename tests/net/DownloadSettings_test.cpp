/*
 * Checks how download settings are read from InstallSet.ini in an installation folder: the piece
 * delay, and the limits on slow transfers, resumes and file size. Each case writes its own file
 * into a fresh temporary folder, so no case can see another's settings.
 */
#include "net/DownloadSettings.h"

#include <gtest/gtest.h>

#include "net/CHttpDownloader.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// A missing file, a missing key, the key under another section, or a negative value all give the
// default 10; 0 and 25 are kept as written.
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
        // DownloadPieceDelayMs takes the folder, not the path of the file.
        EXPECT_EQ(DownloadPieceDelayMs(dir.Path()), tc.expected);
    }
}

TEST(DownloadSettings, LimitsFromTheInstallationSettings) {
    // A default-constructed DownloadLimits: 1024 bytes per second over 60000 ms, 100 resumes, 1
    // GiB.
    const DownloadLimits defaults;
    EXPECT_EQ(defaults.lowSpeedBytesPerSecond, 1024u);
    EXPECT_EQ(defaults.lowSpeedWindowMs, 60000u);
    EXPECT_EQ(defaults.maxResumes, 100u);
    EXPECT_EQ(defaults.maxFileBytes, 1ULL << 30);
    struct Case {
        const char* lines;
        std::uint32_t bytes;
        std::uint32_t windowMs;
        std::uint32_t resumes;
        std::uint64_t maxFile;
    };
    // Seconds become milliseconds (5 gives 5000) and 999999 seconds caps at 86400000 ms, one day;
    // 0 resumes is kept but -1 gives 100; megabytes shift left by 20 (8 gives 8388608 bytes), and
    // 0 falls back to 1 GiB.
    const Case cases[] = {
        {"", 1024, 60000, 100, 1ULL << 30},
        {"DownloadLowSpeedBytes=0\r\nDownloadLowSpeedSeconds=0\r\n", 0, 0, 100, 1ULL << 30},
        {"DownloadLowSpeedBytes=100\r\nDownloadLowSpeedSeconds=5\r\n", 100, 5000, 100, 1ULL << 30},
        {"DownloadLowSpeedSeconds=999999\r\n", 1024, 86400000, 100, 1ULL << 30},
        {"DownloadMaxResumes=0\r\nDownloadMaxFileMegabytes=8\r\n", 1024, 60000, 0, 8ULL << 20},
        {"DownloadMaxResumes=-1\r\nDownloadMaxFileMegabytes=0\r\n", 1024, 60000, 100, 1ULL << 30},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.lines);
        test::TempDir dir;
        // Every case starts with the [Install] header, so the empty case is a section without
        // keys.
        dir.WriteFile("InstallSet.ini", std::string("[Install]\r\n") + tc.lines);
        const DownloadLimits limits = ReadDownloadLimits(dir.Path());
        EXPECT_EQ(limits.lowSpeedBytesPerSecond, tc.bytes);
        EXPECT_EQ(limits.lowSpeedWindowMs, tc.windowMs);
        EXPECT_EQ(limits.maxResumes, tc.resumes);
        EXPECT_EQ(limits.maxFileBytes, tc.maxFile);
    }
}

}  // namespace
}  // namespace kaldra
