// The window client's start-up: the first-run dialogs in their order, the
// splash with its worker, the cannot-update end, and the frame it hands on to.

#include "app/Application.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "account/Login.h"
#include "app/MainWindow.h"
#include "app/QtPrompter.h"
#include "config/LocalSettings.h"
#include "dialogs/MessageBox.h"
#include "dialogs/Tasks.h"
#include "kit/DialogKit.h"
#include "kit/ModalGuard.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/fakes/LoopbackFormServer.h"
#include "update/PluginSiteKit.h"

namespace kaldra::gui {
namespace {

class StartupTest : public ::testing::Test {
protected:
    StartupTest() {
        // Mirrors that refuse at once.
        m_dir.WriteFile("InstallSet.ini",
                        "[Install]\r\nMirrorUrl1=http://127.0.0.1:1/a\r\n"
                        "MirrorUrl2=http://127.0.0.1:1/b\r\n");
    }

    StartupWindows Recording() {
        StartupWindows windows;
        windows.serverSelection = [this](ClientState&) {
            steps << QStringLiteral("server");
            return serverAnswer;
        };
        windows.setupWizard = [this](ClientState&) { steps << QStringLiteral("wizard"); };
        windows.cannotUpdateNotice = [this](ClientState&) { steps << QStringLiteral("notice"); };
        windows.fetch = [this](ClientState& state) {
            steps << QStringLiteral("splash");
            return FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
        };
        return windows;
    }
    std::string GameSet() const { return settings::GameSetPath(m_dir.Path()); }

    test::TempDir m_dir;
    ModalGuard guard;
    QStringList steps;
    bool serverAnswer = true;
};

TEST_F(StartupTest, FirstRunShowsServerSplashWizardInOrderThenTheFrame) {
    m_dir.WriteFile("URLInfo.ini", "[URLInfo]\r\n");  // an old copy: reduced mode
    Application app(m_dir.Path(), Recording());
    int exitCode = -1;
    ASSERT_TRUE(app.Start(exitCode));
    EXPECT_EQ(steps, (QStringList{QStringLiteral("server"), QStringLiteral("splash"),
                                  QStringLiteral("wizard")}));
    ASSERT_NE(app.Frame(), nullptr);
    EXPECT_TRUE(app.Frame()->isVisible());
    EXPECT_EQ(app.State().startup.remoteSettingsState.load(), RemoteSettingsState::Unavailable);
    EXPECT_EQ(settings::ReadInt(GameSet(), settings::kStartupIsRun), 1);
}

TEST_F(StartupTest, LaterStartsShowOnlyTheSplash) {
    settings::WriteText(GameSet(), settings::kIsRun, "1");
    m_dir.WriteFile("URLInfo.ini", "[URLInfo]\r\n");
    Application app(m_dir.Path(), Recording());
    int exitCode = -1;
    ASSERT_TRUE(app.Start(exitCode));
    EXPECT_EQ(steps, QStringList{QStringLiteral("splash")});
}

TEST_F(StartupTest, CancelledServerSelectionEndsWithoutWindowOrMarker) {
    serverAnswer = false;
    Application app(m_dir.Path(), Recording());
    int exitCode = -1;
    EXPECT_FALSE(app.Start(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(steps, QStringList{QStringLiteral("server")});
    EXPECT_EQ(app.Frame(), nullptr);
    EXPECT_EQ(settings::ReadInt(GameSet(), settings::kStartupIsRun), -1);
}

TEST_F(StartupTest, NoMirrorAndNoOldSettingsShowTheNoticeAndEnd) {
    settings::WriteText(GameSet(), settings::kIsRun, "1");
    Application app(m_dir.Path(), Recording());
    int exitCode = -1;
    EXPECT_FALSE(app.Start(exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("splash"), QStringLiteral("notice")}));
    EXPECT_EQ(app.Frame(), nullptr);
}

TEST_F(StartupTest, ExitStopsTheDriverThenClosesTheFrame) {
    settings::WriteText(GameSet(), settings::kIsRun, "1");
    settings::WriteText(GameSet(), settings::kIsTips, "0");
    m_dir.WriteFile("URLInfo.ini", "[URLInfo]\r\n");
    Application app(m_dir.Path(), Recording());
    int exitCode = -1;
    ASSERT_TRUE(app.Start(exitCode));
    bool finished = false;
    QObject::connect(&app, &Application::finished, &app, [&] { finished = true; });
    app.Frame()->ExitProcedure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
    EXPECT_FALSE(app.Frame()->isVisible());
}

// The splash and the frame's driver take their small files from the fetcher
// the start-up is given, not from the network.
TEST_F(StartupTest, SplashAndDriverFetchThroughTheGivenFetcher) {
    test::FakeSite site;
    site.Publish({{2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}}});
    site.WriteInstallSettings(m_dir.Path());
    settings::WriteText(GameSet(), settings::kIsRun, "1");
    settings::WriteInt(GameSet(), settings::kPathType, 1);
    settings::WriteText(GameSet(), settings::kPathText, m_dir / "game/gameupdater.exe");
    m_dir.WriteFile("game/interface/verlist.ini", "[PlugVersionInfo]\r\nCommon=5\r\n");
    StartupWindows windows = Recording();
    windows.fetch = [&](ClientState& state) {
        steps << QStringLiteral("splash");
        return FetchStartupSettings(state.programFolder, state.startup, site.fetcher,
                                    [](std::uint32_t) {});
    };
    windows.fetcher = &site.fetcher;
    Application app(m_dir.Path(), std::move(windows));
    int exitCode = -1;
    ASSERT_TRUE(app.Start(exitCode));
    EXPECT_EQ(app.State().startup.remoteSettingsState.load(), RemoteSettingsState::Read);
    EXPECT_EQ(site.fetcher.Count(site.Url("/inf/URLInfo.dat")), 1);
    const std::string list = site.Url("/ver/verlist9.dat");
    ASSERT_TRUE(QTest::qWaitFor([&] { return site.fetcher.Count(list) == 1; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.Driver()->Busy(); }, 30000));
}

// "启动游戏" with no launcher: the message, then the real settings dialog
// over the frame (it used to be a placeholder box), and the launcher chosen
// there takes the program folder's plugins beside it.
// The settings dialog is expected here, so no modal guard watches.
TEST(StartGame, WithoutALauncherLeadsThroughTheSettingsToThePluginMove) {
    test::TempDir dir;
    dir.WriteFile("InstallSet.ini", "[Install]\r\nMirrorUrl1=http://127.0.0.1:1/a\r\n");
    settings::WriteText(settings::GameSetPath(dir.Path()), settings::kIsRun, "1");
    dir.WriteFile("URLInfo.ini", "[URLInfo]\r\n");  // reduced mode: no update runs
    dir.WriteFile("interface/Bag/bag.lua", "bag");
    const std::string launcher = dir.WriteFile("game/gameupdater.exe", "#!/bin/sh\n");
    StartupWindows windows;
    windows.fetch = [](ClientState& state) {
        return FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
    };
    Application app(dir.Path(), std::move(windows));
    int exitCode = -1;
    ASSERT_TRUE(app.Start(exitCode));
    MessageBoxScript::Begin();
    MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
    QString settingsShown;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, &chooser, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->objectName() != QStringLiteral("settingsDialog")) {
            return;
        }
        settingsShown = dialog->objectName();
        dialog->findChild<QAbstractButton*>(QStringLiteral("manualFolderRadioButton"))->click();
        dialog->findChild<QLineEdit*>(QStringLiteral("pathLineEdit"))
            ->setText(QString::fromStdString(launcher));
        dialog->findChild<QAbstractButton*>(QStringLiteral("okButton"))->click();
    });
    chooser.start(20);
    QSignalSpy launched(&app.Client(), &UpdateClient::launchFinished);
    auto* start = app.Frame()->findChild<QAbstractButton*>(QStringLiteral("startGameButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->isEnabled(); }, 30000));
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return launched.count() == 1; }, 30000));
    EXPECT_EQ(launched[0][0].value<LaunchOutcome>(), LaunchOutcome::PluginsMoved);
    EXPECT_EQ(settingsShown, QStringLiteral("settingsDialog"));
    const auto asked = MessageBoxScript::TakeAsked();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].text, QString::fromUtf8(kLauncherMissingText));
    EXPECT_EQ(MessageBoxScript::UnexpectedCount(), 0);
    MessageBoxScript::End();
    EXPECT_EQ(dir.ReadFile("game/interface/Bag/bag.lua"), "bag");
    EXPECT_FALSE(platform::PathExists(dir / "interface/Bag"));
}

// The questions keep the caption they are asked with: the cleanup's has
// none (it used to get the client title).
TEST(QtPrompter, AQuestionKeepsItsCaptionEvenAnEmptyOne) {
    ClientState state;
    QtPrompter prompter(state.gameFolder);
    MessageBoxScript::Begin();
    for (const char* caption : {"", "提示信息"}) {
        MessageBoxScript::QueueAnswer(PromptAnswer::Ok);
        prompter.Ask(caption, kCleanupQuestion, PromptButtons::OkCancel, PromptIcon::Warning);
        const auto asked = MessageBoxScript::TakeAsked();
        ASSERT_EQ(asked.size(), 1U);
        EXPECT_EQ(asked[0].caption, QString::fromUtf8(caption));
    }
    MessageBoxScript::End();
}

// Exit with a login in flight: the application's end waits for the login,
// whose answer writes the session into the application's state, before
// that state goes (the worker used to write into freed memory); and the
// login gives up at once rather than hold the exit until its time-out while
// the server stays silent (the exit used to wait for it).
TEST(Exit, ALoginInFlightEndsBeforeTheStateGoesAndDoesNotHoldTheExit) {
    test::TempDir dir;
    auto gate = std::make_shared<kit::Gate>();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    test::LoopbackFormServer server([gate, answered](const test::RecordedRequest&) {
        gate->Wait();
        *answered = true;
        return test::LoopbackFormServer::Ok("101");
    });
    dir.WriteFile("InstallSet.ini",
                  "[Install]\r\nMirrorUrl1=http://127.0.0.1:1/a\r\nSavedPasswordKey=VELMORAN\r\n");
    const std::string gameSet = settings::GameSetPath(dir.Path());
    settings::WriteText(gameSet, settings::kIsRun, "1");
    settings::WriteText(gameSet, settings::kIsTips, "0");
    dir.WriteFile("URLInfo.ini", "[URLInfo]\r\n");  // reduced mode: no probes, no update
    ASSERT_TRUE(SaveLoginSettings(dir.Path(), "player", "secret", true));
    StartupWindows windows;
    const std::string domain = "127.0.0.1:" + std::to_string(server.Port());
    windows.fetch = [domain](ClientState& state) {
        StartupReport report =
            FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
        state.startup.remoteSettings.slots["MYMACRO_BIZ_BUILD_DOMAIN"] = domain;
        state.startup.remoteSettings.slots["URL_USER_LOGIN"] = "/user/login.php";
        return report;
    };
    auto app = std::make_unique<Application>(dir.Path(), std::move(windows));
    int exitCode = -1;
    ASSERT_TRUE(app->Start(exitCode));
    // The remembered account logs in by itself; its request waits at the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->Reached(); }, 30000));

    app.reset();
    EXPECT_FALSE(*answered) << "the exit waited for the server";
    EXPECT_EQ(SharedTaskPool()->activeThreadCount(), 0) << "the login outlived the state";
    gate->Open();
    EXPECT_EQ(server.Requests().size(), 1U);
}

}  // namespace
}  // namespace kaldra::gui
