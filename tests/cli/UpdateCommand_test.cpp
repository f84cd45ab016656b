// morvikcj update end to end: the built program against a site served by real
// nginx, as a player runs it; and the typed unknown-plugin answer in process.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliMain.h"
#include "cli/CliSiteFixture.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/CliRun.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

using test::PluginSite;
using test::SitePlugin;

using test::kMorvikcj;

// Deterministic bytes from a linear congruential step with a fixed seed, so the large archive is
// the same 400000 bytes in every run; each byte is the low 8 bits of x >> 16, that is bits 16 to
// 23 of the state.
std::string Random(std::size_t size) {
    std::string out(size, '\0');
    unsigned x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// Five archives in all: two in Small1, one in Large and two in Small2. Two names use backslashes,
// and one in Small2 starts with ..\Small1, so the tree from PluginSite::Expected also checks where
// such names end up.
std::vector<SitePlugin> Plugins() {
    return {
        {31, "Small1", 1, false, "小一", {{"s1.lua.zip", "s1"}, {"\\skin\\a.tga.zip", "tga"}}},
        {32, "Large", 4, false, "大", {{"big.dat.zip", Random(400000)}}},
        {33, "Small2", 1, false, "小二", {{"s2.lua.zip", "s2"}, {"..\\Small1\\hook.lua.zip", "h"}}},
    };
}

class UpdateCommandTest : public test::CliSiteTest {
protected:
    void SetUp() override { Serve(Plugins()); }

    int Update(const std::vector<std::string>& extra, std::string* output) {
        return test::RunProgram(UpdateArgv(extra), output);
    }
};

TEST_F(UpdateCommandTest, EmptyGameFolderToTheServersTreeThenNothingToUpdate) {
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    // Five is the archive count from Plugins(): 2 + 1 + 2.
    EXPECT_NE(out.find("已经更新成功5个文件！"), std::string::npos) << out;
    EXPECT_NE(out.find("说明"), std::string::npos) << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));

    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    EXPECT_NE(out.find("没有需要更新的文件。"), std::string::npos) << out;
}

TEST_F(UpdateCommandTest, RunKilledHalfWayFinishesOnTheNextRun) {
    // A slowed site keeps the 400000-byte download in progress long enough to kill the run
    // mid-file.
    m_site.SetSlow(true);
    test::ServerProcess run;
    ASSERT_TRUE(run.Start({kMorvikcj, "--program-folder", m_program.Path(), "update",
                           "--game-folder", m_game, "--keep"},
                          m_program / "killed-run.log"));
    // Killed once the large file is partly on disk; the guard only stops a
    // hang.
    const std::string partial = m_game + "/interface/Large/big.dat.down";
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 60000;
    // Polls every 10 ms until the .down file has bytes, for at most 60 seconds.
    while (platform::FileSize(partial).value_or(0) == 0 &&
           platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(10);
    }
    run.Kill();
    const auto left = platform::FileSize(partial);
    ASSERT_TRUE(left.has_value());
    EXPECT_GT(*left, 0u);
    // Only the partial .down file exists; the finished big.dat is not there yet.
    EXPECT_FALSE(platform::FileExists(m_game + "/interface/Large/big.dat"));

    m_site.SetSlow(false);
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
    // Status 206 in the access log shows the second run asked for a range, going on from the
    // partial file instead of starting over.
    EXPECT_NE(m_site.Nginx().AccessLog().find("big.dat.zip HTTP/1.1\" 206"), std::string::npos);
}

TEST_F(UpdateCommandTest, FailedItemGivesAFailingExitStatus) {
    auto plugins = Plugins();
    // Clears onFirst and onSecond on Small2's first archive, s2.lua.zip, in the published site.
    plugins[2].files[0].onFirst = false;
    plugins[2].files[0].onSecond = false;
    m_site.Publish(plugins);
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 1) << out;
    // Four of the five archives still install, and the failed item makes the exit status 1.
    EXPECT_NE(out.find("已经更新成功4个文件！"), std::string::npos) << out;
    // --isolate together with --keep exits 2.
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
    // Only the typed YES isolates: --keep, a lower-case yes and no answer at all each leave
    // Foreign where it is. Every run still names Foreign and exits 0.
    const Case cases[] = {
        {{"--keep"}, "", false},
        {{}, "yes\n", false},
        {{}, "", false},
        {{}, "YES\n", true},
    };
    for (const Case& c : cases) {
        // Written again each round, so Foreign is back in interface whatever the previous case
        // did.
        m_gameDir.WriteFile("game/interface/Foreign/f.lua", "foreign");
        std::vector<std::string> args = {"--program-folder", m_program.Path(), "update",
                                         "--game-folder", m_game};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        std::istringstream in(c.typed);
        std::ostringstream cliOut;
        std::ostringstream cliErr;
        // Runs in process with the istringstream as the typed input, so no terminal is needed.
        EXPECT_EQ(RunCli(args, cliOut, cliErr, in), 0) << cliErr.str();
        EXPECT_NE(cliOut.str().find("Foreign"), std::string::npos) << cliOut.str();
        EXPECT_EQ(platform::FileExists(m_game + "/interface/Foreign/f.lua"), !c.isolated)
            << c.typed;
        EXPECT_EQ(platform::FileExists(m_game + "/interface.obsoleted/Foreign/f.lua"), c.isolated)
            << c.typed;
    }
    // The isolation left verlist.ini in interface: nothing to install again.
    ASSERT_EQ(Update({"--isolate"}, &out), 0) << out;
    EXPECT_NE(out.find("没有需要更新的文件。"), std::string::npos) << out;
    EXPECT_TRUE(platform::FileExists(m_game + "/interface/verlist.ini"));
    EXPECT_FALSE(platform::FileExists(m_game + "/interface.obsoleted/verlist.ini"));
}

// Broken installation settings: the command names the file and what is
// missing instead of blaming the mirrors, and touches no game folder.
TEST_F(UpdateCommandTest, InstallSettingsProblemsAreNamed) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file
        const char* named;
    };
    // 1u << 20 is 1048576, so the file is 1048586 bytes: the section header followed by
    // semicolons.
    std::string big = "[Install]\r\n";
    big.resize((1u << 20) + 10, ';');
    const Case cases[] = {
        {"no file", nullptr, "is missing"},
        {"no section", "[Other]\r\nMirrorUrl1=http://127.0.0.1:1/\r\n", "no [Install] section"},
        {"no mirror key", "[Install]\r\nPluginListKey=k\r\n", "MirrorUrl1 and MirrorUrl2"},
        {"far too large", big.c_str(), "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = m_program / "InstallSet.ini";
        // Removes the settings written by the fixture or by the previous case; for the nullptr
        // case that removal is the fault.
        platform::DeleteFileAt(file);
        if (c.content != nullptr) {
            ASSERT_TRUE(platform::WriteFileAtomically(file, c.content));
        }
        const std::vector<std::vector<std::string>> commands = {
            {"update", "--game-folder", m_game},
            {"plan", "--game-folder", m_game},
            {"login", "--user", "x"},
        };
        // update, plan and login must each stop with status 1, name InstallSet.ini and the
        // particular problem, and never report that no mirror answered.
        for (const auto& command : commands) {
            SCOPED_TRACE(command[0]);
            std::vector<std::string> args = {"--program-folder", m_program.Path()};
            args.insert(args.end(), command.begin(), command.end());
            const test::CliRun run = test::RunCliInProcess(args);
            EXPECT_EQ(run.rc, 1);
            EXPECT_NE(run.err.find("InstallSet.ini"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("no mirror answered"), std::string::npos) << run.err;
        }
        // None of the commands leaves a file under m_gameDir or an interface folder.
        EXPECT_TRUE(test::FilesOf(m_gameDir.Path()).empty());
        EXPECT_FALSE(platform::PathExists(m_game + "/interface"));
    }
}

// A version list that downloads but cannot be deciphered is a failure with
// its cause, not "nothing to update", even on an empty game folder.
TEST_F(UpdateCommandTest, AnUndecipherableListFails) {
    const std::string file = m_program / "InstallSet.ini";
    const std::string good = platform::ReadWholeFile(file).value_or("");
    // Runs once with a wrong key and once with the PluginListKey line removed.
    for (const char* key : {"PluginListKey=wrong-key\r\n", ""}) {
        SCOPED_TRACE(key);
        std::string text = good;
        const std::size_t at = text.find("PluginListKey=");
        // Replaces the whole line, CRLF included: for PluginListKey=abc\r\n at position at, the
        // length is 14 + 3 + 2 = 19. find must locate the key in the fixture's settings; npos
        // there makes replace throw std::out_of_range.
        text.replace(at, text.find("\r\n", at) + 2 - at, key);
        ASSERT_TRUE(platform::WriteFileAtomically(file, text));
        std::string out;
        EXPECT_EQ(Update({"--keep"}, &out), 1) << out;
        EXPECT_NE(out.find("插件更新失败。"), std::string::npos) << out;
        EXPECT_NE(out.find("PluginListKey"), std::string::npos) << out;
        EXPECT_EQ(out.find("没有需要更新的文件。"), std::string::npos) << out;
        EXPECT_TRUE(Installed().empty());
    }
}

// PathText names a launcher in a folder that is gone: an error naming it,
// and no interface folder appears there.
TEST_F(UpdateCommandTest, ALauncherInAMissingFolderCreatesNothing) {
    const std::string missing = m_gameDir / "gone/game";
    const std::string gameSet = m_program / "GameSet.ini";
    // The run gets no --game-folder, so the folder comes from this launcher path in GameSet.ini.
    ASSERT_TRUE(platform::WriteFileAtomically(
        gameSet, "[Path]\r\nPathType=1\r\nPathText=" + missing + "/gameupdater.exe\r\n"));
    std::string out;
    EXPECT_EQ(test::RunProgram(
                  {kMorvikcj, "--program-folder", m_program.Path(), "update", "--keep"}, &out),
              1)
        << out;
    EXPECT_NE(out.find("游戏文件夹不存在"), std::string::npos) << out;
    EXPECT_NE(out.find(missing), std::string::npos) << out;
    EXPECT_FALSE(platform::PathExists(m_gameDir / "gone"));
}

// A second run on the same program folder or the same game folder while one
// is downloading says so with its own status and changes nothing; once the
// first has gone (even killed), the next run works.
TEST_F(UpdateCommandTest, OneUpdateAtATimePerFolder) {
    // A slowed site keeps the first run holding its folders while the other runs are tried.
    m_site.SetSlow(true);
    test::ServerProcess first;
    ASSERT_TRUE(first.Start({kMorvikcj, "--program-folder", m_program.Path(), "update",
                             "--game-folder", m_game, "--keep"},
                            m_program / "first-run.log"));
    const std::string partial = m_game + "/interface/Large/big.dat.down";
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 60000;
    while (platform::FileSize(partial).value_or(0) == 0 &&
           platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(10);
    }
    // Waits as in the killed-run test; the assert makes sure the first run really reached the
    // download.
    ASSERT_TRUE(platform::FileExists(partial));

    test::TempDir otherProgram;
    m_site.WriteInstallSettings(otherProgram.Path());
    const std::string otherGame = m_gameDir / "other";
    platform::CreateFolders(otherGame);
    struct Case {
        const char* what;
        std::string program;
        std::string game;
    };
    // Each case shares exactly one folder with the running update, so either shared folder alone
    // must be enough to refuse.
    const Case cases[] = {
        {"same game folder, another program folder", otherProgram.Path(), m_game},
        {"same program folder, another game folder", m_program.Path(), otherGame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // otherGame must stay untouched in both cases, even in the first, where the run does not
        // name it.
        const auto before = test::FilesOf(otherGame);
        const test::CliRun run = test::RunCliInProcess(
            {"--program-folder", c.program, "update", "--game-folder", c.game, "--keep"});
        // Status 3 and the message come before any mirror is tried.
        EXPECT_EQ(run.rc, 3) << run.out << run.err;
        EXPECT_NE(run.err.find("another update is running"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("no mirror"), std::string::npos);
        EXPECT_EQ(test::FilesOf(otherGame), before);
    }
    EXPECT_TRUE(first.Alive());
    // Killing the first run, rather than letting it finish, must still free both folders for the
    // next run.
    first.Kill();

    m_site.SetSlow(false);
    std::string out;
    EXPECT_EQ(Update({"--keep"}, &out), 0) << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
}

}  // namespace
}  // namespace kaldra::cli
