// The plugin update end to end: a site built by the test, real nginx, the
// main form's start-up path and update button driven as the GUI drives them.
// Decisions that need only the small files run on a fake fetcher in
// MainFormController_test.cpp.
#include "update/UpdateRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "config/LocalSettings.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/ProgramStart.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "support/Md5.h"
#include "support/fakes/RecordingFakes.h"
#include "update/ItemPreparation.h"
#include "update/MainFormController.h"
#include "update/NetFetcher.h"
#include "update/PluginSiteKit.h"
#include "update/RunClientKit.h"
#include "update/SiteRunFixture.h"
#include "update/StartupFetch.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateDriver.h"
#include "update/UpdateLock.h"
#include "update/VersionLists.h"

namespace kaldra {
namespace {

using test::Client;
using test::PluginSite;
using test::RandomBytes;
using test::RecordingPrompter;
using test::RecordingView;
using test::SiteFile;
using test::SitePlugin;
using test::TempDir;
using test::Updated;

// Adds a shared interruption scenario and a version lookup to SiteRunTest, whose site, folders and
// helpers every test below uses.
class UpdateRunTest : public test::SiteRunTest {
protected:
    // Shared by the two parallel interruption tests below: interrupt runs once mid-file, check
    // judges that run, mend repairs before the resuming start.
    void InterruptParallelRunThenResume(const std::function<void(Client&)>& interrupt,
                                        const std::function<void(Client&)>& check,
                                        const std::function<void()>& mend);

    // Looks up folder under [PlugVersionInfo] in interface/verlist.ini; -1 is the default for an
    // absent key, which these tests read as not recorded.
    int RecordedVersion(const std::string& folder) const {
        return platform::GetPrivateProfileInt("PlugVersionInfo", folder, -1,
                                              Interface() + "/verlist.ini");
    }
};

// Every line form, a GBK name, an archive and a plain file, and a file that
// only the second line serves.
std::vector<SitePlugin> Catalogue() {
    // Each plugin is id, folder, version, forced flag, catalogue name and files; the meter's file
    // is marked false for the first line and true for the second, so only the second line serves
    // it. Files total 1 + 5 + 1 = 7.
    return {
        {2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}},
        {11,
         "MorvikBag",
         103,
         false,
         "背包整理",
         {{"bag.lua.zip", "bag v103"},
          {"\\skin\\frame.tga.zip", RandomBytes(30000, 1)},
          {"..\\Common\\x.dll.zip", "hook from bag"},
          {platform::Utf8ToGbk("说明.txt.zip"), "使用说明"},
          {"readme.txt", "plain, not an archive"}}},
        {12, "MorvikMeter", 210, false, "", {{"meter.lua.zip", "meter v210", false, true}}},
    };
}

TEST_F(UpdateRunTest, FirstInstallationThenNothingThenANewerPlugin) {
    auto plugins = Catalogue();
    // The notes are published with "\n" line ends and expected in the view with "\r\n".
    m_site.Publish(plugins, "插件更新说明\n- 背包整理");
    {
        Client client(m_program.Path());
        client.Start(m_game);
        // Updated(7) counts the seven files of the three plugins in the catalogue.
        EXPECT_EQ(client.view.LastStatus(), Updated(7));
        EXPECT_EQ(client.lastRun.outcome, RunOutcome::Updated);
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
        EXPECT_EQ(VerList(),
                  "[PlugVersionInfo]\r\nCommon=5\r\nMorvikBag=103\r\nMorvikMeter=210\r\n");
        EXPECT_EQ(client.view.notes, "插件更新说明\r\n- 背包整理\r\n");
        // Status names: catalogue name, main interface name for an empty one.
        const auto statuses = client.view.Statuses();
        // A status names a plugin by its catalogue name.
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "正在下载更新：背包整理"),
                  statuses.end());
        // MorvikMeter has an empty catalogue name, so its status uses the main interface name.
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), "正在下载更新：主界面插件"),
                  statuses.end());
        // The update state goes to Running and back to Idle, with no other change recorded.
        EXPECT_EQ(client.view.updateStates,
                  (std::vector<UpdateState>{UpdateState::Running, UpdateState::Idle}));
        EXPECT_EQ(client.view.overallProgress.back(), 100);
        EXPECT_TRUE(client.view.notesShown);
        // The plugin file lists and the notes file do not stay behind.
        for (const char* left :
             {"Common.txt", "MorvikBag.txt", "MorvikMeter.txt", "downInfo.txt"}) {
            // The per-plugin file lists and downInfo.txt fetched into the program folder must be
            // gone after the run.
            EXPECT_FALSE(platform::PathExists(m_program / left)) << left;
        }
    }
    {
        Client client(m_program.Path());
        client.Start(m_game);
        // The local list now matches the server, so the second start plans nothing, yet both
        // progress bars still end at 100.
        EXPECT_EQ(client.view.LastStatus(), kStatusNothingToUpdate);
        EXPECT_EQ(client.view.fileProgress.back(), 100);
        EXPECT_EQ(client.view.overallProgress.back(), 100);
        // No download item is built when nothing is planned.
        EXPECT_EQ(client.controller->Prepared().built, 0);
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
    }
    // Only MorvikMeter changes, from 210 to 211.
    plugins[2].version = 211;
    plugins[2].files[0].content = "meter v211";
    m_site.Publish(plugins);
    // The log length is taken here so the third start's requests can be read on their own.
    const std::size_t logBefore = m_site.Nginx().AccessLog().size();
    {
        Client client(m_program.Path());
        client.Start(m_game);
        EXPECT_EQ(client.view.LastStatus(), Updated(1));
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
        EXPECT_EQ(RecordedVersion("MorvikMeter"), 211);
        EXPECT_EQ(RecordedVersion("MorvikBag"), 103);
        const std::string log = m_site.Nginx().AccessLog().substr(logBefore);
        // MorvikBag's recorded 103 still matches the server, so its archive is not requested
        // again.
        EXPECT_EQ(log.find("bag.lua.zip"), std::string::npos) << log;
        EXPECT_NE(log.find("meter.lua.zip"), std::string::npos) << log;
    }
}

TEST_F(UpdateRunTest, AutoUpdateOffRunsOnlyForAForcedEntry) {
    // AutoUpdate=0 in GameSet.ini keeps the start-up run from updating unless an entry is forced.
    settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kAutoUpdate, 0);
    auto plugins = Catalogue();
    m_site.Publish(plugins);
    {
        Client client(m_program.Path());
        client.Start(m_game);
        // No status, file progress 0 and no interface folder: the start-up run did nothing at all.
        EXPECT_TRUE(client.view.Statuses().empty());
        EXPECT_EQ(client.view.fileProgress.back(), 0);
        EXPECT_FALSE(platform::PathExists(Interface()));
    }
    // MorvikBag is now published as forced, which lets the start-up run go ahead.
    plugins[1].forced = true;
    m_site.Publish(plugins);
    {
        Client client(m_program.Path());
        client.Start(m_game);
        // On a first installation the whole plan runs, not just the forced
        // plugin.
        EXPECT_EQ(client.view.LastStatus(), Updated(7));
        // All seven files are installed, MorvikBag's and the others'.
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
    }
}

TEST_F(UpdateRunTest, LinesThatWouldLeaveInterfaceFailUntouched) {
    // Two lines climb out of interface and one points at a sibling folder that does not exist;
    // only good.lua.zip may land.
    const std::vector<SitePlugin> plugins = {
        {3,
         "Plug",
         9,
         false,
         "插件",
         {{"..\\..\\evil.dll.zip", "outside"},
          {"\\..\\..\\..\\evil2.dll.zip", "outside"},
          {"..\\Nowhere\\x.dll.zip", "no such folder yet"},
          {"good.lua.zip", "good"}}},
    };
    m_site.Publish(plugins);
    Client client(m_program.Path());
    client.Start(m_game);
    // Updated(1) counts good.lua alone.
    EXPECT_EQ(client.view.LastStatus(), Updated(1));
    EXPECT_EQ(client.lastRun.outcome, RunOutcome::PartlyFailed);
    // The plugin lacks three of its files: it stays unrecorded. The update
    // session names only what the run wrote inside interface.
    auto files = test::FilesOf(m_gameDir.Path());
    for (auto it = files.begin(); it != files.end();) {
        if (it->first.rfind("game/interface.sessions/", 0) == 0) {
            EXPECT_EQ(it->second.find("evil"), std::string::npos) << it->second;
            it = files.erase(it);
        } else {
            ++it;
        }
    }
    // The lock file is left empty beside interface, and nothing was written above it.
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{{"game/" + std::string(kUpdateLockFile), ""},
                                                  {"game/interface/Plug/good.lua", "good"}}));
    // Three failures: the first two are checked as OutsideInterface; the third, into the missing
    // folder, is not checked for its cause here.
    ASSERT_EQ(client.lastRun.failures.size(), 3u);
    EXPECT_EQ(client.lastRun.failures[0].cause, ItemFailure::OutsideInterface);
    EXPECT_EQ(client.lastRun.failures[1].cause, ItemFailure::OutsideInterface);
    const std::string log = m_site.Nginx().AccessLog();
    // The escaping names are never even requested from the server.
    EXPECT_EQ(log.find("evil"), std::string::npos) << log;
}

TEST_F(UpdateRunTest, ThreeItemsOfWhichTheSecondFailsOnBothLines) {
    // Second's archive is marked false for both lines, so every fetch of it fails.
    const std::vector<SitePlugin> plugins = {
        {21, "First", 1, false, "一", {{"a.lua.zip", "a"}}},
        {22, "Second", 2, false, "二", {{"b.lua.zip", "b", false, false}}},
        {23, "Third", 3, false, "三", {{"c.lua.zip", "c"}}},
    };
    m_site.Publish(plugins);
    Client client(m_program.Path());
    client.Start(m_game);
    // Two of three plugins installed; only First and Third are recorded.
    EXPECT_EQ(client.view.LastStatus(), Updated(2));
    EXPECT_EQ(VerList(), "[PlugVersionInfo]\r\nFirst=1\r\nThird=3\r\n");
    EXPECT_EQ(client.lastRun.failed, 1);
    // The next start plans only the plugin that failed, and fails again,
    // saying why.
    Client again(m_program.Path());
    again.Start(m_game);
    EXPECT_EQ(again.view.LastStatus(), FailedStatusText("服务器返回错误404"));
    EXPECT_EQ(again.lastRun.outcome, RunOutcome::Failed);
}

// A version goes on record only after the files written so far were flushed
// to disk, once per plugin rather than once per file; a failed flush records
// nothing, so the next start fetches the plugin again.
TEST_F(UpdateRunTest, VersionsAreRecordedOnlyAfterTheirFilesWereFlushed) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    // Each pass runs once with one lane, once with four.
    for (const int lanes : {1, 4}) {
        SCOPED_TRACE(lanes);
        // ClearGame empties the game folder, so each pass is a first installation.
        ClearGame();
        SetParallel(lanes);
        Client client(m_program.Path());
        std::vector<std::map<std::string, int>> recordsAtSync;
        // The hook snapshots the version records at each flush, then does the real flush and
        // passes its result on.
        client.onSync = [&](const std::string& folder) {
            EXPECT_EQ(folder, Interface());
            recordsAtSync.push_back(Records());
            return platform::SyncFileSystemOf(folder);
        };
        client.Start(m_game);
        EXPECT_EQ(client.view.LastStatus(), Updated(7));
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
        // One flush per plugin: three for this catalogue.
        ASSERT_EQ(recordsAtSync.size(), plugins.size());
        for (std::size_t i = 0; i < recordsAtSync.size(); ++i) {
            // At flush i exactly i plugins are recorded: flush 0 sees none, flush 2 sees two, so
            // each record follows its own flush.
            EXPECT_EQ(recordsAtSync[i].size(), i) << "sync " << i;
        }
        EXPECT_EQ(Records(), (std::map<std::string, int>{
                                 {"Common", 5}, {"MorvikBag", 103}, {"MorvikMeter", 210}}));
    }

    ClearGame();
    {
        Client client(m_program.Path());
        // Every flush reports failure, so the files land but no version is recorded.
        client.onSync = [](const std::string&) { return false; };
        client.Start(m_game);
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
        EXPECT_TRUE(Records().empty()) << VerList();
    }
    // With nothing recorded, the next start plans all three plugins again: Updated(7).
    Client again(m_program.Path());
    again.Start(m_game);
    EXPECT_EQ(again.view.LastStatus(), Updated(7));
    EXPECT_EQ(Records().size(), plugins.size());
}

// Three plugins, the middle one large enough for many progress reports.
std::vector<SitePlugin> ThreeWithALargeMiddle() {
    // The 400000 random bytes do not shrink in a zip, so the middle file gives many progress
    // reports between 0 and 100.
    return {
        {31, "Small1", 1, false, "小一", {{"s1.lua.zip", "s1"}}},
        {32, "Large", 4, false, "大", {{"big.dat.zip", RandomBytes(400000, 7)}}},
        {33, "Small2", 1, false, "小二", {{"s2.lua.zip", "s2"}}},
    };
}

// Runs act once, while the large file of the three is half received; the
// flag it gives says whether it did.
std::shared_ptr<const bool> WhenTheLargeFileIsHalfReceived(Client& client,
                                                           std::function<void()> act) {
    // The flags live in shared_ptrs, so they outlive this function, are held by both callbacks and
    // can be returned.
    auto inLarge = std::make_shared<bool>(false);
    auto acted = std::make_shared<bool>(false);
    // Each status overwrites the flag, so it is true only while the latest status names the large
    // plugin.
    client.view.onStatus = [inLarge](const std::string& text) {
        *inLarge = text == "正在下载更新：大";
    };
    client.view.onFileProgress = [inLarge, acted, act = std::move(act)](int percent) {
        // Acts on the first report strictly between 0 and 100 during the large file, and only
        // once.
        if (*inLarge && !*acted && percent > 0 && percent < 100) {
            *acted = true;
            act();
        }
    };
    return acted;
}

TEST_F(UpdateRunTest, CancelInTheMiddleThenTheSameItemsAgain) {
    const auto plugins = ThreeWithALargeMiddle();
    m_site.Publish(plugins);
    Client client(m_program.Path());
    // The user presses the button while the large file is half received.
    const auto cancelled =
        WhenTheLargeFileIsHalfReceived(client, [&] { client.controller->OnUpdateButton(); });
    client.Start(m_game);
    ASSERT_TRUE(*cancelled);
    EXPECT_EQ(client.view.LastStatus(), kStatusStopped);
    EXPECT_EQ(client.controller->UpdateButtonCaption(), kUpdateCaption);
    EXPECT_EQ(client.lastRun.outcome, RunOutcome::Stopped);
    EXPECT_EQ(client.controller->Prepared().built, 1);
    // The cancel request is cleared once the run has stopped.
    EXPECT_EQ(client.controller->Control().cancelRequested.load(), 0);
    // Small1 finished before the press and is recorded; Large is not.
    EXPECT_EQ(VerList(), "[PlugVersionInfo]\r\nSmall1=1\r\n");
    // The partial .down file stays behind for the resume.
    const auto partial = platform::FileSize(Interface() + "/Large/big.dat.down");
    ASSERT_TRUE(partial.has_value());
    EXPECT_GT(*partial, 0u);

    // Pressed again: the same items, the large file resumed.
    client.view.onFileProgress = nullptr;
    client.PressUpdate();
    // Updated(3): the second press runs all three items again.
    EXPECT_EQ(client.view.LastStatus(), Updated(3));
    EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
    EXPECT_EQ(VerList(), "[PlugVersionInfo]\r\nSmall1=1\r\nLarge=4\r\nSmall2=1\r\n");
    // A 206 response shows the large file was fetched from where it stopped, not from the start.
    EXPECT_NE(m_site.Nginx().AccessLog().find("big.dat.zip HTTP/1.1\" 206"), std::string::npos)
        << m_site.Nginx().AccessLog();
}

TEST_F(UpdateRunTest, ACancelWhoseEngineStopWasLostEndsTheFileAtItsNextPiece) {
    m_site.Publish(ThreeWithALargeMiddle());
    Client client(m_program.Path());
    // The flag is set but no engine is stopped: what an engine that cleared
    // its stop flag on entry to the download is left with.
    const auto cancelled = WhenTheLargeFileIsHalfReceived(
        client, [&] { client.controller->Control().cancelRequested = true; });
    client.Start(m_game);
    ASSERT_TRUE(*cancelled);
    EXPECT_EQ(client.view.LastStatus(), kStatusStopped);
    EXPECT_EQ(client.lastRun.outcome, RunOutcome::Stopped);
    // The large file never became whole, and its plugin is not recorded.
    EXPECT_FALSE(platform::FileExists(Interface() + "/Large/big.dat"));
    EXPECT_EQ(VerList(), "[PlugVersionInfo]\r\nSmall1=1\r\n");
}

TEST_F(UpdateRunTest, ServerDiesMidRunAndTheNextStartResumes) {
    const auto plugins = ThreeWithALargeMiddle();
    m_site.Publish(plugins);
    // The slow site keeps the large file in flight long enough for the kill to land mid-file.
    m_site.SetSlow(true);
    {
        Client client(m_program.Path());
        bool inLarge = false;
        bool killed = false;
        client.view.onStatus = [&](const std::string& text) {
            inLarge = text == "正在下载更新：大";
        };
        client.view.onFileProgress = [&](int percent) {
            if (inLarge && !killed && percent > 0 && percent < 100) {
                killed = true;
                m_site.Nginx().Kill();
            }
        };
        client.Start(m_game);
        ASSERT_TRUE(killed);
        // Updated(1): only Small1 finished before the server went away.
        EXPECT_EQ(client.view.LastStatus(), Updated(1));
        EXPECT_EQ(VerList(), "[PlugVersionInfo]\r\nSmall1=1\r\n");
        EXPECT_TRUE(platform::FileExists(Interface() + "/Large/big.dat.down"));
    }
    m_site.SetSlow(false);
    ASSERT_TRUE(m_site.Nginx().Restart()) << m_site.Nginx().ErrorLog();
    {
        Client client(m_program.Path());
        client.Start(m_game);
        // Updated(2): Large and Small2; Small1 is recorded and not fetched again.
        EXPECT_EQ(client.view.LastStatus(), Updated(2));
        EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
        EXPECT_EQ(VerList(), "[PlugVersionInfo]\r\nSmall1=1\r\nLarge=4\r\nSmall2=1\r\n");
        // The partial file is gone once the resumed download completes.
        EXPECT_FALSE(platform::PathExists(Interface() + "/Large/big.dat.down"));
        EXPECT_NE(m_site.Nginx().AccessLog().find("big.dat.zip HTTP/1.1\" 206"), std::string::npos);
    }
}

TEST_F(UpdateRunTest, MapPackageFetchesOnlyOutdatedMaps) {
    std::vector<SitePlugin> plugins = {
        {20,
         "MORVIK_Map",
         8,
         false,
         "地图数据",
         {{"\\maps\\area01.map.zip", "area one"},
          {"\\maps\\area02.map.zip", "area two"},
          {"\\maps\\dungeon\\dg01.map.zip", "dungeon"}}},
    };
    m_site.Publish(plugins);
    {
        Client client(m_program.Path());
        client.Start(m_game);
        ASSERT_EQ(client.view.LastStatus(), Updated(3));
    }
    plugins[0].version = 9;
    plugins[0].files[1].content = "area two, redrawn";
    m_site.Publish(plugins);
    // The md5 list gives area02's new digest and unchanged ones for the others, so only area02
    // differs from what is installed.
    m_site.Site().WriteFile("map/20/KaldramapMd5.txt",
                            "area01.map=" + Md5Hex("area one") +
                                "\r\narea02.map=" + Md5Hex("area two, redrawn") +
                                "\r\ndg01.map=" + Md5Hex("dungeon") + "\r\n");
    const std::size_t logBefore = m_site.Nginx().AccessLog().size();
    Client client(m_program.Path());
    client.Start(m_game);
    // Only one of the three maps is fetched, yet version 9 goes on record.
    EXPECT_EQ(client.view.LastStatus(), Updated(1));
    EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
    EXPECT_EQ(RecordedVersion("MORVIK_Map"), 9);
    const std::string log = m_site.Nginx().AccessLog().substr(logBefore);
    EXPECT_EQ(log.find("area01.map.zip"), std::string::npos) << log;
    EXPECT_NE(log.find("area02.map.zip"), std::string::npos) << log;
}

TEST_F(UpdateRunTest, PluginCleanupTrashesInterfaceAndInstallsAgain) {
    // Trash is sent under XDG_DATA_HOME, so it is pointed into the temp folder and restored
    // afterwards.
    const char* old = std::getenv("XDG_DATA_HOME");
    // The old value is copied now, since the pointer from getenv may not survive setenv.
    const std::string oldValue = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", (m_gameDir / "data").c_str(), 1);
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    Client client(m_program.Path());
    client.Start(m_game);
    m_gameDir.WriteFile("game/interface/Mine/mine.lua", "my own plugin");

    // With Cancel the cleanup is refused; with OK it is confirmed.
    client.prompter.okCancelAnswer = PromptAnswer::Cancel;
    EXPECT_FALSE(client.controller->ConfirmPluginCleanup());
    client.prompter.okCancelAnswer = PromptAnswer::Ok;
    ASSERT_TRUE(client.controller->ConfirmPluginCleanup());
    ASSERT_NE(client.controller->RunPluginCleanup().outcome, RunOutcome::Failed);
    // The environment is restored before the checks, so the rest of the process sees its old
    // XDG_DATA_HOME.
    if (old != nullptr) {
        setenv("XDG_DATA_HOME", oldValue.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(client.prompter.asked.back(),
              std::string(kCleanupDoneCaption) + "|" + kCleanupDoneText);
    // Nothing is lost: the old folder is in the trash, the new one complete.
    EXPECT_EQ(m_gameDir.ReadFile("data/Trash/files/interface/Mine/mine.lua"), "my own plugin");
    EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
    // The cleanup installs the seven catalogue files again.
    EXPECT_EQ(client.view.LastStatus(), Updated(7));
}

// Faults that must end as a failure with the old installation intact and
// nothing written outside the game folder. Each case starts from a complete
// installation of version 210 of MorvikMeter and publishes 211.
struct FailedRunCase {
    const char* what;
    // Breaks something after the first installation.
    std::function<void(UpdateRunTest&, PluginSite&, const std::string& program)> breakIt;
    // A part of the status line that names the cause ("" for none).
    const char* cause;
    // The bad archive replaced the meter for a moment: it is gone, so the
    // next run fetches it, and the meter kept in the update session is back.
    bool meterFileReplaced;
};

class UpdateRunFailureTest : public UpdateRunTest {
public:
    static std::vector<SitePlugin> Meter(int version, const std::string& content) {
        return {{12, "MorvikMeter", version, false, "", {{"meter.lua.zip", content}}},
                {2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}}};
    }
    // Accessors to the fixture's game folder and the temp folder above it.
    std::string Game() const { return m_game; }
    std::string GameRoot() const { return m_gameDir.Path(); }
};

// XORs byte n/2 of a file of n bytes with 0x5A, which changes it; the file must hold more than
// 1000 bytes, and is rewritten atomically.
void FlipMiddleByte(const std::string& path) {
    std::string bytes = platform::ReadWholeFile(path).value_or("");
    ASSERT_GT(bytes.size(), 1000u) << path;
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
}

// Drops the PluginListKey line of InstallSet.ini through its CRLF, then appends one with the new
// key; a null key leaves the file without it.
void SetListKey(const std::string& program, const char* key) {
    std::string text = platform::ReadWholeFile(program + "InstallSet.ini").value_or("");
    const std::size_t at = text.find("PluginListKey=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = text.find("\r\n", at);
    text.erase(at, end + 2 - at);
    if (key != nullptr) {
        text += std::string("PluginListKey=") + key + "\r\n";
    }
    ASSERT_TRUE(platform::WriteFileAtomically(program + "InstallSet.ini", text));
}

// Each case breaks one thing after a complete installation of version 210.
const FailedRunCase kFailedRunCases[] = {
    {"an archive with a flipped byte does not unpack",
     [](UpdateRunTest&, PluginSite& site, const std::string&) {
         // Both lines serve the broken archive, so there is no good copy to fall back to.
         for (const char* line : {"dx", "wt"}) {
             FlipMiddleByte(site.Site() / (std::string(line) + "/12/MorvikMeter/meter.lua.zip"));
         }
     },
     "压缩包已损坏", true},
    {"a wrong PluginListKey",
     [](UpdateRunTest&, PluginSite&, const std::string& program) {
         SetListKey(program, "not-the-key");
     },
     "PluginListKey", false},
    {"no PluginListKey",
     [](UpdateRunTest&, PluginSite&, const std::string& program) { SetListKey(program, nullptr); },
     "没有 PluginListKey", false},
    {"temporary.dat cannot be written",
     [](UpdateRunTest&, PluginSite&, const std::string& program) {
         // A folder named temporary.dat takes the file's place, so writing it fails.
         platform::DeleteFileAt(program + "temporary.dat");
         ASSERT_TRUE(platform::CreateFolder(program + "temporary.dat"));
     },
     "temporary.dat", false},
};

TEST_F(UpdateRunFailureTest, FaultsFailAndKeepTheOldInstallation) {
    // Random contents of 20000 bytes, so old and new differ and are told apart by digest.
    const std::string oldMeter = RandomBytes(20000, 3);
    const std::string newMeter = RandomBytes(20000, 4);
    for (const FailedRunCase& c : kFailedRunCases) {
        SCOPED_TRACE(c.what);
        // Each case starts clean: empty game folder, fresh install settings, and the folder left
        // by the temporary.dat case removed.
        std::filesystem::remove_all(Game());
        platform::CreateFolders(Game());
        m_site.WriteInstallSettings(m_program.Path());
        platform::RemoveEmptyFolder(m_program / "temporary.dat");
        m_site.Publish(Meter(210, oldMeter));
        {
            Client client(m_program.Path());
            client.Start(Game());
            ASSERT_EQ(client.view.LastStatus(), Updated(2));
        }
        // The tree before the broken update, to compare against afterwards.
        const auto before = test::FilesOf(GameRoot());
        m_site.Publish(Meter(211, newMeter));
        c.breakIt(*this, m_site, m_program.Path());

        Client client(m_program.Path());
        client.Start(Game());
        const std::string status = client.view.LastStatus();
        // The status begins with the failed text and names the case's cause.
        EXPECT_EQ(status.rfind(kStatusFailed, 0), 0u) << status;
        EXPECT_NE(status.find(c.cause), std::string::npos) << status;
        EXPECT_NE(client.lastRun.outcome, RunOutcome::Updated);
        EXPECT_NE(client.lastRun.outcome, RunOutcome::NothingToUpdate);
        // The old version stays on record.
        EXPECT_EQ(RecordedVersion("MorvikMeter"), 210);
        // Compared by digest: the files are binary.
        // The update sessions beside interface are the client's own.
        auto digests = [](const std::map<std::string, std::string>& files) {
            std::map<std::string, std::string> out;
            for (const auto& [name, content] : files) {
                if (name.rfind("game/interface.sessions/", 0) != 0) {
                    out[name] = Md5Hex(content);
                }
            }
            return out;
        };
        if (c.meterFileReplaced) {
            EXPECT_EQ(m_gameDir.ReadFile("game/interface/MorvikMeter/meter.lua"), oldMeter);
        }
        EXPECT_EQ(digests(test::FilesOf(GameRoot())), digests(before));
        // No interface.obsoleted is left by a failed run.
        EXPECT_FALSE(platform::PathExists(Game() + "/interface.obsoleted"));
    }
}

// Once the site is whole again, the item that failed is fetched afresh.
TEST_F(UpdateRunFailureTest, ACorruptArchiveIsFetchedAgainNextTime) {
    const std::string meter = RandomBytes(20000, 5);
    m_site.Publish(Meter(211, meter));
    const std::string served = m_site.Site() / "wt/12/MorvikMeter/meter.lua.zip";
    // Both lines serve a damaged archive for the first start.
    FlipMiddleByte(m_site.Site() / "dx/12/MorvikMeter/meter.lua.zip");
    FlipMiddleByte(served);
    {
        Client client(m_program.Path());
        client.Start(Game());
        // Common installs, the meter fails: Updated(1), PartlyFailed, and -1 for the meter's
        // version.
        EXPECT_EQ(client.view.LastStatus(), Updated(1));
        EXPECT_EQ(client.lastRun.outcome, RunOutcome::PartlyFailed);
        EXPECT_EQ(RecordedVersion("MorvikMeter"), -1);
        EXPECT_FALSE(platform::PathExists(Interface() + "/MorvikMeter/meter.lua"));
    }
    // Publishing again writes sound archives, so the meter is fetched afresh.
    m_site.Publish(Meter(211, meter));
    Client client(m_program.Path());
    client.Start(Game());
    EXPECT_EQ(client.view.LastStatus(), Updated(1));
    EXPECT_EQ(RecordedVersion("MorvikMeter"), 211);
    EXPECT_TRUE(platform::ReadWholeFile(Interface() + "/MorvikMeter/meter.lua") == meter);
}

// Isolating an unknown plugin leaves the client's own verlist.ini, so the
// next start finds nothing to update instead of installing everything again.
TEST_F(UpdateRunTest, IsolationKeepsTheVersionRecord) {
    const auto plugins = Catalogue();
    m_site.Publish(plugins);
    {
        Client client(m_program.Path());
        client.Start(m_game);
        ASSERT_EQ(client.view.LastStatus(), Updated(7));
    }
    // OtherPlug=1 in GameSet.ini moves entries the client does not know out of interface.
    settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kOtherPlug, 1);
    m_gameDir.WriteFile("game/interface/Mine/mine.lua", "my own");
    m_gameDir.WriteFile("game/interface/loose.txt", "loose");
    // The version record before isolation, to show it is left as it was.
    const std::string verList = VerList();
    {
        Client client(m_program.Path());
        client.Start(m_game);
        // The summary, then where the unknown add-ons went.
        const auto statuses = client.view.Statuses();
        ASSERT_GE(statuses.size(), 2u);
        // The summary comes second to last, the isolation message last, naming only Mine.
        EXPECT_EQ(statuses[statuses.size() - 2], kStatusNothingToUpdate);
        EXPECT_EQ(client.view.LastStatus(), IsolatedStatusText(m_game, {"Mine"}));
    }
    EXPECT_EQ(VerList(), verList);
    // The unknown folder and the loose file move to interface.obsoleted, but verlist.ini stays in
    // interface.
    EXPECT_EQ(m_gameDir.ReadFile("game/interface.obsoleted/Mine/mine.lua"), "my own");
    EXPECT_EQ(m_gameDir.ReadFile("game/interface.obsoleted/loose.txt"), "loose");
    EXPECT_FALSE(platform::PathExists(m_game + "/interface.obsoleted/verlist.ini"));
    const std::size_t logBefore = m_site.Nginx().AccessLog().size();
    Client client(m_program.Path());
    client.Start(m_game);
    EXPECT_EQ(client.view.LastStatus(), kStatusNothingToUpdate);
    // No archive is requested: the record told the start that all is current.
    EXPECT_EQ(m_site.Nginx().AccessLog().substr(logBefore).find(".zip"), std::string::npos);
    EXPECT_EQ(Installed(), PluginSite::Expected(plugins));
}

// Many small plugins, a large one and a file only the second line serves:
// every lane has work and one item falls back.
std::vector<SitePlugin> ManyPlugins() {
    std::vector<SitePlugin> plugins;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        // Plug0 to Plug11 each get an archive and a plain file of 3000 + 100·i bytes of one
        // letter, so Plug2's file is 3200 bytes of 'c'.
        plugins.push_back({100 + i,
                           "Plug" + n,
                           i + 1,
                           false,
                           "插件" + n,
                           {{"p" + n + ".lua.zip", "p" + n + " body"},
                            {"x" + n + ".txt", std::string(3000 + 100 * i, 'a' + i)}}});
    }
    // Big has 300000 random bytes; Backup's archive is served only by the second line.
    plugins.push_back({200, "Big", 7, false, "大", {{"big.dat.zip", RandomBytes(300000, 9)}}});
    plugins.push_back({201, "Backup", 2, false, "备", {{"b.lua.zip", "only second", false, true}}});
    return plugins;
}

TEST_F(UpdateRunTest, ParallelRunGivesTheTreeAndRecordsOfTheOneEngineRun) {
    auto plugins = ManyPlugins();
    // The middle plugin fails on both lines.
    plugins[6].files[0].onFirst = false;
    plugins[6].files[0].onSecond = false;
    m_site.Publish(plugins);
    // Index 0 holds the one-lane run, index 1 the four-lane run.
    std::map<std::string, std::string> installed[2];
    std::map<std::string, int> records[2];
    RunReport reports[2];
    for (const int lanes : {1, 4}) {
        ClearGame();
        SetParallel(lanes);
        Client client(m_program.Path());
        // Start-up settings are fetched and then Initialise called directly, so its report is
        // returned here.
        FetchStartupSettings(client.state.programFolder, client.state.startup,
                             [](std::uint32_t) {});
        const int i = lanes == 1 ? 0 : 1;
        reports[i] = client.controller->Initialise(m_game);
        installed[i] = Installed();
        records[i] = Records();
        EXPECT_EQ(client.view.fileProgress.back(), 100);
        EXPECT_EQ(client.view.overallProgress.back(), 100);
    }
    // 12 × 2 files, plus Big and Backup, is 26, less Plug6's archive: 25.
    EXPECT_EQ(installed[0].size(), 25u);  // 12 x 2 less the failing file, large, backup
    EXPECT_TRUE(installed[1] == installed[0]);
    EXPECT_EQ(records[1], records[0]);
    EXPECT_EQ(reports[1].outcome, RunOutcome::PartlyFailed);
    EXPECT_EQ(reports[1].succeeded, reports[0].succeeded);
    EXPECT_EQ(reports[1].failed, 1);
    // The failing plugin's other file succeeded, yet the plugin is not
    // whole: it is not recorded, in either run.
    EXPECT_EQ(records[1].count("Plug6"), 0u);
    // 14 plugins less Plug6: 13 recorded.
    EXPECT_EQ(records[1].size(), plugins.size() - 1);
}

// A parallel run of one-file plugins on a slow server, interrupted once a
// file is part-way in; after mend(), the next start ends with everything
// installed and recorded, as a one-engine run does. check() judges the
// interrupted run.
void UpdateRunTest::InterruptParallelRunThenResume(const std::function<void(Client&)>& interrupt,
                                                   const std::function<void(Client&)>& check,
                                                   const std::function<void()>& mend) {
    auto plugins = ManyPlugins();
    for (SitePlugin& plugin : plugins) {
        // Only the first file of each plugin is kept, so each plugin becomes one archive.
        plugin.files.resize(1);
    }
    m_site.Publish(plugins);
    SetParallel(4);
    m_site.SetSlow(true);
    {
        Client client(m_program.Path());
        // Progress may come from several lanes; exchange lets only the first report in range call
        // interrupt.
        std::atomic<bool> interrupted{false};
        client.view.onFileProgress = [&](int percent) {
            if (percent > 0 && percent < 100 && !interrupted.exchange(true)) {
                interrupt(client);
            }
        };
        client.Start(m_game);
        ASSERT_TRUE(interrupted);
        check(client);
    }
    m_site.SetSlow(false);
    mend();
    Client client(m_program.Path());
    client.Start(m_game);
    EXPECT_EQ(client.lastRun.outcome, RunOutcome::Updated);
    EXPECT_TRUE(Installed() == PluginSite::Expected(plugins));
    // One record per plugin: every plugin ended whole.
    EXPECT_EQ(Records().size(), plugins.size());
}

TEST_F(UpdateRunTest, ParallelRunCancelledThenResumedEndsAsTheOneEngineRun) {
    InterruptParallelRunThenResume([](Client& client) { client.controller->Cancel(); },
                                   [](Client& client) {
                                       EXPECT_EQ(client.lastRun.outcome, RunOutcome::Stopped);
                                       EXPECT_EQ(client.view.LastStatus(), kStatusStopped);
                                       EXPECT_FALSE(client.controller->RunActive());
                                   },
                                   [] {});
}

// Only whole plugins are recorded, in a parallel run as in a one-engine one.
TEST_F(UpdateRunTest, ParallelRunSurvivesTheServerDyingAndResumes) {
    // The server is killed mid-file and restarted before the resuming start.
    InterruptParallelRunThenResume(
        [this](Client&) { m_site.Nginx().Kill(); },
        [](Client& client) { EXPECT_NE(client.lastRun.outcome, RunOutcome::Updated); },
        [this] { ASSERT_TRUE(m_site.Nginx().Restart()) << m_site.Nginx().ErrorLog(); });
}

// The worker holds copies of the plan, its items and the game folder: the
// driver thread may check again (and empty or change its lists) while a
// run goes on, and the run still installs what it was given, where it was
// told to.
TEST_F(UpdateRunTest, TheRunKeepsThePlanAndItemsItWasHanded) {
    const std::vector<SitePlugin> plugins = {
        {31, "Kept", 4, false, "", {{"k.lua.zip", "k"}, {"notes.txt", "plain"}}},
    };
    m_site.Publish(plugins);
    StartupState startup;
    ASSERT_EQ(FetchStartupSettings(m_program.Path(), startup, [](std::uint32_t) {}).outcome,
              StartupOutcome::Done);
    NetFetcher fetcher(m_program.Path());
    const RunSettings settings = ReadRunSettings(m_program.Path());
    MainFormLists lists;
    // The server version list is fetched with the settings' PluginListKey into lists.
    FetchServerVersions(m_program.Path(), startup.remoteSettings, settings.pluginListKey, fetcher,
                        lists);
    SelectEntries(m_program.Path(), startup.pluginCatalogue, lists);
    ASSERT_EQ(BuildUpdatePlan(lists, m_game), UpdatePlanResult::Update);

    RecordingView view;
    RecordingPrompter prompter;
    SystemEffects effects;
    // A no-op sleep so the run does not wait between retries.
    effects.sleep = [](std::uint32_t) {};
    RunInputs inputs;
    inputs.programFolder = m_program.Path();
    inputs.gameFolder = m_game;
    inputs.remote = startup.remoteSettings;
    inputs.catalogue = startup.pluginCatalogue;
    inputs.lists = lists;
    inputs.settings = settings;
    // The plan changes after the preparation's copy was taken: it still
    // prepares the plan it was handed.
    lists.updatePlan.clear();
    PreparedItems prepared;
    // Two items: the archive and the plain notes.txt.
    ASSERT_EQ(PrepareDownloadItems(inputs, fetcher, prepared), 2);

    // The worker gets its own copy; the originals are then emptied, so the run can only use what
    // it was handed.
    RunInputs worker = inputs;
    worker.items = prepared.items;
    lists = {};
    prepared.items.clear();
    RunControl control;
    const RunEnd end =
        RunPluginUpdate(worker, RunServices{view, prompter, fetcher, effects}, control);

    EXPECT_EQ(end.report.outcome, RunOutcome::Updated);
    EXPECT_EQ(end.report.succeeded, 2);
    EXPECT_TRUE(Installed() == PluginSite::Expected(plugins));
    EXPECT_EQ(RecordedVersion("Kept"), 4);
    EXPECT_FALSE(platform::PathExists(m_gameDir / "elsewhere"));
}

}  // namespace
}  // namespace kaldra

namespace kaldra {
namespace {

using test::PluginSite;
using test::RecordingPrompter;
using test::RecordingView;
using test::SitePlugin;
using test::TempDir;

// Records what the driver reports, and on which thread.
class RecordingListener : public DriverListener {
public:
    // Called from the driver thread; the mutex guards the shared vectors and the last thread id.
    void OnBusyChanged(bool busy) override {
        std::lock_guard lock(mutex);
        busyChanges.push_back(busy);
        thread = std::this_thread::get_id();
    }
    void OnRunFinished(const RunReport& report) override {
        std::lock_guard lock(mutex);
        reports.push_back(report);
    }
    // Returns a copy taken under the lock, so callers read it without racing the driver.
    std::vector<RunReport> Reports() {
        std::lock_guard lock(mutex);
        return reports;
    }

    std::mutex mutex;
    std::vector<bool> busyChanges;
    std::vector<RunReport> reports;
    std::thread::id thread;
};

class UpdateDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
        state.programFolder = m_program.Path();
        effects.sleep = [](std::uint32_t) {};
        // exitProcess is a no-op, so a driver path that exits does not end the test binary.
        effects.exitProcess = [](int) {};
    }

    PluginSite m_site;
    TempDir m_program;
    TempDir m_gameDir;
    std::string m_game;
    ClientState state;
    RecordingView view;
    RecordingPrompter prompter;
    RecordingListener listener;
    SystemEffects effects;
};

TEST_F(UpdateDriverTest, RequestsRunInOrderOnTheDriverThreadAndReportTheirOutcome) {
    m_site.Publish({{41, "One", 1, false, "一", {{"one.lua.zip", "one"}}}});
    FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
    {
        UpdateDriver driver(state, view, prompter, listener, effects);
        // Both requests are queued; WaitIdle returns once the driver has run them in turn.
        driver.RequestInitialise(m_game);
        driver.RequestUpdateButton();
        driver.WaitIdle();
        EXPECT_FALSE(driver.Busy());
    }
    const auto reports = listener.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].outcome, RunOutcome::Updated);
    EXPECT_EQ(reports[0].succeeded, 1);
    EXPECT_EQ(reports[1].outcome, RunOutcome::NothingToUpdate);
    // The listener ran on the driver's own thread, not the test's.
    EXPECT_NE(listener.thread, std::this_thread::get_id());
    ASSERT_FALSE(listener.busyChanges.empty());
    EXPECT_TRUE(listener.busyChanges.front());
    EXPECT_FALSE(listener.busyChanges.back());
}

TEST_F(UpdateDriverTest, CancelAfterTheLastItemLeavesTheNextRunUntouched) {
    std::vector<SitePlugin> plugins = {
        {51, "First", 1, false, "甲", {{"a.lua.zip", "a1"}}},
        {52, "Last", 1, false, "乙", {{"b.lua.zip", "b1"}}},
    };
    m_site.Publish(plugins);
    FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
    UpdateDriver driver(state, view, prompter, listener, effects);
    // The press lands after the last item's cancel check, while the run
    // still shows its cancel button.
    std::atomic<int> overallCalls{0};
    view.onOverallProgress = [&](int) {
        // The request is made from the run's second overall progress report, while the run is
        // still busy.
        if (++overallCalls == 2) {
            driver.RequestUpdateButton();
        }
    };
    driver.RequestInitialise(m_game);
    driver.WaitIdle();
    view.onOverallProgress = nullptr;
    // The late press leaves no cancel request behind.
    EXPECT_FALSE(driver.Controller().Control().cancelRequested.load());

    // A newer set: the next run installs every item, not just the first.
    plugins[0].version = 2;
    plugins[0].files[0].content = "a2, newer";
    plugins[1].version = 2;
    plugins[1].files[0].content = "b2, newer";
    m_site.Publish(plugins);
    driver.RequestUpdateButton();
    driver.WaitIdle();
    const auto reports = listener.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].outcome, RunOutcome::Updated);
    // Both items succeed, so the late press did not cut the next run short.
    EXPECT_EQ(reports[1].succeeded, 2);
    EXPECT_EQ(driver.Controller().UpdateButtonCaption(), kUpdateCaption);
    EXPECT_EQ(platform::ReadWholeFile(m_game + "/interface/Last/b.lua").value_or(""), "b2, newer");
}

TEST_F(UpdateDriverTest, PieceDelayOfTheInstallationReachesBothEngines) {
    m_site.Publish({{61, "One", 1, false, "一", {{"one.lua.zip", "one"}}}});
    for (const int delay : {0, 3}) {
        // DownloadPieceDelayMs in [Install] of InstallSet.ini, set to 0 and then 3.
        platform::WritePrivateProfileString("Install", "DownloadPieceDelayMs",
                                            std::to_string(delay),
                                            m_program.Path() + "InstallSet.ini");
        // A fresh state per pass, so the setting is read anew.
        ClientState fresh;
        fresh.programFolder = m_program.Path();
        FetchStartupSettings(fresh.programFolder, fresh.startup, [](std::uint32_t) {});
        MainFormController controller(fresh, view, prompter, effects);
        controller.Initialise(m_game);
        controller.OnUpdateButton();
        EXPECT_EQ(controller.Control().primaryLoader.PieceDelayMs(),
                  static_cast<std::uint32_t>(delay));
        EXPECT_EQ(controller.Control().secondaryLoader.PieceDelayMs(),
                  static_cast<std::uint32_t>(delay));
        // Removing verlist.ini makes the next pass a first installation again.
        platform::DeleteFileAt(m_game + "/interface/verlist.ini");
    }
}

TEST_F(UpdateDriverTest, ShutdownStopsALongRunAndSaysSo) {
    // 4 << 20 is 4194304 bytes, served as a plain file.
    m_site.Publish({{71, "Big", 1, false, "大", {{"big.dat", std::string(4 << 20, 'x')}}}});
    // A slow line: one piece every 20 ms would take minutes.
    platform::WritePrivateProfileString("Install", "DownloadPieceDelayMs", "20",
                                        m_program.Path() + "InstallSet.ini");
    FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
    std::atomic<bool> stopped{false};
    auto driver = std::make_unique<UpdateDriver>(state, view, prompter, listener, effects);
    std::atomic<bool> downloading{false};
    view.onFileProgress = [&](int percent) {
        if (percent > 0) {
            downloading = true;
        }
    };
    driver->RequestInitialise(m_game);
    // Waits up to 60 seconds for the first piece to arrive.
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 60000;
    while (!downloading && platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(10);
    }
    ASSERT_TRUE(downloading);
    // Shutdown is begun while the file is downloading; destroying the driver then waits for the
    // run to stop and for the callback.
    driver->BeginShutdown([&] { stopped = true; });
    driver.reset();
    EXPECT_TRUE(stopped);
    const auto reports = listener.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, RunOutcome::Stopped);
}

}  // namespace
}  // namespace kaldra
