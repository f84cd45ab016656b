// Where a run writes, on real folders against real nginx: links that lead
// out of the game folder stop the run before anything is written, links
// inside it are followed, and temporary files a killed run left go while
// everything else stays.
#include "update/RunFolders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/RecordingFakes.h"
#include "update/MainFormController.h"
#include "update/PluginSiteKit.h"
#include "update/StartupFetch.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateLock.h"
#include "update/UpdateRun.h"

namespace kaldra {
namespace {

using test::PluginSite;
using test::SitePlugin;

constexpr const char* kRefused = "为安全起见本次不更新";

std::vector<SitePlugin> Plugins() {
    return {{5,
             "Plug",
             3,
             false,
             "插件",
             {{"\\skin\\a.tga.zip", "tga"}, {"b.lua.zip", "b"}, {"..\\Base\\hook.lua.zip", "h"}}}};
}

// One start of the client, every worker finished.
struct Client {
    explicit Client(const std::string& programFolder) {
        state.programFolder = programFolder;
        SystemEffects effects;
        effects.sleep = [](std::uint32_t) {};
        controller = std::make_unique<MainFormController>(state, view, prompter, effects);
    }
    void Start(const std::string& gameFolder) {
        FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
        report = controller->Initialise(gameFolder);
    }

    ClientState state;
    test::RecordingView view;
    test::RecordingPrompter prompter;
    std::unique_ptr<MainFormController> controller;
    RunReport report;
};

class RunFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_site.Publish(Plugins());
        // Keep the player's other add-ons where they are.
        settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kOtherPlug, 2);
        m_game = m_dir / "game";
        m_outside = m_dir / "outside";
        platform::CreateFolders(m_game + "/interface/Base");
        platform::CreateFolders(m_outside);
        m_dir.WriteFile("outside/keep.txt", "keep");
    }

    std::string Interface() const { return m_game + "/interface"; }
    void Link(const std::string& target, const std::string& at) const {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    }

    PluginSite m_site;
    test::TempDir m_program;
    test::TempDir m_dir;
    std::string m_game;
    std::string m_outside;
};

TEST_F(RunFoldersTest, ALinkLeadingOutOfTheGameFolderStopsTheRunBeforeAnyWrite) {
    struct Case {
        const char* what;
        const char* link;    // below the game folder
        const char* target;  // below the outside folder
    };
    const Case cases[] = {
        {"interface itself", "interface", ""},
        {"a plugin folder", "interface/Plug", ""},
        {"a folder a list line names", "interface/Plug/skin", ""},
        {"a folder another plugin's line names", "interface/Base", ""},
        {"a plugin folder leading nowhere", "interface/Plug", "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string game = dir / "game";
        const std::string outside = dir / "outside";
        dir.WriteFile("outside/keep.txt", "keep");
        const std::string link = platform::JoinPath(game, c.link);
        platform::CreateFolders(platform::ParentFolderOf(link));
        Link(platform::JoinPath(outside, c.target), link);
        const auto outsideBefore = test::FilesOf(outside);
        const auto gameBefore = test::FilesOf(game);

        Client client(m_program.Path());
        client.Start(game);
        EXPECT_NE(client.view.LastStatus().find(kRefused), std::string::npos)
            << client.view.LastStatus();
        EXPECT_EQ(client.report.outcome, RunOutcome::Failed);
        EXPECT_EQ(test::FilesOf(outside), outsideBefore);
        auto gameAfter = test::FilesOf(game);
        gameAfter.erase(std::string(kUpdateLockFile));
        EXPECT_EQ(gameAfter, gameBefore);
        EXPECT_FALSE(platform::PathExists(outside + "/absent"));
    }
    EXPECT_EQ(m_site.Nginx().AccessLog().find(".zip"), std::string::npos) << "nothing fetched";
}

// A plugin folder linked to a shared copy inside the game folder is the
// player's own arrangement: the files land in the copy.
TEST_F(RunFoldersTest, ALinkInsideTheGameFolderIsFollowed) {
    platform::CreateFolders(m_game + "/shared/Plug");
    Link(m_game + "/shared/Plug", Interface() + "/Plug");
    Client client(m_program.Path());
    client.Start(m_game);
    EXPECT_EQ(client.report.outcome, RunOutcome::Updated) << client.view.LastStatus();
    EXPECT_EQ(platform::ReadWholeFile(m_game + "/shared/Plug/b.lua").value_or(""), "b");
    EXPECT_EQ(platform::ReadWholeFile(m_game + "/shared/Plug/skin/a.tga").value_or(""), "tga");
    EXPECT_TRUE(platform::IsLink(Interface() + "/Plug"));
    EXPECT_EQ(test::FilesOf(m_outside), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
}

// What a killed run leaves (temporary files of the atomic writes, of the
// unpacking and of the zip writer) is gone after the next run; names that
// only look alike, links, folders and folders the run does not write stay.
TEST_F(RunFoldersTest, TemporaryFilesAKilledRunLeftGoAndNothingElse) {
    platform::CreateFolders(Interface() + "/Plug/skin");
    platform::CreateFolders(Interface() + "/Other");
    const std::string stale[] = {
        "interface/.~tmp999_3",    "interface/Plug/.~kz0.tmp",      "interface/Plug/.~kzw2.tmp",
        "interface/Plug/.~tmp1_1", "interface/Plug/skin/.~kz5.tmp", "interface/Base/.~tmp42_7",
    };
    for (const std::string& name : stale) {
        m_dir.WriteFile("game/" + name, "half written");
    }
    const std::string kept[] = {
        "interface/Plug/.~tmpnotours",  "interface/Plug/x.tmp",     "interface/Plug/.~kz.tmp",
        "interface/Plug/notes.~tmp1_1", "interface/Other/.~tmp1_1",
    };
    for (const std::string& name : kept) {
        m_dir.WriteFile("game/" + name, "player's");
    }
    Link(m_outside + "/keep.txt", Interface() + "/Plug/.~tmp7_7");
    ASSERT_TRUE(platform::CreateFolder(Interface() + "/Plug/.~kz9.tmp"));

    Client client(m_program.Path());
    client.Start(m_game);
    EXPECT_EQ(client.report.outcome, RunOutcome::Updated) << client.view.LastStatus();
    const auto files = test::FilesOf(m_game);
    for (const std::string& name : stale) {
        EXPECT_EQ(files.count(name), 0u) << name;
    }
    for (const std::string& name : kept) {
        EXPECT_EQ(files.count(name), 1u) << name;
    }
    EXPECT_TRUE(platform::IsLink(Interface() + "/Plug/.~tmp7_7"));
    EXPECT_TRUE(platform::IsFolder(Interface() + "/Plug/.~kz9.tmp"));
    EXPECT_EQ(m_dir.ReadFile("outside/keep.txt"), "keep");
    EXPECT_EQ(files.at("interface/Plug/b.lua"), "b");
}

// The isolation moves nothing when the folder it empties or the one it
// fills leads out of the game folder.
TEST_F(RunFoldersTest, TheIsolationMovesNothingThroughALinkLeadingOut) {
    m_dir.WriteFile("game/interface/Unknown/a.lua", "mine");
    m_dir.WriteFile("game/interface/loose.txt", "loose");
    Link(m_outside, m_game + "/interface.obsoleted");
    const auto before = test::FilesOf(m_dir.Path());
    const Status isolated = IsolateUnknownPlugins(m_game, {"Plug"});
    ASSERT_FALSE(isolated.ok());
    EXPECT_NE(isolated.error().find(kRefused), std::string::npos) << isolated.error();
    EXPECT_EQ(test::FilesOf(m_dir.Path()), before);

    // A folder inside the game folder is fine.
    ASSERT_TRUE(platform::DeleteFileAt(m_game + "/interface.obsoleted"));
    ASSERT_TRUE(platform::CreateFolder(m_game + "/kept-aside"));
    Link(m_game + "/kept-aside", m_game + "/interface.obsoleted");
    EXPECT_TRUE(IsolateUnknownPlugins(m_game, {"Plug"}).ok());
    EXPECT_EQ(m_dir.ReadFile("game/kept-aside/Unknown/a.lua"), "mine");
}

TEST(RunFolders, FoldersWrittenByEveryFormOfLine) {
    const std::vector<DownloadItem> items = {
        {"\\skin\\deep\\a.tga.zip", "Plug", "", 1, 1},
        {"b.lua.zip", "Plug", "", 1, 1},
        {"..\\Base\\hook.lua.zip", "Plug", "", 1, 1},
        {"..\\..\\evil.dll.zip", "Plug", "", 1, 1},  // invalid: no folder of its own
    };
    EXPECT_EQ(FoldersWrittenBy(items, "/g/interface"),
              (std::vector<std::string>{"/g/interface", "/g/interface/Plug/skin",
                                        "/g/interface/Plug/skin/deep", "/g/interface/Plug",
                                        "/g/interface/Base"}));
}

}  // namespace
}  // namespace kaldra
