// Starting the game's launcher (a stand-in script started by argv), the
// missing-launcher path with the move of the program folder's plugins, and
// the desktop shortcut.
#include "update/GameLaunch.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/ProgramStart.h"
#include "support/TempDir.h"
#include "support/fakes/FakeFetcher.h"
#include "support/fakes/RecordingFakes.h"
#include "update/RunServices.h"
#include "update/RunSettings.h"

namespace kaldra {
namespace {

using test::RecordingPrompter;
using test::RecordingView;
using test::TempDir;

// Each test gets a program folder client/ in a fresh temp folder and a sleep effect that returns
// at once, so any waits in the launch path cost nothing.
class GameLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_programFolder = m_dir / "client/";
        platform::CreateFolders(m_programFolder);
        m_effects.sleep = [](std::uint32_t) {};
    }

    // A launcher that records its arguments and working folder.
    std::string WriteLauncher(const std::string& relative) {
        const std::string marker = m_dir / "started.txt";
        // The script writes its argument count to a .tmp file and renames it onto the marker, so
        // the marker only ever appears with its whole content and LauncherRan never reads it half
        // written.
        const std::string path =
            m_dir.WriteFile(relative, "#!/bin/sh\necho \"args:$#\" > '" + marker + ".tmp'\nmv '" +
                                          marker + ".tmp' '" + marker + "'\n");
        platform::MarkExecutable(path);
        return path;
    }

    bool LauncherRan() {
        // Polls every 20 ms for up to 30 s, since the launcher runs on its own; true only when it
        // ran and was given no arguments.
        const std::uint64_t guard = platform::MonotonicMilliseconds() + 30000;
        while (platform::MonotonicMilliseconds() < guard) {
            if (platform::FileExists(m_dir / "started.txt")) {
                return m_dir.ReadFile("started.txt") == "args:0\n";
            }
            platform::SleepMilliseconds(20);
        }
        return false;
    }

    // As the start-game button does: the settings read as it starts.
    LaunchOutcome Launch() {
        const RunServices services{m_view, m_prompter, m_fetcher, m_effects};
        // The settings are read anew at each call, so values a test or the dialog hook wrote
        // before it take effect.
        return LaunchGame(m_programFolder, ReadRunSettings(m_programFolder), services);
    }

    std::string GameSet() const { return settings::GameSetPath(m_programFolder); }

    TempDir m_dir;
    std::string m_programFolder;
    RecordingView m_view;
    RecordingPrompter m_prompter;
    SystemEffects m_effects;
    test::FakeFetcher m_fetcher;
};

TEST_F(GameLaunchTest, LauncherInTheProgramFolderStartsAndTheWindowHides) {
    WriteLauncher("client/gameupdater.exe");
    // PathType 0 makes the launcher the one in the program folder; PathType 1, in the next test,
    // takes the path in PathText.
    settings::WriteInt(GameSet(), settings::kPathType, 0);
    EXPECT_EQ(Launch(), LaunchOutcome::Started);
    EXPECT_TRUE(m_view.hidden);
    EXPECT_TRUE(m_prompter.asked.empty());
    EXPECT_TRUE(LauncherRan());
}

TEST_F(GameLaunchTest, LauncherNamedInPathTextStarts) {
    const std::string launcher = WriteLauncher("game folder/gameupdater.exe");
    settings::WriteInt(GameSet(), settings::kPathType, 1);
    settings::WriteText(GameSet(), settings::kPathText, launcher);
    EXPECT_EQ(Launch(), LaunchOutcome::Started);
    EXPECT_TRUE(LauncherRan());
}

// The launcher counts as the game from its first moment, wherever it lies.
TEST_F(GameLaunchTest, TheStartedLauncherIsFollowed) {
    // exec keeps the launcher's own pid running until it is killed, so the watch has a live
    // process to report.
    const std::string launcher =
        m_dir.WriteFile("elsewhere/gameupdater.exe", "#!/bin/sh\nexec sleep 1000\n");
    platform::MarkExecutable(launcher);
    settings::WriteInt(GameSet(), settings::kPathType, 1);
    settings::WriteText(GameSet(), settings::kPathText, launcher);
    GameWatch watch;
    const RunServices services{m_view, m_prompter, m_fetcher, m_effects, &watch};
    ASSERT_EQ(LaunchGame(m_programFolder, ReadRunSettings(m_programFolder), services),
              LaunchOutcome::Started);
    // The folder asked about is not where the launcher lies, yet the watch reports it.
    const auto running = watch.Running(m_dir / "game");
    ASSERT_TRUE(running);
    EXPECT_EQ(running->sign, platform::GameProcessSign::FollowedLauncher);
    ::kill(running->pid, SIGKILL);
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 30000;
    while (watch.Running(m_dir / "game") && platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(20);
    }
    EXPECT_FALSE(watch.Running(m_dir / "game"));
}

// A launcher that does not start leaves the window where it was and tells
// the player why (it used to hide the window and only write a trace).
TEST_F(GameLaunchTest, ALauncherThatDoesNotStartIsShownToThePlayer) {
    struct Case {
        const char* what;
        const char* content;
        bool executable;
        const char* text;
    };
    // The first file starts like a Windows program and is not marked executable, giving the wine
    // text; the second is executable but names an interpreter that does not exist, giving the
    // general failure text.
    const Case cases[] = {
        {"windows program without wine", "MZ\x90\x00 not really a program", false,
         kLaunchNeedsWineText},
        {"not a program", "#!/nonexistent/interpreter\n", true, kLaunchFailedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The wine case is only checked where no wine is found on the PATH.
        if (c.text == kLaunchNeedsWineText && platform::FindInPath("wine")) {
            continue;  // wine is installed here
        }
        // A fresh view and prompter per case, so hidden and asked reflect this case alone.
        RecordingView view;
        RecordingPrompter prompter;
        const std::string path = m_dir.WriteFile("client/gameupdater.exe", c.content);
        if (c.executable) {
            platform::MarkExecutable(path);
        }
        settings::WriteInt(GameSet(), settings::kPathType, 0);
        const RunServices services{view, prompter, m_fetcher, m_effects};
        EXPECT_EQ(LaunchGame(m_programFolder, ReadRunSettings(m_programFolder), services),
                  LaunchOutcome::StartFailed);
        EXPECT_FALSE(view.hidden);
        // The prompter records each message as the title, a bar, then the text.
        EXPECT_EQ(prompter.asked,
                  std::vector<std::string>{std::string(kClientTitle) + "|" + c.text});
    }
}

TEST_F(GameLaunchTest, MissingLauncherSendsToTheSettingsAndMovesThePlugins) {
    m_dir.WriteFile("client/interface/Bag/bag.lua", "bag");
    m_dir.WriteFile("client/interface/verlist.ini", "[PlugVersionInfo]\r\nBag=3\r\n");
    WriteLauncher("game/gameupdater.exe");
    // The user picks the launcher in the settings dialog.
    m_prompter.onSettingsDialog = [&] {
        settings::WriteInt(GameSet(), settings::kPathType, 1);
        settings::WriteText(GameSet(), settings::kPathText, m_dir / "game/gameupdater.exe");
    };
    // With no launcher the player is told, the settings dialog opens once, and the launcher picked
    // there lies in another folder, so the program folder's interface folder, version record
    // included, goes to that folder's interface and is removed from client/.
    EXPECT_EQ(Launch(), LaunchOutcome::PluginsMoved);
    EXPECT_EQ(m_prompter.asked,
              std::vector<std::string>{std::string(kClientTitle) + "|" + kLauncherMissingText});
    EXPECT_EQ(m_prompter.settingsDialogs.load(), 1);
    EXPECT_EQ(m_dir.ReadFile("game/interface/Bag/bag.lua"), "bag");
    EXPECT_EQ(m_dir.ReadFile("game/interface/verlist.ini"), "[PlugVersionInfo]\r\nBag=3\r\n");
    EXPECT_FALSE(platform::PathExists(m_dir / "client/interface"));
    EXPECT_FALSE(m_view.hidden);
    EXPECT_FALSE(platform::FileExists(m_dir / "started.txt")) << "the game is not started";
}

TEST_F(GameLaunchTest, PluginsStayWhenTheCopyIsIncompleteOrThePathWasSetBefore) {
    m_dir.WriteFile("client/interface/Bag/bag.lua", "bag");
    // A file where the game's interface folder must go: the copy fails.
    m_dir.WriteFile("game/interface", "in the way");
    m_prompter.onSettingsDialog = [&] {
        settings::WriteInt(GameSet(), settings::kPathType, 1);
        settings::WriteText(GameSet(), settings::kPathText, m_dir / "game/gameupdater.exe");
    };
    // The outcome is still PluginsMoved though the copy failed; the plugins stay in client/ rather
    // than being removed.
    EXPECT_EQ(Launch(), LaunchOutcome::PluginsMoved);
    EXPECT_EQ(m_dir.ReadFile("client/interface/Bag/bag.lua"), "bag");

    // PathType was 0 (not missing) before the dialog: nothing moves.
    platform::DeleteFileAt(m_dir / "game/interface");
    settings::WriteInt(GameSet(), settings::kPathType, 0);
    // With PathType 0 the outcome is NoLauncher, and the game folder gets no interface folder.
    EXPECT_EQ(Launch(), LaunchOutcome::NoLauncher);
    EXPECT_EQ(m_dir.ReadFile("client/interface/Bag/bag.lua"), "bag");
    EXPECT_FALSE(platform::PathExists(m_dir / "game/interface"));
}

TEST_F(GameLaunchTest, LauncherChosenInTheProgramFolderKeepsThePlugins) {
    m_dir.WriteFile("client/interface/Bag/bag.lua", "bag");
    // The client lives in the game folder and the user picks its own launcher.
    m_prompter.onSettingsDialog = [&] {
        settings::WriteInt(GameSet(), settings::kPathType, 1);
        settings::WriteText(GameSet(), settings::kPathText, m_dir / "client/gameupdater.exe");
    };
    // The outcome is not checked here; only that picking client/'s own launcher leaves the plugins
    // in place.
    Launch();
    EXPECT_EQ(m_dir.ReadFile("client/interface/Bag/bag.lua"), "bag");
}

// Exec holds the path in double quotes. In the text, $, ` and " each get two backslashes before
// them, a backslash becomes four and % becomes %%; a path with a line break gives no entry at all.
TEST(DesktopShortcutTest, EntryQuotesThePath) {
    struct Case {
        std::string target;
        std::string exec;
    };
    const Case cases[] = {
        {"/opt/kaldra/MorvikCj", "Exec=\"/opt/kaldra/MorvikCj\""},
        {"/opt/My Games/MorvikCj", "Exec=\"/opt/My Games/MorvikCj\""},
        {"/opt/$x`y\"z/100%", "Exec=\"/opt/\\\\$x\\\\`y\\\\\"z/100%%\""},
        {"/opt/a\\b", "Exec=\"/opt/a\\\\\\\\b\""},
    };
    for (const Case& c : cases) {
        const std::string text = DesktopEntryText(c.target);
        // The newlines around the Exec line make it match only as a whole line.
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Name=" + std::string(kClientTitle) + "\n"), std::string::npos);
    }
    EXPECT_EQ(DesktopEntryText("/opt/line\nbreak"), "");
}

TEST(DesktopShortcutTest, WrittenExecutableOnTheDesktop) {
    TempDir dir;
    platform::CreateFolders(dir / "Desktop");
    // The shortcut file is named after kClientTitle with .desktop, holds exactly
    // DesktopEntryText's output and is executable, as test -x checks; an empty desktop folder
    // gives false.
    ASSERT_TRUE(WriteDesktopShortcut(dir / "Desktop", "/opt/kaldra/MorvikCj"));
    const std::string file = dir / ("Desktop/" + std::string(kClientTitle) + ".desktop");
    EXPECT_EQ(platform::ReadWholeFile(file).value_or(""), DesktopEntryText("/opt/kaldra/MorvikCj"));
    EXPECT_EQ(test::RunProgram({"test", "-x", file}), 0);
    EXPECT_FALSE(WriteDesktopShortcut("", "/opt/kaldra/MorvikCj"));
}

}  // namespace
}  // namespace kaldra
