#include "app/Application.h"

#include <QApplication>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/AppPromptWindows.h"
#include "app/BackgroundWork.h"
#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "config/ClientBuild.h"
#include "config/GameFolder.h"
#include "config/LocalSettings.h"
#include "dialogs/DialogEntry.h"
#include "dialogs/MessageBox.h"

namespace kaldra::gui {

Application::Application(std::string programFolder, StartupWindows windows)
    : m_windows(std::move(windows)) {
    m_state.programFolder = std::move(programFolder);
}

Application::~Application() {
    // Nothing may wait for a window any more, then the driver's thread ends.
    if (m_prompter) {
        m_prompter->Shutdown();
    }
    m_driver.reset();
    m_background.reset();
}

bool Application::Start(int& exitCode) {
    exitCode = 0;
    const std::string gameSet = settings::GameSetPath(m_state.programFolder);
    const bool firstRun = settings::ReadInt(gameSet, settings::kStartupIsRun) == -1;
    if (firstRun && m_windows.serverSelection && !m_windows.serverSelection(m_state)) {
        return false;  // no window, no marker: the next start is a first run again
    }
    StartupReport report;
    {
        SplashScreen splash;
        splash.Run([this, &report] {
            report = m_windows.fetch ? m_windows.fetch(m_state) : FetchStartupSettings(m_state);
        });
    }
    if (report.outcome == StartupOutcome::CannotUpdate) {
        if (m_windows.cannotUpdateNotice) {
            m_windows.cannotUpdateNotice();
        }
        return false;
    }
    if (firstRun && m_windows.setupWizard) {
        m_windows.setupWizard(m_state);
    }
    CreateFrame();
    return true;
}

void Application::CreateFrame() {
    auto windows = std::make_unique<AppPromptWindows>(m_state);
    AppPromptWindows* promptWindows = windows.get();
    m_promptWindows = std::move(windows);
    m_prompter = std::make_unique<QtPrompter>(*m_promptWindows);
    m_driver = std::make_unique<UpdateDriver>(m_state, m_view, *m_prompter, m_events);

    FrameHooks hooks;
    hooks.confirmExit = [this] {
        return AskMessage(m_frame.get(), QString::fromUtf8(kClientTitle),
                          QStringLiteral("您确定要退出KaldraMorvik插件更新客户端吗？"),
                          PromptButtons::OkCancel, PromptIcon::Question) == PromptAnswer::Ok;
    };
    hooks.updatePlugins = [this] { m_driver->RequestUpdateButton(); };
    hooks.startGame = [this] { m_driver->RequestStartGame(); };
    const auto later = [this](const char* what) {
        return [this, what] {
            AskMessage(m_frame.get(), QString::fromUtf8(kClientTitle),
                       QString::fromUtf8(what) + QStringLiteral("即将加入。"), PromptButtons::Ok,
                       PromptIcon::Information);
        };
    };
    hooks.pluginSelection = [this] {
        RunPluginSelectionDialog(m_frame.get(), m_state.programFolder, m_state.pluginCatalogue);
    };
    hooks.setupWizard = [this] {
        RunSetupWizard(m_frame.get(), m_state.programFolder, m_state.pluginCatalogue);
    };
    hooks.settings = [this] {
        // The driver's thread owns the game folder; the dialog edits a copy.
        std::string gameFolder = m_settingsGameFolder;
        if (RunSettingsDialog(m_frame.get(), m_state.programFolder, gameFolder)) {
            m_settingsGameFolder = gameFolder;
            m_driver->RequestSetGameFolder(gameFolder);
        }
    };
    hooks.scanner = later("木马查杀");
    hooks.about = later("关于窗口");
    m_settingsGameFolder = GameFolderFromSettings(m_state.programFolder);
    m_frame = std::make_unique<MainWindow>(m_state, std::move(hooks),
                                           QSystemTrayIcon::isSystemTrayAvailable());
    promptWindows->SetParent(m_frame.get());

    auto* form = new QLabel;
    form->setObjectName(QStringLiteral("statusLabel"));
    form->setAlignment(Qt::AlignCenter);
    form->setWordWrap(true);
    connect(&m_view, &QtUpdateView::statusTextChanged, form, &QLabel::setText);
    m_frame->SetForm(form);
    connect(&m_view, &QtUpdateView::hideMainWindowRequested, m_frame.get(), [this] {
        if (m_frame->isVisible()) {
            m_frame->ToggleWindow();
        }
    });
    connect(m_frame.get(), &MainWindow::exitConfirmed, this, &Application::Shutdown);
    m_frame->show();
    m_driver->RequestInitialise();
    m_background = std::make_unique<BackgroundWork>(m_state);
    if (m_state.remoteSettingsState == 1) {
        // In the reduced mode neither the probes nor the scan run.
        m_background->StartLatencyProbes();
        QTimer::singleShot(100, this, [this] { m_background->StartQuickScan(); });
    }
}

void Application::Shutdown() {
    m_prompter->Shutdown();
    // The driver's thread ends after the engines stopped; the event loop
    // runs meanwhile, and the frame closes once it is done.
    m_driver->BeginShutdown([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_frame->FinishClose();
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
}

StartupWindows RealStartupWindows() {
    StartupWindows windows;
    windows.setupWizard = [](ClientState& state) {
        RunSetupWizard(nullptr, state.programFolder, state.pluginCatalogue);
    };
    windows.cannotUpdateNotice = [] {
        AskMessage(nullptr, QString::fromUtf8(kClientTitle),
                   QStringLiteral("无法连接到更新服务器，插件暂时无法更新。"), PromptButtons::Ok,
                   PromptIcon::Warning);
    };
    return windows;
}

}  // namespace kaldra::gui
