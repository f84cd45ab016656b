// The main form: its controls as a player first sees them, the view's calls
// reaching them, the event loop going on while a fetch hangs on the driver's
// thread (fake fetcher), and real runs through the driver against nginx.
#include "app/MainForm.h"

#include <gtest/gtest.h>

#include <thread>

#include <QAccessible>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QAction>
#include <QMenu>
#include <optional>

#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "controls/LinkLabel.h"
#include "controls/PictureButton.h"
#include "controls/WebPane.h"
#include "kit/MainFormRig.h"
#include "kit/ModalGuard.h"
#include "net/LatencyProbe.h"
#include "platform/FileSystem.h"
#include "update/PluginSiteKit.h"
#include "update/StartupFetch.h"
#include "update/UpdateRun.h"

namespace kaldra::gui {
namespace {

using test::MainFormHost;

// QTRY_* report to QTest, not to GoogleTest: a timeout would pass
// silently here. The same wait (events processed) with a real assertion.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs = 60000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

template <typename T>
T* Find(QWidget& host, const char* name) {
    T* widget = host.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

TEST(MainForm, StartsWithTheDescribedControls) {
    MainFormHost host;
    host.show();
    EXPECT_EQ(host.form->size(), QSize(586, 466));

    struct Tool {
        const char* name;
        int x;
        bool visible;
        bool enabled;
        const char* function;
    };
    const Tool tools[] = {
        {"loginButton", 5, true, true, "登录"},
        {"logoutButton", 5, false, true, "注销"},
        {"backupDownloadButton", 67, true, false, "下载配置备份"},
        {"backupUploadButton", 129, true, false, "上传配置备份"},
        {"pluginSelectionButton", 191, true, true, "插件选择"},
        {"settingsButton", 253, true, true, "设置"},
        {"scannerButton", 315, true, true, "木马查杀"},
        {"cleanupButton", 377, true, true, "插件清理"},
    };
    for (const Tool& t : tools) {
        auto* button = Find<PictureButton>(host, t.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), QRect(t.x, 2, 57, 57)) << t.name;
        EXPECT_EQ(button->isVisible(), t.visible) << t.name;
        EXPECT_EQ(button->isEnabled(), t.enabled) << t.name;
        EXPECT_EQ(button->accessibleName(), Text(t.function)) << t.name;
        EXPECT_EQ(button->toolTip(), Text(t.function)) << t.name;
        EXPECT_FALSE(button->Picture(PictureButton::Look::Normal, 1.0).isNull()) << t.name;
    }

    const QRect pane(6, 65, 572, 263);
    auto* web = Find<WebPane>(host, "webPane");
    EXPECT_TRUE(web->isVisible());
    EXPECT_EQ(web->geometry(), pane);
    ASSERT_TRUE(WaitFor([&] { return web->Url() == QStringLiteral("http://127.0.0.1/ad.html"); }))
        << web->Url().toStdString();
    for (const char* hidden : {"notesTextEdit", "reducedPictureLabel"}) {
        auto* widget = Find<QWidget>(host, hidden);
        EXPECT_FALSE(widget->isVisible()) << hidden;
        EXPECT_EQ(widget->geometry(), pane) << hidden;
    }
    for (const char* hidden :
         {"homeTitleLabel", "forumTitleLabel", "homeLinkLabel", "forumLinkLabel"}) {
        EXPECT_FALSE(Find<QWidget>(host, hidden)->isVisible()) << hidden;
    }

    EXPECT_TRUE(Find<QLabel>(host, "statusLabel")->text().isEmpty());
    EXPECT_EQ(Find<QLabel>(host, "latencyLabel")->text(), Text("正在获取网络延迟..."));
    auto* line = Find<QComboBox>(host, "lineComboBox");
    ASSERT_EQ(line->count(), 2);
    EXPECT_EQ(line->itemText(0), Text("电信服务器"));
    EXPECT_EQ(line->itemText(1), Text("网通服务器"));
    EXPECT_EQ(line->currentIndex(), 0);
    for (const char* bar : {"overallProgressBar", "fileProgressBar"}) {
        EXPECT_EQ(Find<QProgressBar>(host, bar)->value(), 0) << bar;
        EXPECT_EQ(Find<QProgressBar>(host, bar)->maximum(), 100) << bar;
    }
    auto* update = Find<QPushButton>(host, "updateButton");
    EXPECT_EQ(update->text(), Text("更新插件"));
    EXPECT_TRUE(update->isEnabled());
    auto* start = Find<QPushButton>(host, "startGameButton");
    EXPECT_EQ(start->text(), Text("启动游戏"));
    EXPECT_EQ(start->accessibleName(), Text("启动游戏"));
    EXPECT_FALSE(start->isEnabled());
    EXPECT_TRUE(Find<QLabel>(host, "rightsLabel")->text().contains(QStringLiteral("1.1.3253")));
    for (const char* line : {"statusLabel", "latencyLabel"}) {
        EXPECT_FALSE(Find<QLabel>(host, line)->accessibleDescription().isEmpty()) << line;
    }

    // Nothing a screen reader would find nameless, nothing outside the form.
    // Labels are read by their text, so the status and latency lines are
    // spoken as shown; their description says what they are.
    host.client->SetStatusText("没有需要更新的文件。");
    QCoreApplication::processEvents();
    for (QWidget* child : host.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(child);
        ASSERT_NE(reader, nullptr);
        EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty())
            << child->objectName().toStdString();
        EXPECT_TRUE(host.form->rect().contains(child->geometry()))
            << child->objectName().toStdString();
    }
}

TEST(MainForm, ViewCallsReachTheWidgets) {
    MainFormHost host;
    host.show();
    auto* status = Find<QLabel>(host, "statusLabel");
    auto* file = Find<QProgressBar>(host, "fileProgressBar");
    auto* overall = Find<QProgressBar>(host, "overallProgressBar");
    auto* update = Find<QPushButton>(host, "updateButton");
    auto* start = Find<QPushButton>(host, "startGameButton");
    auto* cleanup = Find<PictureButton>(host, "cleanupButton");

    // A run starts: the button turns into its cancel.
    host.client->SetUpdateState(UpdateState::Running);
    host.client->SetStartGameEnabled(false);
    host.client->SetStatusText("正在下载更新：背包整理");
    host.client->SetFileProgress(37);
    host.client->SetOverallProgress(12);
    ASSERT_TRUE(WaitFor([&] { return update->text() == Text("取消更新"); }))
        << update->text().toStdString();
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(cleanup->isEnabled());
    EXPECT_EQ(status->text(), Text("正在下载更新：背包整理"));
    EXPECT_EQ(file->value(), 37);
    EXPECT_EQ(overall->value(), 12);

    // The run ends, the unknown-plugin check still runs on the driver: a
    // press now would queue a second run, so the button waits.
    host.client->SetUpdateState(UpdateState::Busy);
    host.client->SetStartGameEnabled(true);
    host.client->SetStatusText("已经更新成功3个文件！");
    host.client->SetFileProgress(100);
    host.client->SetOverallProgress(100);
    ASSERT_TRUE(WaitFor([&] { return update->text() == Text("更新插件"); }))
        << update->text().toStdString();
    EXPECT_FALSE(update->isEnabled());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(status->text(), Text("已经更新成功3个文件！"));
    EXPECT_EQ(file->value(), 100);
    EXPECT_EQ(overall->value(), 100);

    host.client->SetUpdateState(UpdateState::Idle);
    ASSERT_TRUE(WaitFor([&] { return update->isEnabled(); }));
    EXPECT_TRUE(cleanup->isEnabled());
    EXPECT_EQ(update->accessibleName(), Text("更新插件"));
}

TEST(MainForm, NotesTakeTheWebPanesPlaceAfterARun) {
    MainFormHost host;
    host.show();
    host.client->SetNotes("插件更新说明\r\n- 背包整理\r\n");
    host.client->ShowNotesInsteadOfWeb();
    auto* notes = Find<QPlainTextEdit>(host, "notesTextEdit");
    ASSERT_TRUE(WaitFor([&] { return notes->isVisible(); }));
    EXPECT_FALSE(Find<QWidget>(host, "webPane")->isVisible());
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_EQ(notes->toPlainText(), Text("插件更新说明\n- 背包整理\n"));
}

TEST(MainForm, ReducedModeShowsThePictureAndTheLinks) {
    MainFormHost host(
        RemoteSettingsState::Unavailable, "", "",
        {QStringLiteral("http://127.0.0.1/home"), QStringLiteral("javascript:alert(1)")});
    host.show();
    // Without remote settings the web pane never shows or navigates.
    EXPECT_FALSE(Find<QWidget>(host, "webPane")->isVisible());
    host.client->ShowReducedMode();
    host.client->SetStatusText("插件更新失败。");
    host.client->SetStartGameEnabled(true);
    auto* picture = Find<QLabel>(host, "reducedPictureLabel");
    ASSERT_TRUE(WaitFor([&] { return picture->isVisible(); }));
    EXPECT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(Find<QLabel>(host, "homeTitleLabel")->text(), Text("官方网站："));
    EXPECT_EQ(Find<QLabel>(host, "forumTitleLabel")->text(), Text("论坛地址："));
    for (const char* name :
         {"homeTitleLabel", "forumTitleLabel", "homeLinkLabel", "forumLinkLabel"}) {
        auto* label = Find<QLabel>(host, name);
        EXPECT_TRUE(label->isVisible()) << name;
        EXPECT_EQ(label->font().bold(),
                  QString::fromLatin1(name).endsWith(QStringLiteral("TitleLabel")))
            << name;
    }
    EXPECT_EQ(Find<LinkLabel>(host, "homeLinkLabel")->Address(),
              QUrl(QStringLiteral("http://127.0.0.1/home")));
    // Only web addresses become links.
    EXPECT_TRUE(Find<LinkLabel>(host, "forumLinkLabel")->Address().isEmpty());
    EXPECT_EQ(Find<QLabel>(host, "statusLabel")->text(), Text("插件更新失败。"));
    EXPECT_TRUE(Find<QPushButton>(host, "startGameButton")->isEnabled());
    EXPECT_EQ(Find<QLabel>(host, "latencyLabel")->text(), Text("正在获取网络延迟..."));
}

TEST(MainForm, ToolbarButtonsAskTheShellAndFollowTheLogin) {
    MainFormHost host;
    host.show();
    struct Case {
        const char* button;
        void (MainForm::*signal)();
    };
    const Case cases[] = {
        {"loginButton", &MainForm::loginRequested},
        {"pluginSelectionButton", &MainForm::pluginSelectionRequested},
        {"settingsButton", &MainForm::settingsRequested},
        {"scannerButton", &MainForm::scannerRequested},
    };
    for (const Case& c : cases) {
        QSignalSpy spy(host.form, c.signal);
        QTest::mouseClick(Find<PictureButton>(host, c.button), Qt::LeftButton);
        EXPECT_EQ(spy.count(), 1) << c.button;
    }
    // Disabled before a login: a click does nothing.
    QSignalSpy download(host.form, &MainForm::backupDownloadRequested);
    QTest::mouseClick(Find<PictureButton>(host, "backupDownloadButton"), Qt::LeftButton);
    EXPECT_EQ(download.count(), 0);

    host.form->SetLoggedIn(true);
    EXPECT_FALSE(Find<QWidget>(host, "loginButton")->isVisible());
    EXPECT_TRUE(Find<QWidget>(host, "logoutButton")->isVisible());
    const Case loggedIn[] = {
        {"logoutButton", &MainForm::logoutRequested},
        {"backupDownloadButton", &MainForm::backupDownloadRequested},
        {"backupUploadButton", &MainForm::backupUploadRequested},
    };
    for (const Case& c : loggedIn) {
        QSignalSpy spy(host.form, c.signal);
        QTest::mouseClick(Find<PictureButton>(host, c.button), Qt::LeftButton);
        EXPECT_EQ(spy.count(), 1) << c.button;
    }

    host.form->SetLoggedIn(false);
    EXPECT_TRUE(Find<QWidget>(host, "loginButton")->isVisible());
    EXPECT_FALSE(Find<QWidget>(host, "logoutButton")->isVisible());
    EXPECT_FALSE(Find<QWidget>(host, "backupDownloadButton")->isEnabled());
    EXPECT_FALSE(Find<QWidget>(host, "backupUploadButton")->isEnabled());
}

TEST(MainForm, LatencyLabelFollowsTheProbesWithoutPolling) {
    MainFormHost host;
    host.show();
    auto* label = Find<QLabel>(host, "latencyLabel");
    auto* line = Find<QComboBox>(host, "lineComboBox");
    // Nothing ticks in the form while it waits for the probes.
    for (const QTimer* timer : host.form->findChildren<QTimer*>()) {
        EXPECT_FALSE(timer->isActive()) << timer->objectName().toStdString();
    }
    // A probe publishes on its own thread; the label follows as soon as the
    // GUI thread handles what was posted to the form, with no interval.
    const auto publishFromProbe = [&](int probeLine, const char* text) {
        std::thread([&] { host.state.latency.Set(probeLine, text); }).join();
        QCoreApplication::sendPostedEvents(host.form);
    };

    // Only the netcom probe has answered: the telecom line still measures.
    publishFromProbe(kNetcomLine, "48ms");
    EXPECT_EQ(label->text(), Text("正在获取网络延迟..."));
    line->setCurrentIndex(1);
    EXPECT_EQ(label->text(), Text("网络延迟：48ms"));
    line->setCurrentIndex(0);
    EXPECT_EQ(label->text(), Text("正在获取网络延迟..."));

    publishFromProbe(kTelecomLine, "31ms");
    EXPECT_EQ(label->text(), Text("网络延迟：31ms"));
    // A later measurement of the shown line replaces it.
    publishFromProbe(kTelecomLine, "29ms");
    EXPECT_EQ(label->text(), Text("网络延迟：29ms"));
    // Choosing a line shows its text; the download line is not the form's.
    line->setCurrentIndex(1);
    EXPECT_EQ(label->text(), Text("网络延迟：48ms"));
}

// Texts published before the form exists count as soon as it shows; one
// line alone keeps the label measuring until the other has its text.
TEST(MainForm, LatencyPublishedBeforeTheFormExistsShowsAtOnce) {
    struct Case {
        const char* netcom;
        const char* shown;
    };
    const Case cases[] = {{"", "正在获取网络延迟..."}, {"48ms", "网络延迟：31ms"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        SystemEffects hooks;
        hooks.sleep = [](std::uint32_t) {};
        hooks.exitProcess = [](int) {};
        MainFormHost host(
            MainFormHost::Prefilled{}, "",
            [&c](ClientState& state) {
                state.startup.remoteSettingsState = RemoteSettingsState::Read;
                state.latency.Set(kTelecomLine, "31ms");
                if (*c.netcom != '\0') {
                    state.latency.Set(kNetcomLine, c.netcom);
                }
            },
            hooks);
        EXPECT_EQ(Find<QLabel>(host, "latencyLabel")->text(), Text(c.shown));
    }
}

// A client of the maker's site: the driver's thread, the form's widgets, and
// the small files from the given fetcher (null: the network).
template <typename Site>
class MainFormSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_site.WriteInstallSettings(m_program.Path());
        m_game = m_gameDir / "game";
        platform::CreateFolders(m_game);
    }

    std::unique_ptr<MainFormHost> StartClient(Fetcher* fetcher) {
        SystemEffects hooks;
        hooks.sleep = [](std::uint32_t) {};
        hooks.exitProcess = [](int) {};
        auto host = std::make_unique<MainFormHost>(
            MainFormHost::Prefilled{}, m_program.Path(),
            [fetcher](ClientState& state) {
                const auto noPause = [](std::uint32_t) {};
                if (fetcher != nullptr) {
                    FetchStartupSettings(state.programFolder, state.startup, *fetcher, noPause);
                } else {
                    FetchStartupSettings(state.programFolder, state.startup, noPause);
                }
            },
            hooks, fetcher);
        EXPECT_EQ(host->state.startup.remoteSettingsState.load(), RemoteSettingsState::Read);
        host->show();
        return host;
    }

    Site m_site;
    ::kaldra::test::TempDir m_program;
    ::kaldra::test::TempDir m_gameDir;
    std::string m_game;
};

// The small files from a fake fetcher, and a list fetch held as long as the
// test likes.
class MainFormFakeTest : public MainFormSiteTest<::kaldra::test::FakeSite> {
protected:
    std::unique_ptr<MainFormHost> StartClient() {
        return MainFormSiteTest::StartClient(&m_site.fetcher);
    }
};

TEST_F(MainFormFakeTest, WindowStaysResponsiveWhileAListFetchHangs) {
    const std::vector<::kaldra::test::SitePlugin> plugins = {
        {2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}},
    };
    m_site.Publish(plugins);
    m_gameDir.WriteFile("game/interface/Common/common.lua", "common v5");
    m_gameDir.WriteFile("game/interface/verlist.ini", "[PlugVersionInfo]\r\nCommon=5\r\n");
    const std::string list = m_site.Url("/ver/verlist9.dat");
    m_site.fetcher.Hold(list);
    ModalGuard guard;
    auto host = StartClient();
    const ::kaldra::test::FakeFetcher::ReleaseOnExit release{m_site.fetcher};
    auto* status = Find<QLabel>(*host, "statusLabel");
    auto* update = Find<QPushButton>(*host, "updateButton");
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] { ++ticks; });
    ticker.start(5);

    host->Driver().RequestInitialise(m_game);
    ASSERT_TRUE(m_site.fetcher.WaitUntilHeld(list));
    // The fetch hangs on the driver's thread; the loop goes on, and the form
    // shows the busy driver.
    ASSERT_TRUE(WaitFor([&] { return ticks >= 5 && !update->isEnabled(); }));
    EXPECT_TRUE(host->Driver().Busy());
    EXPECT_FALSE(Find<QWidget>(*host, "cleanupButton")->isEnabled());

    m_site.fetcher.Release(list);
    ASSERT_TRUE(WaitFor([&] { return status->text() == Text(kStatusNothingToUpdate); }))
        << status->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy() && update->isEnabled(); }));
    EXPECT_EQ(Find<QProgressBar>(*host, "fileProgressBar")->value(), 100);
    EXPECT_EQ(Find<QProgressBar>(*host, "overallProgressBar")->value(), 100);
    EXPECT_TRUE(Find<QPushButton>(*host, "startGameButton")->isEnabled());
    EXPECT_EQ(m_site.fetcher.Count(list), 1);
    EXPECT_TRUE(guard.Closed().isEmpty());
}

// Whenever the start-up runs no update the game can be started (and a
// missing launcher leads to the settings); AutoUpdate 0 used to leave the
// button greyed for good.
TEST_F(MainFormFakeTest, StartGameIsEnabledWhenTheStartUpRunsNoUpdate) {
    struct Case {
        const char* what;
        int autoUpdate;
    };
    const Case cases[] = {{"automatic update off", 0}, {"nothing to update", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_site.Publish({{2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}}});
        m_gameDir.WriteFile("game/interface/Common/common.lua", "common v5");
        m_gameDir.WriteFile("game/interface/verlist.ini", "[PlugVersionInfo]\r\nCommon=5\r\n");
        settings::WriteInt(settings::GameSetPath(m_program.Path()), settings::kAutoUpdate,
                           c.autoUpdate);
        ModalGuard guard;
        auto host = StartClient();
        auto* start = Find<QPushButton>(*host, "startGameButton");
        EXPECT_FALSE(start->isEnabled());
        host->client->Initialise(m_game);
        ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy(); }));
        ASSERT_TRUE(WaitFor([&] { return start->isEnabled(); }));
        EXPECT_TRUE(guard.Closed().isEmpty());
    }
}

// The tray's "启动游戏" while the driver works starts the game at once; it
// used to wait in the driver's queue until the work had ended. Here the
// driver hangs on a held list fetch the whole time, and the launcher is
// missing, so the start ends with its message.
TEST_F(MainFormFakeTest, TrayStartGameWhileTheDriverWorksStartsAtOnce) {
    m_site.Publish({{2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}}});
    const std::string list = m_site.Url("/ver/verlist9.dat");
    m_site.fetcher.Hold(list);
    ModalGuard guard;
    auto host = StartClient();
    const ::kaldra::test::FakeFetcher::ReleaseOnExit release{m_site.fetcher};
    MainWindow frame(host->state, {}, true);
    frame.ConnectClient(*host->client);
    ASSERT_NE(frame.Tray(), nullptr);
    auto* start = frame.Tray()->Icon().contextMenu()->findChild<QAction*>(
        QStringLiteral("trayStartGameAction"));
    ASSERT_NE(start, nullptr);
    std::optional<LaunchOutcome> outcome;
    QObject::connect(host->client.get(), &UpdateClient::launchFinished, host->client.get(),
                     [&](LaunchOutcome finished) { outcome = finished; });
    host->client->Initialise(m_game);
    ASSERT_TRUE(m_site.fetcher.WaitUntilHeld(list));

    start->trigger();
    ASSERT_TRUE(WaitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, LaunchOutcome::NoLauncher);
    EXPECT_TRUE(host->Driver().Busy()) << "the driver's work is still held";
    EXPECT_EQ(host->windows.lastText, kLauncherMissingText);

    m_site.fetcher.Release(list);
    ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy(); }));
    EXPECT_TRUE(guard.Closed().isEmpty());
}

// Real runs: the maker's site on nginx, the form's widgets as the only thing
// the test reads.
class MainFormRunTest : public MainFormSiteTest<::kaldra::test::PluginSite> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        MainFormSiteTest::SetUp();
    }

    std::unique_ptr<MainFormHost> StartClient() { return MainFormSiteTest::StartClient(nullptr); }

    static QString Updated(int count) {
        return Text(kStatusUpdatedBefore) + QString::number(count) + Text(kStatusUpdatedAfter);
    }
};

// The whole road on real nginx, archives included; that the loop keeps
// going while the driver works is shown with a held fetch above.
TEST_F(MainFormRunTest, FromAnEmptyGameFolderToUpdatedOnRealNginx) {
    std::vector<::kaldra::test::SitePlugin> plugins = {
        {2, "Common", 5, false, "公共库", {{"common.lua.zip", "common v5"}}},
        {11,
         "MorvikBag",
         103,
         false,
         "背包整理",
         {{"bag.lua.zip", "bag v103"}, {"readme.txt", std::string(300000, 'r')}}},
    };
    m_site.Publish(plugins, "插件更新说明\n- 背包整理");
    ModalGuard guard;
    auto host = StartClient();
    host->Driver().RequestInitialise(m_game);
    auto* status = Find<QLabel>(*host, "statusLabel");
    ASSERT_TRUE(WaitFor([&] { return status->text() == Updated(3); }))
        << status->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy(); }));
    ASSERT_TRUE(WaitFor([&] { return Find<QPushButton>(*host, "updateButton")->isEnabled(); }));
    EXPECT_EQ(Find<QProgressBar>(*host, "fileProgressBar")->value(), 100);
    EXPECT_EQ(Find<QProgressBar>(*host, "overallProgressBar")->value(), 100);
    EXPECT_EQ(Find<QPushButton>(*host, "updateButton")->text(), Text("更新插件"));
    EXPECT_TRUE(Find<QPushButton>(*host, "startGameButton")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(*host, "notesTextEdit")->isVisible());
    EXPECT_FALSE(Find<QWidget>(*host, "webPane")->isVisible());
    EXPECT_EQ(Find<QPlainTextEdit>(*host, "notesTextEdit")->toPlainText(),
              Text("插件更新说明\n- 背包整理\n"));
    EXPECT_EQ(platform::ReadWholeFile(m_game + "/interface/MorvikBag/bag.lua").value_or(""),
              "bag v103");
    EXPECT_TRUE(guard.Closed().isEmpty());
}

TEST_F(MainFormRunTest, UpdateButtonStartsARunWhenIdleAndCancelsAnActiveOne) {
    std::vector<::kaldra::test::SitePlugin> plugins = {
        {21, "Small", 1, false, "小", {{"small.lua.zip", "small v1"}}},
    };
    m_site.Publish(plugins);
    ModalGuard guard;
    auto host = StartClient();
    auto* status = Find<QLabel>(*host, "statusLabel");
    auto* update = Find<QPushButton>(*host, "updateButton");
    host->Driver().RequestInitialise(m_game);
    ASSERT_TRUE(WaitFor([&] { return status->text() == Updated(1); }))
        << status->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return update->isEnabled(); }));

    // Idle: a press runs the update, here a newer version with one large,
    // slowly served file.
    plugins[0].version = 2;
    plugins[0].files.push_back({"big.dat", std::string(4 << 20, 'x')});
    m_site.Publish(plugins);
    m_site.SetSlow(true);
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return update->text() == Text("取消更新"); }))
        << update->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Find<QProgressBar>(*host, "fileProgressBar")->value() > 0; }));
    EXPECT_FALSE(Find<QPushButton>(*host, "startGameButton")->isEnabled());

    // Active: the same button cancels at once, while the file is unfinished.
    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return status->text() == Text(kStatusStopped); }))
        << status->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return update->text() == Text("更新插件"); }))
        << update->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy(); }));
    EXPECT_TRUE(Find<QPushButton>(*host, "startGameButton")->isEnabled());
    EXPECT_FALSE(platform::FileExists(m_game + "/interface/Small/big.dat"));
    m_site.SetSlow(false);
    EXPECT_TRUE(guard.Closed().isEmpty());
}

// The menu item "插件更新(&U)" follows the update button: pressable only
// when a press starts a run, greyed while the driver checks and while a run
// shows its cancel (choosing it then used to cancel the run or queue a
// second one).
TEST_F(MainFormRunTest, MenuItemIsGreyedWhileTheButtonWouldNotStartARun) {
    std::vector<::kaldra::test::SitePlugin> plugins = {
        {21, "Small", 1, false, "小", {{"small.lua.zip", "small v1"}}},
    };
    m_site.Publish(plugins);
    ModalGuard guard;
    auto host = StartClient();
    MainWindow frame(host->state, {}, false);
    frame.ConnectClient(*host->client);
    auto* item = frame.findChild<QAction*>(QStringLiteral("updatePluginsAction"));
    ASSERT_NE(item, nullptr);
    auto* status = Find<QLabel>(*host, "statusLabel");
    auto* update = Find<QPushButton>(*host, "updateButton");
    host->client->Initialise(m_game);
    // The start-up check: the button and the item wait.
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(update->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return status->text() == Updated(1); }));
    ASSERT_TRUE(WaitFor([&] { return update->isEnabled() && item->isEnabled(); }));

    plugins[0].version = 2;
    plugins[0].files.push_back({"big.dat", std::string(4 << 20, 'x')});
    m_site.Publish(plugins);
    m_site.SetSlow(true);
    item->trigger();
    ASSERT_TRUE(WaitFor([&] { return update->text() == Text("取消更新"); }));
    ASSERT_TRUE(WaitFor([&] { return Find<QProgressBar>(*host, "fileProgressBar")->value() > 0; }));
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(item->isEnabled());
    // A greyed item does nothing: the run goes on.
    item->trigger();
    QTest::qWait(50);
    EXPECT_EQ(update->text(), Text("取消更新"));

    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return status->text() == Text(kStatusStopped); }));
    ASSERT_TRUE(WaitFor([&] { return !host->Driver().Busy() && item->isEnabled(); }));
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(update->text(), Text("更新插件"));
    m_site.SetSlow(false);
    EXPECT_TRUE(guard.Closed().isEmpty());
}

// "校验插件文件" follows the same state as the update item, and its check
// comes back on the GUI thread as one signal: here the refusal of an
// installation without the manifest key.
TEST_F(MainFormRunTest, VerifyItemFollowsTheUpdateStateAndItsResultArrives) {
    m_site.Publish({{21, "Small", 1, false, "小", {{"small.lua.zip", "small v1"}}}});
    ModalGuard guard;
    auto host = StartClient();
    MainWindow frame(host->state, {}, false);
    frame.ConnectClient(*host->client);
    auto* verify = frame.findChild<QAction*>(QStringLiteral("verifyPluginsAction"));
    ASSERT_NE(verify, nullptr);
    EXPECT_EQ(verify->text(), QStringLiteral("校验插件文件"));
    host->client->Initialise(m_game);
    EXPECT_FALSE(verify->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return Find<QLabel>(*host, "statusLabel")->text() == Updated(1); }));
    ASSERT_TRUE(WaitFor([&] { return verify->isEnabled(); }));

    VerifyOutcome outcome;
    QObject::connect(host->client.get(), &UpdateClient::verifyFinished,
                     [&](VerifyOutcome arrived) { outcome = std::move(arrived); });
    host->client->VerifyPlugins(m_game, host->state.startup.remoteSettings);
    ASSERT_TRUE(WaitFor([&] { return outcome != nullptr; }));
    ASSERT_FALSE(*outcome);
    EXPECT_NE(outcome->error().find("ManifestPublicKey"), std::string::npos) << outcome->error();
    EXPECT_TRUE(guard.Closed().isEmpty());
}

}  // namespace
}  // namespace kaldra::gui
