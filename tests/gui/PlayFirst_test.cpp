// The window client while the game runs: a stand-in game (a real program
// copied into the game folder) around real runs from nginx. The start-up's
// update waits and then runs by itself; the button asks first.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "config/ClientBuild.h"
#include "kit/MainFormRig.h"
#include "kit/ModalGuard.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/ServerProcess.h"
#include "update/GameWatch.h"
#include "update/PluginSiteKit.h"
#include "update/StartupFetch.h"
#include "update/UpdateRun.h"

namespace kaldra::gui {
namespace {

using test::MainFormHost;
using Plugins = std::vector<::kaldra::test::SitePlugin>;

// Spins the Qt event loop through QTest::qWaitFor until the condition holds or the timeout passes,
// and returns false on timeout. The 60-second default leaves room for the client's two-second
// polling of the process table.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 60000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

class PlayFirstWindowTest : public ::testing::Test {
protected:
    // Points the client's install settings at the plugin site, then copies the system sleep
    // program to game/bin/KaldraGame. A process started from that copy has an executable path
    // containing KaldraGame, which is what the client looks for.
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_game = m_gameDir / "game";
        ASSERT_TRUE(platform::CreateFolders(m_game + "/bin"));
        const auto sleep = platform::FindInPath("sleep");
        ASSERT_TRUE(sleep);
        m_standIn = m_game + "/bin/KaldraGame";
        ASSERT_EQ(::kaldra::test::RunProgram({"cp", *sleep, m_standIn}), 0);
    }

    // The real pauses: the wait looks at the process table every two seconds.
    std::unique_ptr<MainFormHost> StartClient() {
        SystemEffects hooks;
        hooks.sleep = [](std::uint32_t ms) { platform::SleepMilliseconds(ms); };
        // The exit hook does nothing, so a client that asks to exit cannot end the test process.
        hooks.exitProcess = [](int) {};
        auto host = std::make_unique<MainFormHost>(
            MainFormHost::Prefilled{}, m_program.Path(),
            [](ClientState& state) {
                // The start-up fetch gets a sleep hook that returns at once, so only the waits
                // that go through hooks.sleep take real time.
                FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
            },
            hooks);
        host->show();
        return host;
    }

    void StartGame() {
        // sleep reads its argument as seconds, so the process lives far longer than any wait here
        // and ends only through Stop.
        ASSERT_TRUE(m_standInProcess.Start({m_standIn, "1000"}, m_gameDir / "game.log"));
        // Waits until /proc/<pid>/exe resolves to the copied file, so the process already shows
        // under that name before the client starts looking for it.
        ASSERT_TRUE(WaitFor([&] {
            return platform::RunAndCapture(
                       {"readlink", "/proc/" + std::to_string(m_standInProcess.Pid()) + "/exe"},
                       10000)
                       .output.find("KaldraGame") != std::string::npos;
        }));
    }

    std::string Installed(const std::string& file) const {
        // A file that is missing or cannot be read counts as "", which the tests treat as not
        // installed.
        return platform::ReadWholeFile(m_game + "/interface/" + file).value_or("");
    }

    ::kaldra::test::PluginSite m_site;
    ::kaldra::test::TempDir m_program;
    ::kaldra::test::TempDir m_gameDir;
    std::string m_game;
    std::string m_standIn;
    ::kaldra::test::ServerProcess m_standInProcess;
};

TEST_F(PlayFirstWindowTest, TheStartUpdateWaitsForTheGameAndRunsWhenItEnds) {
    m_site.Publish(Plugins{{61, "Frames", 1, false, "框体", {{"f.lua.zip", "frames v1"}}}});
    StartGame();
    ModalGuard guard;
    auto host = StartClient();
    auto* status = host->findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_NE(status, nullptr);
    // Initialise starts the update. With the game running, it must stop at the waiting status and
    // install nothing.
    host->client->Initialise(m_game);
    ASSERT_TRUE(WaitFor([&] { return status->text() == Text(kStatusWaitingForGame); }))
        << status->text().toStdString();
    EXPECT_EQ(Installed("Frames/f.lua"), "");

    // Once the process ends, the waiting update goes ahead with no question asked (asked stays 0).
    // The count between the two status pieces is 1, for the one published plugin.
    m_standInProcess.Stop();
    ASSERT_TRUE(WaitFor([&] {
        return status->text() ==
               Text(kStatusUpdatedBefore) + QStringLiteral("1") + Text(kStatusUpdatedAfter);
    })) << status->text().toStdString();
    EXPECT_EQ(Installed("Frames/f.lua"), "frames v1");
    EXPECT_EQ(host->windows.asked, 0);
    EXPECT_TRUE(guard.Closed().isEmpty());
}

TEST_F(PlayFirstWindowTest, TheButtonAsksWhileTheGameRunsAndGoesAheadOnlyOnYes) {
    Plugins plugins{{62, "Bags", 1, false, "背包", {{"b.lua.zip", "bags v1"}}}};
    m_site.Publish(plugins);
    ModalGuard guard;
    auto host = StartClient();
    auto* status = host->findChild<QLabel*>(QStringLiteral("statusLabel"));
    auto* update = host->findChild<QPushButton*>(QStringLiteral("updateButton"));
    ASSERT_NE(update, nullptr);
    host->client->Initialise(m_game);
    // The first update runs with no game, so it installs v1 unasked. The test then waits until the
    // driver is idle and the button is enabled, so the click below starts a fresh run.
    ASSERT_TRUE(WaitFor([&] { return Installed("Bags/b.lua") == "bags v1"; }));
    ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy() && update->isEnabled(); }));

    // Version 2 gives the button something to install, so the result tells the steps apart: No
    // keeps "bags v1" and Yes brings "bags v2".
    plugins[0].version = 2;
    plugins[0].files[0].content = "bags v2";
    m_site.Publish(plugins);
    StartGame();
    struct Step {
        PromptAnswer answer;
        const char* installed;
    };
    // No must come before Yes. If Yes ran first, v2 would already be installed and the No step
    // could not show that nothing changed.
    for (const Step step :
         {Step{PromptAnswer::No, "bags v1"}, Step{PromptAnswer::Yes, "bags v2"}}) {
        // The count from before the click proves that each step raises its own new question.
        const int asked = host->windows.asked;
        host->windows.answer = step.answer;
        QTest::mouseClick(update, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return host->windows.asked > asked; }));
        EXPECT_EQ(host->windows.lastText, kGameRunningQuestion);
        ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy() && update->isEnabled(); }));
        EXPECT_EQ(Installed("Bags/b.lua"), step.installed) << status->text().toStdString();
    }
    EXPECT_TRUE(guard.Closed().isEmpty());
}

// Turns waiting on and then off. The waiting text must appear in and then leave the tray tooltip,
// and the client title stays its prefix both times.
TEST(PlayFirstTray, TheTipFollowsTheWait) {
    test::ClientHost client;
    FrameHooks hooks;
    MainWindow frame(client.state, hooks, true);
    frame.ConnectClient(client.client);
    ASSERT_NE(frame.Tray(), nullptr);
    const QString title = QString::fromUtf8(kClientTitle);
    for (const bool waiting : {true, false}) {
        client.client.SetWaitingForGame(waiting);
        ASSERT_TRUE(WaitFor([&] {
            return frame.Tray()->Icon().toolTip().contains(Text(kStatusWaitingForGame)) == waiting;
        }));
        EXPECT_TRUE(frame.Tray()->Icon().toolTip().startsWith(title));
    }
    client.prompter.Shutdown();
}

}  // namespace
}  // namespace kaldra::gui
