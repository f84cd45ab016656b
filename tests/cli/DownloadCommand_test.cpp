// `morvikcj download` as a script sees it: output, exit status, files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

const std::string kCli = std::string(KALDRA_BINARY_DIR) + "/morvikcj";

// The cases run in order against one target: already current relies on the fresh download before
// it, and forced fetches the same file again.
TEST(DownloadCommand, ResultsAndExitStatus) {
    test::TempDir dir;
    const std::string body(70000, 'm');
    dir.WriteFile("www/p/a.zip", body);
    // No pause per piece, so the black-box runs stay short.
    dir.WriteFile("prog/InstallSet.ini", "[Install]\r\nDownloadPieceDelayMs=0\r\n");
    test::NginxServer nginx(dir / "www");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    const std::string target = dir / "a.zip";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    };
    // Each finished run prints one result line; failures end with status 1, and a missing target
    // path ends with 2 and no output.
    const std::vector<Case> cases = {
        {"fresh", {nginx.Url("/p/a.zip"), target}, 0, "result 0\n"},
        {"already current", {nginx.Url("/p/a.zip"), target}, 0, "result 1\n"},
        {"forced", {"--force", nginx.Url("/p/a.zip"), target}, 0, "result 0\n"},
        {"not found", {nginx.Url("/p/none.zip"), dir / "none.zip"}, 1, "result 6\n"},
        {"empty URL", {"", target}, 1, "result 3\n"},
        {"bare host", {"justahost", target}, 1, "result 4\n"},
        {"missing path", {nginx.Url("/p/a.zip")}, 2, ""},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::vector<std::string> argv = {kCli, "--program-folder", dir / "prog", "download"};
        argv.insert(argv.end(), tc.args.begin(), tc.args.end());
        std::string output;
        EXPECT_EQ(test::RunProgram(argv, &output), tc.exitCode);
        EXPECT_EQ(output, tc.output);
        // After every case, failing ones included, the target holds exactly the served 70000
        // bytes.
        EXPECT_EQ(platform::ReadWholeFile(target), body);
    }
    // A missing file leaves neither the target nor its .down file behind.
    EXPECT_FALSE(platform::PathExists(dir / "none.zip"));
    EXPECT_FALSE(platform::PathExists(dir / "none.zip.down"));
}

}  // namespace
}  // namespace kaldra
