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
            return FetchStartupSettings(state, [](std::uint32_t) {});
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

}  // namespace
}  // namespace kaldra::gui
