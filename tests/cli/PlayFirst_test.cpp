// morvikcj update while the game runs: a stand-in game (a real program
// copied into the game folder) runs around the built program, which talks to
// a site served by real nginx.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/CliSiteFixture.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

using test::PluginSite;
using test::SitePlugin;

using test::kMorvikcj;

// Two plugins with three archive files in all, one for Frames and two for Bags; the Chinese names
// are the texts the output lines are checked for.
std::vector<SitePlugin> Plugins() {
    return {
        {41, "Frames", 1, false, "框体", {{"f.lua.zip", "frames"}}},
        {42, "Bags", 2, false, "背包", {{"b.lua.zip", "bags"}, {"b.xml.zip", "<ui/>"}}},
    };
}

// Polls until the condition holds; the guard only keeps a broken run from
// hanging the test.
template <typename Condition>
bool Eventually(Condition condition) {
    // Checks every 20 ms for up to 60 seconds, then once more after the deadline, so a condition
    // that turns true during the last sleep still passes.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class PlayFirstTest : public test::CliSiteTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Serve(Plugins()));
        ASSERT_TRUE(platform::CreateFolders(m_game + "/bin"));
        const auto sleep = platform::FindInPath("sleep");
        ASSERT_TRUE(sleep);
        m_standIn = m_game + "/bin/KaldraGame";
        ASSERT_EQ(test::RunProgram({"cp", *sleep, m_standIn}), 0);
    }

    // Every run starts from the fixture's update command line with --keep, and the test's flags go
    // after it; for example Argv({"--now"}) gives the UpdateArgv({"--keep"}) words followed by
    // --now.
    std::vector<std::string> Argv(const std::vector<std::string>& extra) const {
        std::vector<std::string> argv = UpdateArgv({"--keep"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    void StartGame() {
        // The argument 1000 keeps sleep alive for 1000 seconds, far longer than any test; its
        // output goes to game.log in m_gameDir.
        ASSERT_TRUE(m_standInProcess.Start({m_standIn, "1000"}, m_gameDir / "game.log"));
        // Until the stand-in runs its own program, not the test's fork.
        ASSERT_TRUE(Eventually([&] {
            return platform::RunAndCapture(
                       {"readlink", "/proc/" + std::to_string(m_standInProcess.Pid()) + "/exe"},
                       10000)
                       .output.find("KaldraGame") != std::string::npos;
        }));
    }

    std::string m_standIn;
    test::ServerProcess m_standInProcess;
};

// Without --now or --wait, a running game makes the run stop with status 4 and point the player at
// --wait. It leaves every file under m_gameDir as it was and creates no interface folder.
TEST_F(PlayFirstTest, RefusesWithStatusFourAndChangesNothing) {
    StartGame();
    const auto before = test::FilesOf(m_gameDir.Path());
    const auto run = platform::RunAndCapture(Argv({}), 120000, true);
    const std::string& out = run.output;
    EXPECT_EQ(run.exitCode, 4) << out;
    EXPECT_NE(out.find("the game is running"), std::string::npos) << out;
    EXPECT_NE(out.find("--wait"), std::string::npos) << out;
    EXPECT_EQ(test::FilesOf(m_gameDir.Path()), before);
    EXPECT_FALSE(platform::PathExists(m_game + "/interface"));
}

TEST_F(PlayFirstTest, NowUpdatesWhileItRunsWithALinePerFinishedFile) {
    StartGame();
    std::string out;
    EXPECT_EQ(test::RunProgram(Argv({"--now"}), &out), 0) << out;
    // The installed files must match the published tree even though the game process is alive the
    // whole time.
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
    // Not a terminal: no bar redrawn in place, one line per finished file.
    EXPECT_EQ(out.find("\r["), std::string::npos) << out;
    EXPECT_NE(out.find("已更新：框体\n"), std::string::npos) << out;
    EXPECT_NE(out.find("已更新：背包\n"), std::string::npos) << out;
}

// --wait must hold off while the game runs and install once it ends, so the update runs in the
// background and its log is polled.
TEST_F(PlayFirstTest, WaitFinishesAfterTheGameHasEnded) {
    StartGame();
    const std::string log = m_gameDir / "update.log";
    test::ServerProcess update;
    ASSERT_TRUE(update.Start(Argv({"--wait"}), log));
    // The run counts as waiting only once this notice is in its log; checking Alive before that
    // could pass simply because the run had not got far yet.
    ASSERT_TRUE(Eventually([&] {
        return m_gameDir.ReadFile("update.log").find("游戏正在运行，插件将在游戏退出后更新。") !=
               std::string::npos;
    })) << m_gameDir.ReadFile("update.log");
    // Still waiting, nothing installed while the game runs.
    EXPECT_TRUE(update.Alive());
    EXPECT_FALSE(platform::PathExists(m_game + "/interface/Frames"));

    m_standInProcess.Stop();
    ASSERT_TRUE(Eventually([&] { return !update.Alive(); })) << m_gameDir.ReadFile("update.log");
    // Three matches the three archives: one from Frames and two from Bags.
    EXPECT_NE(m_gameDir.ReadFile("update.log").find("已经更新成功3个文件！"), std::string::npos)
        << m_gameDir.ReadFile("update.log");
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
}

// Conflicting or malformed flags exit with status 2 before anything is installed; --max-rate 0 is
// accepted, and the run installs the full tree since no game is started here.
TEST_F(PlayFirstTest, WithoutTheGameItUpdatesAndBadFlagsAreRefused) {
    std::string out;
    EXPECT_EQ(test::RunProgram(Argv({"--wait", "--now"}), &out), 2) << out;
    const auto badRate = platform::RunAndCapture(Argv({"--max-rate", "fast"}), 120000, true);
    EXPECT_EQ(badRate.exitCode, 2) << badRate.output;
    EXPECT_NE(badRate.output.find("--max-rate takes a whole number"), std::string::npos)
        << badRate.output;
    EXPECT_FALSE(platform::PathExists(m_game + "/interface"));
    EXPECT_EQ(test::RunProgram(Argv({"--max-rate", "0"}), &out), 0) << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
}

}  // namespace
}  // namespace kaldra::cli
