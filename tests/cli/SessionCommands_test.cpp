// morvikcj rollback, sessions, hold, unhold and restore against a site served
// by real nginx and a real game folder, as a player types them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/CliRun.h"
#include "support/TempDir.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

using test::PluginSite;
using test::SitePlugin;

// Both of Bag's files hold "bag v<N>", so Bag() shows which version is installed; Meter stays at
// version 1, so only Bag changes between publishes.
std::vector<SitePlugin> Plugins(int bagVersion) {
    const std::string bag = "bag v" + std::to_string(bagVersion);
    return {
        {11, "Bag", bagVersion, false, "背包", {{"bag.lua.zip", bag}, {"readme.txt", bag}}},
        {12, "Meter", 1, false, "伤害统计", {{"meter.lua.zip", "meter v1"}}},
    };
}

class SessionCommandsTest : public ::testing::Test {
protected:
    // Each test gets a fresh program folder whose install settings point at the nginx site, and an
    // empty game folder under m_gameDir.
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
    }

    // Puts --game-folder right after the command word, so args[0] must be the command; for example
    // {"update", "--keep"} becomes update --game-folder <game> --keep. Pass withGame false for
    // calls made without a game folder.
    test::CliRun Run(std::vector<std::string> args, bool withGame = true) {
        if (withGame) {
            args.insert(args.begin() + 1, {"--game-folder", m_game});
        }
        return test::RunMorvikcj(m_program.Path(), std::move(args));
    }
    std::string Bag() const {
        return platform::ReadWholeFile(m_game + "/interface/Bag/bag.lua").value_or("<none>");
    }

    PluginSite m_site;
    test::TempDir m_program;
    test::TempDir m_gameDir;
    std::string m_game;
};

TEST_F(SessionCommandsTest, UpdateSessionsRollbackHoldUnhold) {
    m_site.Publish(Plugins(1));
    ASSERT_EQ(Run({"update", "--keep"}).rc, 0);
    m_site.Publish(Plugins(2));
    ASSERT_EQ(Run({"update", "--keep"}).rc, 0);
    ASSERT_EQ(Bag(), "bag v2");

    // Two updates make two sessions. The listing must name the newer one, show Bag going from not
    // installed to 1 and from 1 to 2, and give the kept-session line with the count 2.
    const auto sessions = Run({"sessions"});
    EXPECT_EQ(sessions.rc, 0) << sessions.err;
    EXPECT_NE(sessions.out.find("000002"), std::string::npos) << sessions.out;
    EXPECT_NE(sessions.out.find("Bag  1 -> 2"), std::string::npos) << sessions.out;
    EXPECT_NE(sessions.out.find("Bag  （未安装） -> 1"), std::string::npos) << sessions.out;
    EXPECT_NE(sessions.out.find("保留 2 次更新"), std::string::npos) << sessions.out;

    // --dry-run lists the files the rollback would touch but must leave bag v2 in place.
    const auto dry = Run({"rollback", "--dry-run"});
    EXPECT_EQ(dry.rc, 0) << dry.err;
    EXPECT_NE(dry.out.find("将撤销"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("interface/Bag/bag.lua"), std::string::npos) << dry.out;
    EXPECT_EQ(Bag(), "bag v2");

    const auto undone = Run({"rollback"});
    EXPECT_EQ(undone.rc, 0) << undone.err;
    EXPECT_NE(undone.out.find("已撤销"), std::string::npos) << undone.out;
    EXPECT_NE(undone.out.find("Bag  1 -> 2"), std::string::npos) << undone.out;
    EXPECT_EQ(Bag(), "bag v1");

    // After the rollback Bag is held at version 1: hold with no name lists it against the undone
    // version 2, and the next update finds nothing to do. unhold Bag lets the following update
    // bring v2 back.
    const auto held = Run({"hold"}, false);
    EXPECT_NE(held.out.find("Bag  撤销过版本 2"), std::string::npos) << held.out;
    const auto again = Run({"update", "--keep"});
    EXPECT_EQ(again.rc, 0) << again.err;
    EXPECT_NE(again.out.find("没有需要更新的文件。"), std::string::npos) << again.out;
    EXPECT_EQ(Bag(), "bag v1");

    EXPECT_EQ(Run({"unhold", "Bag"}, false).rc, 0);
    EXPECT_EQ(Run({"update", "--keep"}).rc, 0);
    EXPECT_EQ(Bag(), "bag v2");
}

TEST_F(SessionCommandsTest, IsolatedAddOnsAreNamedAndRestored) {
    m_site.Publish(Plugins(1));
    ASSERT_EQ(Run({"update", "--keep"}).rc, 0);
    m_gameDir.WriteFile("game/interface/Foreign/f.lua", "foreign");
    m_gameDir.WriteFile("game/interface/Foreign/sub/g.lua", "deep");

    // Foreign is not in the server's plugin list, so --isolate moves it under interface.obsoleted,
    // and the output names the destination.
    const auto isolated = Run({"update", "--isolate"});
    EXPECT_EQ(isolated.rc, 0) << isolated.err;
    EXPECT_NE(isolated.out.find("服务器的插件列表里没有这些文件夹"), std::string::npos)
        << isolated.out;
    EXPECT_NE(isolated.out.find("Foreign，已移到 " + m_game + "/interface.obsoleted"),
              std::string::npos)
        << isolated.out;

    const auto list = Run({"restore", "--list"});
    // The count is 2 because both f.lua and sub/g.lua were moved.
    EXPECT_NE(list.out.find("Foreign  2 个文件  隔离于 "), std::string::npos) << list.out;

    // Over a folder that is there: refused, nothing moves.
    m_gameDir.WriteFile("game/interface/Foreign/new.lua", "new");
    const auto refused = Run({"restore", "Foreign"});
    EXPECT_EQ(refused.rc, 1);
    EXPECT_NE(refused.err.find("已经有 Foreign"), std::string::npos) << refused.err;
    EXPECT_TRUE(platform::FileExists(m_game + "/interface.obsoleted/Foreign/f.lua"));
    // Only new.lua sits in the recreated Foreign folder, so deleting it leaves the folder empty
    // for RemoveEmptyFolder.
    ASSERT_TRUE(platform::DeleteFileAt(m_game + "/interface/Foreign/new.lua"));
    ASSERT_TRUE(platform::RemoveEmptyFolder(m_game + "/interface/Foreign"));

    const auto restored = Run({"restore", "Foreign"});
    EXPECT_EQ(restored.rc, 0) << restored.err;
    EXPECT_EQ(m_gameDir.ReadFile("game/interface/Foreign/sub/g.lua"), "deep");
    EXPECT_EQ(Run({"restore", "Foreign"}).rc, 1) << "no longer isolated";

    // Later isolating runs leave a restored folder in place; restore --forget drops that, and the
    // next --isolate moves it out again.
    EXPECT_EQ(Run({"update", "--isolate"}).rc, 0);
    EXPECT_TRUE(platform::FileExists(m_game + "/interface/Foreign/f.lua"));

    EXPECT_EQ(Run({"restore", "--forget", "Foreign"}).rc, 0);
    EXPECT_EQ(Run({"update", "--isolate"}).rc, 0);
    EXPECT_TRUE(platform::FileExists(m_game + "/interface.obsoleted/Foreign/f.lua"));
}

TEST_F(SessionCommandsTest, WrongUsageAndNothingToUndo) {
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* said;
    };
    const Case cases[] = {
        {{"rollback", "extra"}, 2, "usage: morvikcj rollback"},
        {{"sessions", "extra"}, 2, "usage: morvikcj sessions"},
        {{"hold", "--all"}, 2, "usage: morvikcj hold"},
        {{"hold", "A", "B"}, 2, "usage: morvikcj hold"},
        {{"unhold"}, 2, "usage: morvikcj unhold"},
        {{"restore", "--list", "X"}, 2, "usage: morvikcj restore"},
        {{"restore", "--forget", "X", "Y"}, 2, "usage: morvikcj restore"},
        {{"rollback"}, 1, "没有可以撤销的更新"},
        {{"restore"}, 1, "没有隔离的插件"},
    };
    for (const Case& c : cases) {
        // Labels each case by command and argument count, such as hold 3 for hold A B; all nine
        // labels differ. The count is taken from c.args, which Run copies before adding
        // --game-folder.
        SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
        const auto run = Run(c.args);
        EXPECT_EQ(run.rc, c.rc);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // None of these usage errors or empty-history answers may create the interface folder.
    EXPECT_FALSE(platform::PathExists(m_game + "/interface"));
}

}  // namespace
}  // namespace kaldra::cli
