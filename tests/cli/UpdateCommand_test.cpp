// morvikcj update end to end: the built program against a site served by real
// nginx, as a player runs it; and the typed unknown-plugin answer in process.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliMain.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

using test::PluginSite;
using test::SitePlugin;

const std::string kMorvikcj = KALDRA_BINARY_DIR "/morvikcj";

std::string Random(std::size_t size) {
    std::string out(size, '\0');
    unsigned x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

std::vector<SitePlugin> Plugins() {
    return {
        {31, "Small1", 1, false, "小一", {{"s1.lua.zip", "s1"}, {"\\skin\\a.tga.zip", "tga"}}},
        {32, "Large", 4, false, "大", {{"big.dat.zip", Random(400000)}}},
        {33, "Small2", 1, false, "小二", {{"s2.lua.zip", "s2"}, {"..\\Small1\\hook.lua.zip", "h"}}},
    };
}

class UpdateCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_site.Publish(Plugins(), "说明");
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
    }

    int Update(const std::vector<std::string>& extra, std::string* output) {
        std::vector<std::string> argv = {kMorvikcj, "--program-folder", m_program.Path(),
                                         "update",  "--game-folder",    m_game};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return test::RunProgram(argv, output);
    }

    std::map<std::string, std::string> Installed() const {
        auto files = test::FilesOf(m_game + "/interface");
        files.erase("verlist.ini");
        return files;
    }

    PluginSite m_site;
    test::TempDir m_program;
    test::TempDir m_gameDir;
    std::string m_game;
};

TEST_F(UpdateCommandTest, EmptyGameFolderToTheServersTreeThenNothingToUpdate) {
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    EXPECT_NE(out.find("已经更新成功5个文件！"), std::string::npos) << out;
    EXPECT_NE(out.find("说明"), std::string::npos) << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));

    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    EXPECT_NE(out.find("没有需要更新的文件。"), std::string::npos) << out;
}

TEST_F(UpdateCommandTest, RunKilledHalfWayFinishesOnTheNextRun) {
    m_site.SetSlow(true);
    test::ServerProcess run;
    ASSERT_TRUE(run.Start({kMorvikcj, "--program-folder", m_program.Path(), "update",
                           "--game-folder", m_game, "--keep"},
                          m_program / "killed-run.log"));
    // Killed once the large file is partly on disk; the guard only stops a
    // hang.
    const std::string partial = m_game + "/interface/Large/big.dat.down";
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 60000;
    while (platform::FileSize(partial).value_or(0) == 0 &&
           platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(10);
    }
    run.Kill();
    const auto left = platform::FileSize(partial);
    ASSERT_TRUE(left.has_value());
    EXPECT_GT(*left, 0u);
    EXPECT_FALSE(platform::FileExists(m_game + "/interface/Large/big.dat"));

    m_site.SetSlow(false);
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
    EXPECT_NE(m_site.Nginx().AccessLog().find("big.dat.zip HTTP/1.1\" 206"), std::string::npos);
}

TEST_F(UpdateCommandTest, FailedItemGivesAFailingExitStatus) {
    auto plugins = Plugins();
    plugins[2].files[0].onFirst = false;
    plugins[2].files[0].onSecond = false;
    m_site.Publish(plugins);
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 1) << out;
    EXPECT_NE(out.find("已经更新成功4个文件！"), std::string::npos) << out;
    EXPECT_EQ(Update({"--isolate", "--keep"}, &out), 2);
}

TEST_F(UpdateCommandTest, UnknownPluginsByFlagOrTypedAnswer) {
    std::string out;
    ASSERT_EQ(Update({"--keep"}, &out), 0) << out;
    struct Case {
        std::vector<std::string> flags;
        std::string typed;
        bool isolated;
    };
    const Case cases[] = {
        {{"--keep"}, "", false},
        {{}, "yes\n", false},
        {{}, "", false},
        {{}, "YES\n", true},
    };
    for (const Case& c : cases) {
        m_gameDir.WriteFile("game/interface/Foreign/f.lua", "foreign");
        std::vector<std::string> args = {"--program-folder", m_program.Path(), "update",
                                         "--game-folder", m_game};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::istringstream in(c.typed);
        std::ostringstream cliOut;
        std::ostringstream cliErr;
        EXPECT_EQ(RunCli(args, cliOut, cliErr, in), 0) << cliErr.str();
        EXPECT_NE(cliOut.str().find("Foreign"), std::string::npos) << cliOut.str();
        EXPECT_EQ(platform::FileExists(m_game + "/interface/Foreign/f.lua"), !c.isolated)
            << c.typed;
        EXPECT_EQ(platform::FileExists(m_game + "/interface.obsoleted/Foreign/f.lua"), c.isolated)
            << c.typed;
    }
    // The isolation took verlist.ini along: the next run installs afresh.
    ASSERT_EQ(Update({"--isolate"}, &out), 0) << out;
    EXPECT_NE(out.find("已经更新成功5个文件！"), std::string::npos) << out;
}

}  // namespace
}  // namespace kaldra::cli
