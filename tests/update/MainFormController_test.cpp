// The main form's decisions that need only the small files (settings, lists,
// file lists), answered by a fake fetcher: which files are asked for, where
// they go, and what a list that cannot be had does. Runs that download
// plugin archives stay on real nginx (UpdateRun_test.cpp).
#include "update/MainFormController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/LocalSettings.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/ProgramStart.h"
#include "support/fakes/FakeFetcher.h"
#include "support/fakes/RecordingFakes.h"
#include "update/ListResultPrint.h"
#include "update/PluginSiteKit.h"
#include "update/StartupFetch.h"
#include "update/UpdateDriver.h"
#include "update/UpdateRun.h"

namespace kaldra {
namespace {

using test::FakeFetcher;
using test::FakeSite;
using test::RecordingPrompter;
using test::RecordingView;
using test::SitePlugin;
using test::TempDir;

std::vector<SitePlugin> Catalogue() {
    return {
        {2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}},
        {11, "MorvikBag", 103, false, "背包整理", {{"bag.lua.zip", "bag v103"}}},
    };
}

// One start of the client over the fake site.
struct Client {
    Client(const std::string& programFolder, Fetcher& fetcher) : fetcher(fetcher) {
        state.programFolder = programFolder;
        effects.sleep = [](std::uint32_t) {};
        effects.exitProcess = [](int) {};
        controller = std::make_unique<MainFormController>(state, view, prompter, effects, &fetcher);
    }

    void Start(const std::string& gameFolder) {
        FetchStartupSettings(state.programFolder, state.startup, fetcher, [](std::uint32_t) {});
        controller->Initialise(gameFolder);
    }
    void PressUpdate() { controller->OnUpdateButton(); }

    Fetcher& fetcher;
    ClientState state;
    RecordingView view;
    RecordingPrompter prompter;
    SystemEffects effects;
    std::unique_ptr<MainFormController> controller;
};

class ControllerOnFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_site.WriteInstallSettings(m_program.Path());
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
    }

    // The plugins as a finished run leaves them: files and version records.
    void InstallDirectly(const std::vector<SitePlugin>& plugins) const {
        for (const auto& [path, content] : test::PluginSite::Expected(plugins)) {
            m_gameDir.WriteFile("game/interface/" + path, content);
        }
        for (const SitePlugin& plugin : plugins) {
            ASSERT_TRUE(platform::WritePrivateProfileString(
                settings::kVerListSection, plugin.folder, std::to_string(plugin.version),
                settings::VerListPath(m_game)));
        }
    }
    std::map<std::string, std::string> Installed() const {
        auto files = test::FilesOf(m_game + "/interface");
        files.erase("verlist.ini");
        return files;
    }
    FakeFetcher& Net() { return m_site.fetcher; }
    std::string ListUrl() const { return m_site.Url("/ver/verlist9.dat"); }

    FakeSite m_site;
    TempDir m_program;
    TempDir m_gameDir;
    std::string m_game;
};

// What the seam is asked, in order, with the local paths and forcing the
// network path has always used.
TEST_F(ControllerOnFakeTest, AStartAsksForTheSmallFilesInOrderWithTheirPathsAndForcing) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    InstallDirectly(plugins);
    Client client(m_program.Path(), Net());
    client.Start(m_game);
    EXPECT_EQ(client.view.LastStatus(), kStatusNothingToUpdate);

    const std::string program = m_program.Path();
    const std::vector<std::vector<std::string>> want = {
        {m_site.Url("/inf/URLInfo.dat"), program + "URLInfo.ini", "forced"},
        {m_site.Url("/plugInfo.txt"), program + "plugInfo.txt", ""},
        {m_site.Url("/ver/verlist9.dat"), program + "encryption.txt", ""},
        {m_site.Url("/ver/verlist0.dat"), program + "encryption.txt", ""},
        // The client's own version, read as text before the add-on check.
        {m_site.Url("/soft/version.txt"), "", "text"},
    };
    std::vector<std::vector<std::string>> got;
    for (const FakeFetcher::Request& request : Net().Requests()) {
        got.push_back({request.url, request.localPath,
                       request.text ? "text" : (request.force ? "forced" : "")});
    }
    EXPECT_EQ(got, want);
    // The downloaded settings and the enciphered lists are not left behind.
    for (const char* name : {"URLInfo.ini", "encryption.txt"}) {
        EXPECT_FALSE(platform::FileExists(program + name)) << name;
    }
}

// The result code of a list that cannot be had reaches the status line as
// it is, and the start fails instead of finding nothing to update.
TEST_F(ControllerOnFakeTest, AListsResultCodeReachesTheStatusLine) {
    const DownloadResult codes[] = {kDownloadRefused, kDownloadNetFailure, kDownloadRetriesUsedUp,
                                    kDownloadPlaceFailed};
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    InstallDirectly(plugins);
    for (const DownloadResult code : codes) {
        SCOPED_TRACE(static_cast<int>(code));
        Net().Answer(ListUrl(), code);
        Client client(m_program.Path(), Net());
        client.Start(m_game);
        EXPECT_EQ(client.controller->Lists().lastListResult, ListResult::DownloadFailed(code));
        const std::string status = client.view.LastStatus();
        EXPECT_EQ(status.rfind(kStatusFailed, 0), 0u) << status;
        EXPECT_NE(status.find("版本列表下载失败（结果码 " +
                              std::to_string(DownloadResultNumber(code)) + "）"),
                  std::string::npos)
            << status;
        EXPECT_EQ(Installed(), test::PluginSite::Expected(plugins));
    }
}

TEST_F(ControllerOnFakeTest, UpdateButtonStates) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    InstallDirectly(plugins);
    Client client(m_program.Path(), Net());
    client.Start(m_game);
    // Nothing left to do: the button reports it and starts the check.
    client.PressUpdate();
    EXPECT_EQ(client.view.LastStatus(), kStatusNothingToUpdate);
    EXPECT_EQ(client.controller->NoUpdateDelay(), false);
    // The lists cannot be had: failure, not "nothing to update".
    Net().Answer(ListUrl(), kDownloadNetFailure);
    Net().Answer(m_site.Url("/ver/verlist0.dat"), kDownloadNetFailure);
    client.PressUpdate();
    EXPECT_EQ(client.view.LastStatus().rfind(kStatusFailed, 0), 0u) << client.view.LastStatus();
    EXPECT_NE(client.view.LastStatus().find("版本列表下载失败"), std::string::npos);
    EXPECT_EQ(client.view.fileProgress.back(), 0);
    // Without remote settings only the failure is shown, and nothing asked.
    client.state.startup.remoteSettingsState = RemoteSettingsState::Unavailable;
    Net().ClearRequests();
    client.PressUpdate();
    EXPECT_EQ(client.view.LastStatus(), kStatusFailed);
    EXPECT_TRUE(Net().Requests().empty());
}

// With a version list gone, its plugins are not unknown: nothing is isolated,
// whatever the policy, and the start says the update failed.
TEST_F(ControllerOnFakeTest, MissingVersionListFailsAndIsolatesNothing) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    InstallDirectly(plugins);
    const auto before = Installed();
    settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kOtherPlug, 1);
    platform::DeleteFileAt(m_site.Site() / "ver/verlist9.dat");
    Client client(m_program.Path(), Net());
    client.Start(m_game);
    EXPECT_EQ(client.controller->Lists().lastListResult,
              ListResult::DownloadFailed(kDownloadRefused));
    EXPECT_EQ(client.view.LastStatus().rfind(kStatusFailed, 0), 0u) << client.view.LastStatus();
    EXPECT_NE(client.view.LastStatus().find("版本列表下载失败"), std::string::npos);
    EXPECT_EQ(Installed(), before);
    EXPECT_FALSE(platform::PathExists(m_game + "/interface.obsoleted"));
}

TEST_F(ControllerOnFakeTest, ReducedModeWithoutRemoteSettingsAsksForNothing) {
    Client client(m_program.Path(), Net());
    client.state.startup.remoteSettingsState = RemoteSettingsState::Unavailable;
    client.controller->Initialise(m_game);
    EXPECT_TRUE(client.view.reducedMode);
    EXPECT_TRUE(client.view.startGameEnabled);
    EXPECT_EQ(client.view.Statuses(), std::vector<std::string>{kStatusFailed});
    EXPECT_TRUE(Net().Requests().empty());
}

// What a self-update leaves in the program folder goes when the form
// starts, in the reduced mode too; the player's own files stay.
TEST_F(ControllerOnFakeTest, SelfUpdateLeftoversGoAtTheStart) {
    for (const RemoteSettingsState remote :
         {RemoteSettingsState::Unavailable, RemoteSettingsState::Read}) {
        m_program.WriteFile("update.exe", "updater");
        m_program.WriteFile("MorvikCj_p.exe", "package");
        m_program.WriteFile("notes.txt", "mine");
        Client client(m_program.Path(), Net());
        client.state.startup.remoteSettingsState = remote;
        client.controller->Initialise(m_game);
        EXPECT_FALSE(platform::PathExists(m_program / "update.exe"));
        EXPECT_FALSE(platform::PathExists(m_program / "MorvikCj_p.exe"));
        EXPECT_EQ(m_program.ReadFile("notes.txt"), "mine");
    }
}

// A launcher path into a folder that does not exist: nothing is created
// there, no list is fetched, and the status says which folder is missing.
TEST_F(ControllerOnFakeTest, AMissingGameFolderIsAnErrorAndNothingIsCreated) {
    m_site.Publish(Catalogue());
    const std::string missing = m_gameDir / "moved/game";
    const std::string gameSet = settings::GameSetPath(m_program.Path());
    settings::WriteInt(gameSet, settings::kPathType, 1);
    settings::WriteText(gameSet, settings::kPathText, missing + "/gameupdater.exe");
    const auto before = test::FilesOf(m_gameDir.Path());
    Client client(m_program.Path(), Net());
    client.Start(missing);
    const std::string status = client.view.LastStatus();
    EXPECT_EQ(status.rfind(kStatusFailed, 0), 0u) << status;
    EXPECT_NE(status.find("游戏文件夹不存在"), std::string::npos) << status;
    EXPECT_NE(status.find(missing), std::string::npos) << status;
    EXPECT_FALSE(platform::PathExists(m_gameDir / "moved"));
    EXPECT_EQ(test::FilesOf(m_gameDir.Path()), before);
    EXPECT_EQ(Net().Count(ListUrl()), 0);
    // The update button says the same.
    client.PressUpdate();
    EXPECT_NE(client.view.LastStatus().find("游戏文件夹不存在"), std::string::npos);
    EXPECT_FALSE(platform::PathExists(m_gameDir / "moved"));
    EXPECT_EQ(Net().Count(ListUrl()), 0);
}

TEST_F(ControllerOnFakeTest, NothingToUpdateAtStartWithAutoRunStartsTheGame) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    InstallDirectly(plugins);
    const std::string marker = m_gameDir / "game-started";
    const std::string launcher =
        m_program.WriteFile("gameupdater.exe", "#!/bin/sh\ntouch '" + marker + "'\n");
    platform::MarkExecutable(launcher);
    const std::string gameSet = settings::GameSetPath(m_program.Path());
    settings::WriteInt(gameSet, settings::kAutoRun, 1);
    settings::WriteInt(gameSet, settings::kPathType, 0);
    Client client(m_program.Path(), Net());
    client.Start(m_game);
    EXPECT_EQ(client.view.LastStatus(), kStatusNothingToUpdate);
    EXPECT_EQ(client.controller->NoUpdateDelay(), true);
    EXPECT_TRUE(client.view.hidden);
    EXPECT_TRUE(client.view.startGameEnabled);
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 30000;
    while (!platform::FileExists(marker) && platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(20);
    }
    EXPECT_TRUE(platform::FileExists(marker));
}

// A plugin's file list comes from the second line when the first has none;
// with another server value there are no addresses, and the run fails.
TEST_F(ControllerOnFakeTest, FileListsFallBackToTheSecondLineAndOtherServersHaveNone) {
    m_site.Publish({{21, "Small", 1, false, "小", {{"small.lua.zip", "small v1"}}}});
    platform::DeleteFileAt(m_site.Site() / "dx/21/Small/Small.txt");
    {
        Client client(m_program.Path(), Net());
        client.Start(m_game);
        EXPECT_EQ(Net().Count(m_site.Url("/dx/21/Small/Small.txt")), 1);
        EXPECT_EQ(Net().Count(m_site.Url("/wt/21/Small/Small.txt")), 1);
        // The list was had: its item was tried (no server serves archives
        // here), so the run did not stop at a missing list.
        ASSERT_EQ(client.controller->Prepared().items.size(), 1u);
        EXPECT_EQ(client.controller->Prepared().items[0].file, "small.lua.zip");
    }
    Net().ClearRequests();
    settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kServer, 5);
    Client client(m_program.Path(), Net());
    client.Start(m_game);
    EXPECT_EQ(client.view.LastStatus(), FailedStatusText("服务器拒绝了请求或回答有误"));
    EXPECT_TRUE(Installed().empty());
    // Both lines' patterns are empty: the bare names are asked and refused.
    EXPECT_EQ(Net().Count("Small/Small.txt"), 2);
    EXPECT_EQ(Net().Count(m_site.Url("/wt/21/Small/Small.txt")), 0);
}

class NullListener : public DriverListener {
public:
    void OnBusyChanged(bool) override {}
    void OnRunFinished(const RunReport&) override {}
};

// A list fetch that hangs holds only the driver's thread: requests and a
// stop still return at once, and the run goes on once the file comes.
TEST_F(ControllerOnFakeTest, AHeldListFetchBlocksOnlyTheDriverThread) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    InstallDirectly(plugins);
    ClientState state;
    state.programFolder = m_program.Path();
    ASSERT_EQ(FetchStartupSettings(state.programFolder, state.startup, Net(), [](std::uint32_t) {})
                  .mirror,
              1);
    RecordingView view;
    RecordingPrompter prompter;
    NullListener listener;
    SystemEffects effects;
    effects.sleep = [](std::uint32_t) {};
    effects.exitProcess = [](int) {};
    Net().Hold(ListUrl());
    UpdateDriver driver(state, view, prompter, listener, effects, &Net());
    const FakeFetcher::ReleaseOnExit release{Net()};
    driver.RequestInitialise(m_game);
    ASSERT_TRUE(Net().WaitUntilHeld(ListUrl()));
    EXPECT_TRUE(driver.Busy());
    driver.RequestUpdateButton();
    driver.RequestStop();
    EXPECT_TRUE(driver.Busy());
    Net().Release(ListUrl());
    driver.WaitIdle();
    EXPECT_FALSE(driver.Busy());
    EXPECT_EQ(view.LastStatus(), kStatusNothingToUpdate);
    // The queued update button ran after the start, with its own fetch.
    EXPECT_EQ(Net().Count(ListUrl()), 2);
}

}  // namespace
}  // namespace kaldra
