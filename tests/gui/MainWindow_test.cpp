// The frame: its window rules, menus, tray behaviour and exit procedure.

#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/OpenUrl.h"
#include "app/TrayIcon.h"
#include "config/LocalSettings.h"
#include "dialogs/MessageBox.h"
#include "kit/ModalGuard.h"
#include "platform/PrivateProfile.h"
#include "support/TempDir.h"

namespace kaldra::gui {
namespace {

class FrameTest : public ::testing::Test {
protected:
    // Every settings path the frame derives from programFolder, such as GameSetPath and VerPath,
    // lands inside the temporary directory, so each test starts with no settings files and leaves
    // none behind.
    FrameTest() { state.programFolder = m_dir.Path(); }

    // Builds and shows a frame whose exit-confirmation hook is a counter returning confirmAnswer,
    // so a test chooses the user's answer and counts the prompts; trayAvailable decides whether
    // the frame may hide to a tray.
    std::unique_ptr<MainWindow> MakeFrame(bool trayAvailable) {
        FrameHooks hooks;
        // The hook captures this rather than the current answer, so changing confirmAnswer after
        // MakeFrame still changes what later prompts return.
        hooks.confirmExit = [this] {
            ++confirmations;
            return confirmAnswer;
        };
        auto frame = std::make_unique<MainWindow>(state, hooks, trayAvailable);
        // The frame is the connection's context object, so the connection ends with the frame;
        // exits counts each time the frame decides to exit.
        QObject::connect(frame.get(), &MainWindow::exitConfirmed, frame.get(), [this] { ++exits; });
        frame->show();
        // Waiting for exposure lets later window-state changes and close events act on a mapped
        // window; EXPECT is used because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        return frame;
    }
    std::string GameSet() const { return settings::GameSetPath(state.programFolder); }

    test::TempDir m_dir;
    ClientState state;
    ModalGuard guard;
    // Number of times the frame called the confirmation hook.
    int confirmations = 0;
    // What the hook answers; false means the user declined to exit.
    bool confirmAnswer = false;
    // Number of exitConfirmed emissions.
    int exits = 0;
};

TEST_F(FrameTest, TitleSizeMenusAndTheFirstRunMarker) {
    // Before the frame exists the key is absent and ReadInt gives -1; constructing the frame
    // writes 1 as the first-run marker.
    EXPECT_EQ(settings::ReadInt(GameSet(), settings::kStartupIsRun), -1);
    auto frame = MakeFrame(false);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("KaldraMorvik插件更新客户端"));
    EXPECT_EQ(frame->size(), QSize(kFrameClientWidth, kFrameClientHeight));
    // Equal minimum and maximum sizes make the frame non-resizable.
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(settings::ReadInt(GameSet(), settings::kStartupIsRun), 1);

    // Flattens the menu bar into "title: item | item" strings, with separators as "-", so one
    // expectation checks every title, item and their order.
    QStringList menus;
    for (QAction* menu : frame->menuBar()->actions()) {
        QStringList items;
        for (QAction* item : menu->menu()->actions()) {
            items << (item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        menus << menu->text() + QStringLiteral(": ") + items.join(QStringLiteral(" | "));
    }
    EXPECT_EQ(menus, (QStringList{
                         QStringLiteral("文件(&F): 退出(&X)"),
                         QStringLiteral("插件: 插件更新(&U) | 插件选择(&C) | 校验插件文件 | - | "
                                        "撤销上次更新(&Z) | 恢复隔离的插件(&R)…"),
                         QStringLiteral("工具: 设置向导(&W) | 设置(&S)"),
                         QStringLiteral("木马专杀: 木马查杀"),
                         QStringLiteral("帮助(&H): 插件首页(&H) | Morvik社区(&F) | 游戏资料(&S) | "
                                        "使用帮助(&U) | - | 关于 MorvikCj(&A)..."),
                     }));
}

TEST_F(FrameTest, CloseMinimiseAndToggleWithATray) {
    auto frame = MakeFrame(true);
    frame->close();
    EXPECT_TRUE(frame->isHidden()) << "close hides to the tray";
    // Hiding through close is not the exit path, so Closing() stays false.
    EXPECT_FALSE(frame->Closing());
    frame->ToggleWindow();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->isMinimized());
    frame->ToggleWindow();
    EXPECT_TRUE(frame->isHidden());
    frame->ToggleWindow();
    // With a tray, minimising hides the window; qWaitFor polls for up to 5000 ms because the hide
    // follows the state change rather than happening inside setWindowState.
    frame->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->isHidden(); }, 5000));
    // Closing, toggling and minimising never asked to exit and never emitted exitConfirmed.
    EXPECT_EQ(confirmations, 0);
    EXPECT_EQ(exits, 0);

    // The tray menu: the toggle is the bold default item.
    QMenu* menu = frame->Tray()->Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("trayMenu"));
    ASSERT_NE(menu->defaultAction(), nullptr);
    EXPECT_EQ(menu->defaultAction()->text(), QStringLiteral("隐藏/显示窗体"));
    EXPECT_TRUE(menu->defaultAction()->font().bold());
    QStringList items;
    for (QAction* item : menu->actions()) {
        items << (item->isSeparator() ? QStringLiteral("-") : item->text());
    }
    EXPECT_EQ(items, (QStringList{QStringLiteral("隐藏/显示窗体"), QStringLiteral("启动游戏"),
                                  QStringLiteral("-"), QStringLiteral("打开主页"),
                                  QStringLiteral("退出")}));
    EXPECT_EQ(frame->Tray()->Icon().toolTip(), QStringLiteral("KaldraMorvik插件更新客户端"));
    // A single left click does nothing; a double-click toggles.
    Q_EMIT frame->Tray()->Icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(frame->isHidden());
    Q_EMIT frame->Tray()->Icon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(FrameTest, WithoutATrayTheWindowStaysReachable) {
    auto frame = MakeFrame(false);
    frame->setWindowState(Qt::WindowMinimized);
    // A fixed 50 ms wait gives any deferred hide time to happen before checking that none did.
    QTest::qWait(50);
    EXPECT_TRUE(frame->isVisible()) << "minimised to the taskbar, not hidden";
    frame->setWindowState(Qt::WindowNoState);
    // Declining the prompt keeps the window open and emits nothing.
    confirmAnswer = false;
    frame->close();
    EXPECT_EQ(confirmations, 1) << "close asks to exit";
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(exits, 0);
}

TEST_F(FrameTest, ExitProcedureFollowsIsTips) {
    struct Case {
        const char* isTips;  // nullptr: key missing
        bool answer;
        int confirmations;
        int exits;
    };
    // Each exit action prompts once unless IsTips is "0", and exits only when it skips the prompt
    // or the answer is yes. For example, {"1", true, 1, 1} gives one prompt and one exit per
    // action.
    const Case cases[] = {
        {"0", false, 0, 1},     {"1", false, 1, 0},    {"1", true, 1, 1},
        {nullptr, false, 1, 0}, {nullptr, true, 1, 1},
    };
    // One frame serves all cases, so IsTips must be read at each trigger, not at construction.
    auto frame = MakeFrame(true);
    for (const Case& c : cases) {
        if (c.isTips != nullptr) {
            settings::WriteText(GameSet(), settings::kIsTips, c.isTips);
        } else {
            // The key is deleted rather than set empty, to show that a missing key behaves like
            // "1".
            platform::DeletePrivateProfileKey("Exit", "IsTips", GameSet());
        }
        confirmations = 0;
        exits = 0;
        confirmAnswer = c.answer;
        // The File menu's item and the tray's behave alike.
        for (QAction* exit :
             {frame->findChild<QAction*>(QStringLiteral("exitAction")),
              frame->Tray()->Menu()->findChild<QAction*>(QStringLiteral("trayExitAction"))}) {
            ASSERT_NE(exit, nullptr);
            exit->trigger();
        }
        // Counts are doubled because both exit actions fire in each case.
        EXPECT_EQ(confirmations, 2 * c.confirmations) << (c.isTips ? c.isTips : "missing");
        EXPECT_EQ(exits, 2 * c.exits) << (c.isTips ? c.isTips : "missing");
    }
}

TEST_F(FrameTest, ScannerCommandCountsEveryUse) {
    struct Case {
        const char* before;  // nullptr: missing
        int after;
    };
    // The counter in the MMCS key goes up by one per use. A missing or non-numeric value counts as
    // 0, and leading digits are kept, so "7x" becomes 8.
    const Case cases[] = {{nullptr, 1}, {"0", 1}, {"41", 42}, {"abc", 1}, {"7x", 8}};
    auto frame = MakeFrame(false);
    const std::string ver = settings::VerPath(state.programFolder);
    for (const Case& c : cases) {
        if (c.before != nullptr) {
            platform::WritePrivateProfileString("MMCS", "MMCS", c.before, ver);
        } else {
            platform::DeletePrivateProfileKey("MMCS", "MMCS", ver);
        }
        frame->findChild<QAction*>(QStringLiteral("scannerAction"))->trigger();
        EXPECT_EQ(platform::GetPrivateProfileString("MMCS", "MMCS", "", 32, ver),
                  std::to_string(c.after))
            << (c.before ? c.before : "missing");
    }
}

TEST_F(FrameTest, RemoteAddressesOpenOnlyOverHttp) {
    QStringList opened;
    // The opener records addresses instead of launching them; it holds a reference to this test's
    // local list, so it is reset at the end.
    SetWebAddressOpener([&](const QString& url) { opened << url; });
    auto frame = MakeFrame(false);
    struct Case {
        const char* address;
        bool opens;
    };
    // Only http and https addresses open; files, paths, scripts and the empty string are refused.
    const Case cases[] = {
        {"http://127.0.0.1/home", true}, {"https://127.0.0.1/forum", true},
        {"file:///etc/passwd", false},   {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},  {"", false},
    };
    for (const Case& c : cases) {
        opened.clear();
        // The address is read from state on each trigger, so changing the slot is enough without
        // rebuilding the frame.
        state.startup.remoteSettings.slots["HOME_URL"] = c.address;
        frame->findChild<QAction*>(QStringLiteral("homePageAction"))->trigger();
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.address;
    }
    SetWebAddressOpener(nullptr);
}

}  // namespace
}  // namespace kaldra::gui
