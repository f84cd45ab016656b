/*
 * Builds the frame around the form: a fixed-size window centred on the primary screen, menus whose
 * items call FrameHooks or open addresses from the remote settings, and a tray icon when one is
 * available. With a tray, closing or minimising hides the window; without one, closing starts the
 * exit. ExitProcedure only asks and emits exitConfirmed; the window closes for real only after
 * FinishClose sets m_closing, which closeEvent checks. ConnectClient must be called once a client
 * exists, to wire the update item and to keep the plugin items enabled only while idle.
 */
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include "app/OpenUrl.h"
#include "app/TrayIcon.h"
#include "app/UpdateClient.h"
#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "config/ScannerCounter.h"
#include "controls/Pictures.h"

namespace kaldra::gui {

// The flags carry no maximise button, and the fixed size matches that.
MainWindow::MainWindow(ClientState& state, FrameHooks hooks, bool trayAvailable, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_state(state),
      m_hooks(std::move(hooks)),
      m_trayAvailable(trayAvailable) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QString::fromUtf8(kClientTitle));
    setWindowIcon(QIcon(pictures::kAppIcon));
    setFixedSize(kFrameClientWidth, kFrameClientHeight);
    // Without a primary screen the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Moving the top-left to the screen centre minus the window's own half size puts the two
        // centres together.
        move(screen->availableGeometry().center() - rect().center());
    }
    BuildMenus();
    if (m_trayAvailable) {
        // m_tray is created only here, so it stays null without a tray and later uses check it
        // first.
        m_tray = std::make_unique<TrayIcon>();
        connect(m_tray.get(), &TrayIcon::toggleRequested, this, &MainWindow::ToggleWindow);
        connect(m_tray.get(), &TrayIcon::homePageRequested, this,
                [this] { OpenRemoteKey(remote::kPlugHomeWeb); });
        connect(m_tray.get(), &TrayIcon::exitRequested, this, &MainWindow::ExitProcedure);
        m_tray->Show();
    }
    // Written each time a frame is built, into the game settings file under the program folder.
    settings::WriteText(settings::GameSetPath(m_state.programFolder), settings::kIsRun, "1");
}

MainWindow::~MainWindow() = default;

// An empty action makes the item do nothing when triggered; other connections to the returned
// action still run.
QAction* MainWindow::AddItem(QMenu* menu, const QString& text, const char* name,
                             std::function<void()> action) {
    QAction* item = menu->addAction(text);
    item->setObjectName(QString::fromLatin1(name));
    connect(item, &QAction::triggered, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    return item;
}

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    QMenu* file = bar->addMenu(QStringLiteral("文件(&F)"));
    file->setObjectName(QStringLiteral("fileMenu"));
    AddItem(file, QStringLiteral("退出(&X)"), "exitAction", [this] { ExitProcedure(); });

    QMenu* plugins = bar->addMenu(QStringLiteral("插件"));
    plugins->setObjectName(QStringLiteral("pluginsMenu"));
    // No action here: ConnectClient connects this item to PressUpdate.
    m_updatePlugins = AddItem(plugins, QStringLiteral("插件更新(&U)"), "updatePluginsAction", {});
    AddItem(plugins, QStringLiteral("插件选择(&C)"), "pluginSelectionAction",
            [this] { m_hooks.pluginSelection ? m_hooks.pluginSelection() : void(); });
    m_verifyPlugins = AddItem(plugins, QStringLiteral("校验插件文件"), "verifyPluginsAction",
                              [this] { m_hooks.verifyPlugins ? m_hooks.verifyPlugins() : void(); });
    plugins->addSeparator();
    m_undoUpdate = AddItem(plugins, QStringLiteral("撤销上次更新(&Z)"), "undoUpdateAction",
                           [this] { m_hooks.undoLastUpdate ? m_hooks.undoLastUpdate() : void(); });
    m_restoreIsolated =
        AddItem(plugins, QStringLiteral("恢复隔离的插件(&R)…"), "restoreIsolatedAction",
                [this] { m_hooks.restoreIsolated ? m_hooks.restoreIsolated() : void(); });

    QMenu* tools = bar->addMenu(QStringLiteral("工具"));
    tools->setObjectName(QStringLiteral("toolsMenu"));
    AddItem(tools, QStringLiteral("设置向导(&W)"), "setupWizardAction",
            [this] { m_hooks.setupWizard ? m_hooks.setupWizard() : void(); });
    AddItem(tools, QStringLiteral("设置(&S)"), "settingsAction",
            [this] { m_hooks.settings ? m_hooks.settings() : void(); });

    QMenu* scanner = bar->addMenu(QStringLiteral("木马专杀"));
    scanner->setObjectName(QStringLiteral("scannerMenu"));
    // The scanner item goes through ScannerCommand, which counts the use before calling the hook.
    AddItem(scanner, QStringLiteral("木马查杀"), "scannerAction", [this] { ScannerCommand(); });

    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    help->setObjectName(QStringLiteral("helpMenu"));
    AddItem(help, QStringLiteral("插件首页(&H)"), "homePageAction",
            [this] { OpenRemoteKey(remote::kHomeUrl); });
    AddItem(help, QStringLiteral("Morvik社区(&F)"), "forumAction",
            [this] { OpenRemoteKey(remote::kForumUrl); });
    AddItem(help, QStringLiteral("游戏资料(&S)"), "informationAction",
            [this] { OpenRemoteKey(remote::kInformationUrl); });
    AddItem(help, QStringLiteral("使用帮助(&U)"), "helpAction",
            [this] { OpenRemoteKey(remote::kHelpUrl); });
    help->addSeparator();
    AddItem(help, QStringLiteral("关于 MorvikCj(&A)..."), "aboutAction",
            [this] { m_hooks.about ? m_hooks.about() : void(); });
}

void MainWindow::SetForm(QWidget* form) {
    setCentralWidget(form);
}

// follow runs once at once, so the items match the client's state before its first change.
void MainWindow::ConnectClient(UpdateClient& client) {
    connect(m_updatePlugins, &QAction::triggered, &client, &UpdateClient::PressUpdate);
    // Undo and restore change interface: never beside a run.
    const auto follow = [this](UpdateState state) {
        m_updatePlugins->setEnabled(state == UpdateState::Idle);
        // A check beside a run would judge files half written.
        m_verifyPlugins->setEnabled(state == UpdateState::Idle);
        m_undoUpdate->setEnabled(state == UpdateState::Idle);
        m_restoreIsolated->setEnabled(state == UpdateState::Idle);
    };
    connect(&client, &UpdateClient::updateStateChanged, this, follow);
    follow(client.State());
    // The tray's start-game entry and its game-wait display exist only with a tray.
    if (m_tray) {
        connect(m_tray.get(), &TrayIcon::startGameRequested, &client, &UpdateClient::StartGame);
        connect(&client, &UpdateClient::gameWaitChanged, m_tray.get(), &TrayIcon::ShowGameWait);
    }
}

void MainWindow::OpenRemoteKey(std::string_view key) {
    // An empty or refused address shows nothing.
    OpenWebAddress(m_state.startup.remoteSettings.Get(key));
}

void MainWindow::ScannerCommand() {
    // The count grows even when no scanner hook is set.
    BumpScannerCount(m_state.programFolder);
    if (m_hooks.scanner) {
        m_hooks.scanner();
    }
}

void MainWindow::ExitProcedure() {
    // The flag is read again at each exit attempt; with it nonzero and a confirmExit hook, a
    // refusal ends the exit here.
    const int tips =
        settings::ReadInt(settings::GameSetPath(m_state.programFolder), settings::kFrameIsTips);
    // An empty confirmExit hook means no question: the exit goes on.
    if (tips != 0 && m_hooks.confirmExit && !m_hooks.confirmExit()) {
        return;
    }
    // Emitting does not close the window; that waits for FinishClose.
    Q_EMIT exitConfirmed();
}

void MainWindow::FinishClose() {
    // Set before close() so closeEvent accepts this one close.
    m_closing = true;
    close();
}

void MainWindow::HideToTray() {
    // Without a tray there is no icon to bring the window back, so it only minimises.
    if (!m_trayAvailable) {
        showMinimized();
        return;
    }
    m_tray->ShowTitleBalloon();
    HideWithoutMinimising();
}

// Hidden, not minimised first: the window manager's late answer to a
// minimise could arrive after the window is shown again and hide it anew,
// so a double-click on the tray icon seemed lost.
void MainWindow::HideWithoutMinimising() {
    // The flag tells changeEvent that this hide is not a user's minimise.
    m_hiding = true;
    hide();
    m_hiding = false;
}

void MainWindow::ToggleWindow() {
    // A hidden or minimised window comes back to the front; a shown one hides.
    if (isHidden() || isMinimized()) {
        showNormal();
        raise();
        activateWindow();
        return;
    }
    HideWithoutMinimising();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closing) {
        event->accept();
        return;
    }
    // Every close that does not come from FinishClose is refused here, whatever follows.
    event->ignore();
    if (m_trayAvailable) {
        HideToTray();
    } else {
        // Without a tray a hidden window could never come back.
        ExitProcedure();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only a user's minimise with a tray and a visible window counts; a hide by
    // HideWithoutMinimising is excluded by m_hiding.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && !m_hiding &&
        m_trayAvailable && isVisible()) {
        // Minimising is closing: after the state change settles.
        QTimer::singleShot(0, this, [this] {
            // The state is checked again after the queued turn, since the window may have been
            // restored meanwhile.
            if (isMinimized() && isVisible()) {
                HideToTray();
            }
        });
    }
}

}  // namespace kaldra::gui
