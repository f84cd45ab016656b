// The window client's start-up: the first-run dialogs in their order, the
// splash with its worker, the cannot-update end, and the frame it hands on to.

#include "app/Application.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/MainWindow.h"
#include "config/LocalSettings.h"
#include "kit/ModalGuard.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"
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

}  // namespace
}  // namespace kaldra::gui
