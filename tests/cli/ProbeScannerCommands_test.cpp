#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "cli/CliMain.h"
#include "platform/FileSystem.h"
#include "support/CliRun.h"
#include "support/TempDir.h"

namespace kaldra::test {
namespace {

// Passes the temp folder's path as the program folder.
CliRun RunMorvikcj(const TempDir& program, std::vector<std::string> args) {
    return test::RunMorvikcj(program.Path(), std::move(args));
}

TEST(ProbeCommand, ProbesOneAddressOrTheInstallation) {
    TempDir program;
    const auto bad = RunMorvikcj(program, {"probe", "--version"});
    EXPECT_EQ(bad.rc, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("dotted IPv4"), std::string::npos) << bad.err;

    const auto loopback = RunMorvikcj(program, {"probe", "127.0.0.1"});
    ASSERT_EQ(loopback.rc, 0) << loopback.err;
    // A sandbox may refuse ICMP and leave the text empty.
    EXPECT_TRUE(
        std::regex_match(loopback.out, std::regex("([0-9]+ms|[0-9]+ \\([0-9]+% loss\\),)?\n")))
        << loopback.out;

    // No probe addresses installed: both texts stay empty.
    const auto none = RunMorvikcj(program, {"probe"});
    EXPECT_EQ(none.rc, 0);
    EXPECT_EQ(none.out, "telecom \nnetcom \n");
}

TEST(ScannerCommand, CallsTheInstalledScanner) {
    TempDir program;
    const auto missing = RunMorvikcj(program, {"scanner"});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.err.find("not installed"), std::string::npos) << missing.err;

    ASSERT_TRUE(platform::CopyFileTo(KALDRA_SCANNER_STANDIN, program / "bkgameembed.dll"));
    program.WriteFile("beikescan-morvik.exe", "MZ placeholder");
    program.WriteFile("GameSet.ini", "[BKSafe]\r\nAutoUpload=0\r\n");
    EXPECT_EQ(RunMorvikcj(program, {"scanner"}).rc, 0);
    EXPECT_EQ(RunMorvikcj(program, {"scanner", "--startup"}).rc, 0);
    // --startup swaps FullScan for MiniScan; each run loads and unloads the library once.
    EXPECT_EQ(program.ReadFile("calls.log"),
              "load\nBackgroundUpdate 100\nFullScan 100\nunload\n"
              "load\nBackgroundUpdate 100\nMiniScan 100\nunload\n");

    const auto fetch = RunMorvikcj(program, {"scanner", "--fetch"});
    EXPECT_EQ(fetch.rc, 1);
    EXPECT_EQ(fetch.out, "no package address in the installation settings\n");
    // Combining --fetch with --startup exits 2, not the missing-address status 1.
    EXPECT_EQ(RunMorvikcj(program, {"scanner", "--fetch", "--startup"}).rc, 2);
}

}  // namespace
}  // namespace kaldra::test
