/*
 * Runs the client from start to shutdown. The constructor builds the fetcher, prompter and update
 * client. Start may ask for a server on the first run, fetches startup settings under a splash,
 * and stops on any failed outcome before CreateFrame builds the window and form and wires their
 * signals to dialogs, account commands and the update client. m_settingsGameFolder is the GUI
 * thread's copy of the game folder: account work reads it, and OpenSettings passes changes to the
 * client. Shutdown and the destructor close the prompter and the account session before the
 * client, the background work and the tasks end.
 */
#include "app/Application.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include "account/Login.h"
#include "app/BackgroundWork.h"
#include "app/MainForm.h"
#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "app/UndoCommands.h"
#include "config/ClientBuild.h"
#include "config/GameFolder.h"
#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/BackupWaitDialog.h"
#include "dialogs/CannotUpdateNotice.h"
#include "dialogs/DialogEntry.h"
#include "dialogs/ExitConfirmDialog.h"
#include "dialogs/LoginDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/ScannerPackageDialog.h"
#include "dialogs/ServerSelectionDialog.h"
#include "dialogs/Tasks.h"
#include "dialogs/VerifyResultDialog.h"
#include "platform/Clock.h"
#include "scanner/ScannerModule.h"
#include "update/NetFetcher.h"

namespace kaldra::gui {

Application::Application(std::string programFolder, StartupWindows windows)
    : m_windows(std::move(windows)) {
    m_state.programFolder = std::move(programFolder);
    // m_fetcher points into m_fetchers, so it stays valid only while m_fetchers lives; the client,
    // built below, receives that pointer.
    m_fetchers = std::make_unique<FetcherOrNetwork>(m_windows.fetcher, m_state.programFolder);
    m_fetcher = &m_fetchers->Get();
    m_prompter = std::make_unique<QtPrompter>(m_state.gameFolder);
    m_client =
        std::make_unique<UpdateClient>(m_state, *m_prompter, SystemEffects::Real(), m_fetcher);
}

Application::~Application() {
    // Nothing may wait for a window or a silent account server any more,
    // then the driver's thread and every task end before the state they
    // reach goes.
    m_prompter->Shutdown();
    m_state.account.Close();
    m_client.reset();
    m_background.reset();
    WaitForTasks();
}

bool Application::Start(int& exitCode) {
    exitCode = 0;
    const std::string gameSet = settings::GameSetPath(m_state.programFolder);
    // Only -1 counts as a first run.
    const bool firstRun = settings::ReadInt(gameSet, settings::kStartupIsRun) == -1;
    // The server question comes only on a first run and only when that window is provided; without
    // it the start goes on.
    if (firstRun && m_windows.serverSelection && !m_windows.serverSelection(m_state)) {
        return false;  // no window, no marker: the next start is a first run again
    }
    StartupReport report;
    {
        SplashScreen splash;
        // The splash lives only for this block, so it is gone before any failure message below is
        // shown.
        splash.Run([this, &report] {
            // A provided fetch window replaces the default fetch, which pauses by really sleeping.
            report = m_windows.fetch ? m_windows.fetch(m_state)
                                     : FetchStartupSettings(m_state.programFolder, m_state.startup,
                                                            *m_fetcher, [](std::uint32_t ms) {
                                                                platform::SleepMilliseconds(ms);
                                                            });
        });
    }
    // Every outcome except Done returns false before any frame exists, and exitCode stays 0 in
    // each case.
    switch (report.outcome) {
        case StartupOutcome::Done:
            break;
        case StartupOutcome::CannotUpdate:
            if (m_windows.cannotUpdateNotice) {
                m_windows.cannotUpdateNotice(m_state);
            }
            return false;
        case StartupOutcome::NoInstallSettings:
            AskMessage(nullptr, QString::fromUtf8(kClientTitle),
                       QString::fromStdString(report.problem), PromptButtons::Ok,
                       PromptIcon::Error);
            return false;
        case StartupOutcome::Busy:
            AskMessage(nullptr, QString::fromUtf8(kClientTitle),
                       QStringLiteral("另一个插件更新正在进行，请稍后再启动。"), PromptButtons::Ok,
                       PromptIcon::Information);
            return false;
    }
    // The wizard comes only after a Done fetch and before the frame.
    if (firstRun && m_windows.setupWizard) {
        m_windows.setupWizard(m_state);
    }
    CreateFrame();
    return true;
}

void Application::CreateFrame() {
    // The hooks capture this and call m_frame.get() only when run, so they reach the frame created
    // below.
    m_background = std::make_unique<BackgroundWork>(m_state.programFolder, m_state.latency);

    FrameHooks hooks;
    hooks.confirmExit = [this] {
        return RunExitConfirmDialog(m_frame.get(), m_state.programFolder);
    };
    hooks.pluginSelection = [this] {
        RunPluginSelectionDialog(m_frame.get(), m_state.programFolder,
                                 m_state.startup.pluginCatalogue);
    };
    hooks.undoLastUpdate = [this] {
        UndoLastUpdate(m_frame.get(), m_state.programFolder, m_settingsGameFolder,
                       m_state.startup.pluginCatalogue);
    };
    hooks.restoreIsolated = [this] {
        RestoreIsolatedAddOns(m_frame.get(), m_state.programFolder, m_settingsGameFolder);
    };
    hooks.setupWizard = [this] {
        RunSetupWizard(m_frame.get(), m_state.programFolder, m_state.startup.pluginCatalogue);
    };
    hooks.settings = [this] { OpenSettings(); };
    hooks.scanner = [this] {
        if (ScannerFilesPresent(m_state.programFolder)) {
            m_background->StartManualScan();
        } else {
            RunScannerOffer(m_frame.get(), m_state);
        }
    };
    hooks.about = [this] {
        RunAboutDialog(m_frame.get(), QString::fromStdString(
                                          m_state.startup.remoteSettings.Get(remote::kHomeUrl)));
    };
    hooks.verifyPlugins = [this] { VerifyPlugins(); };
    // After this, the settings game folder changes only through OpenSettings.
    m_settingsGameFolder = GameFolderFromSettings(m_state.programFolder);
    m_frame = std::make_unique<MainWindow>(m_state, std::move(hooks),
                                           QSystemTrayIcon::isSystemTrayAvailable());
    // The prompter is given the frame as parent only after the frame exists; earlier prompts have
    // no parent window.
    m_prompter->SetParent(m_frame.get());
    m_prompter->SetSettingsDialog([this] { OpenSettings(); });
    m_frame->ConnectClient(*m_client);
    connect(m_client.get(), &UpdateClient::verifyFinished, this, &Application::ShowVerifyResult);
    // Clearing the flag keeps the next Idle state from starting a verify for a repair that never
    // ran.
    connect(m_client.get(), &UpdateClient::repairRefused, this, [this](const QString& why) {
        m_verifyAfterRepair = false;
        AskMessage(m_frame.get(), QString::fromUtf8(kClientTitle), why, PromptButtons::Ok,
                   PromptIcon::Error);
    });
    connect(m_client.get(), &UpdateClient::updateStateChanged, this, [this](UpdateState state) {
        // The repair's update ended: what it left is checked again.
        if (state == UpdateState::Idle && m_verifyAfterRepair) {
            // The flag is cleared before VerifyPlugins, so each repair leads to one verify.
            m_verifyAfterRepair = false;
            VerifyPlugins();
        }
    });

    MainFormLinks links;
    links.homePage = QString::fromStdString(
        install::ReadInstallSetting(m_state.programFolder, install::kHomePageUrl));
    links.forum = QString::fromStdString(
        install::ReadInstallSetting(m_state.programFolder, install::kForumPageUrl));
    auto* form = new MainForm(m_state, *m_client, links);
    m_form = form;
    m_frame->SetForm(form);
    // The form's logged-in state changes through this callback, which the login dialog receives as
    // its onLoggedIn.
    const auto loggedIn = [form] { form->SetLoggedIn(true); };
    connect(form, &MainForm::loginRequested, this,
            [this, loggedIn] { RunLoginDialog(m_frame.get(), AccountWorkNow(), loggedIn); });
    connect(form, &MainForm::logoutRequested, this, [this, form] {
        // The form is switched back only when Logout returns true, which requires a Yes answer.
        if (Logout(m_state.programFolder, m_state.account, *m_prompter)) {
            form->SetLoggedIn(false);
        }
    });
    connect(form, &MainForm::backupUploadRequested, this,
            [this] { RunBackupUpload(m_frame.get(), AccountWorkNow()); });
    connect(form, &MainForm::backupDownloadRequested, this,
            [this] { RunBackupDownload(m_frame.get(), AccountWorkNow()); });
    connect(form, &MainForm::pluginSelectionRequested, this, [this] {
        RunPluginSelectionDialog(m_frame.get(), m_state.programFolder,
                                 m_state.startup.pluginCatalogue);
    });
    connect(form, &MainForm::settingsRequested, this, [this] { OpenSettings(); });
    connect(form, &MainForm::scannerRequested, m_frame.get(), &MainWindow::ScannerCommand);
    connect(m_client.get(), &UpdateClient::hideMainWindowRequested, m_frame.get(), [this] {
        if (m_frame->isVisible()) {
            m_frame->ToggleWindow();
        }
    });
    connect(m_frame.get(), &MainWindow::exitConfirmed, this, &Application::Shutdown);
    m_frame->show();
    // Initialise runs after every connection is made, so signals it sends reach the frame and
    // these handlers.
    m_client->Initialise();
    // The remembered account logs in by itself right after the start.
    QTimer::singleShot(1, this, [this] {
        StartAutoLogin(this, AccountWorkNow(), [this](bool ok) {
            if (ok && m_form != nullptr) {
                m_form->SetLoggedIn(true);
            }
        });
    });
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Read) {
        // In the reduced mode neither the probes nor the scan run.
        m_background->StartLatencyProbes();
        // The quick scan starts 100 ms after the probes.
        QTimer::singleShot(100, this, [this] { m_background->StartQuickScan(); });
    }
}

void Application::VerifyPlugins() {
    m_client->VerifyPlugins(m_settingsGameFolder, m_state.startup.remoteSettings);
}

void Application::ShowVerifyResult(const VerifyOutcome& outcome) {
    // Results that arrive after Shutdown began, and empty outcomes, are dropped.
    if (m_shuttingDown || !outcome) {
        return;
    }
    if (RunVerifyResultDialog(m_frame.get(),
                              VerifyModelFrom(*outcome, m_state.startup.pluginCatalogue))) {
        // The flag is set before the repair starts, so the Idle state the repair ends in is
        // recognised.
        m_verifyAfterRepair = true;
        m_client->RepairPlugins();
    }
}

// A fresh AccountWork is built on each call from the current settings game folder, the session and
// the prompter.
AccountWork Application::AccountWorkNow() {
    // The game folder as this thread knows it: the driver's thread writes
    // the state's own.
    return {{m_state.programFolder, m_settingsGameFolder, m_state.startup.remoteSettings},
            m_state.account,
            *m_prompter};
}

void Application::OpenSettings() {
    // The driver's thread owns the game folder; the dialog edits a copy.
    std::string gameFolder = m_settingsGameFolder;
    if (RunSettingsDialog(m_frame.get(), m_state.programFolder, gameFolder)) {
        m_settingsGameFolder = gameFolder;
        m_client->SetGameFolder(gameFolder);
    }
}

void Application::Shutdown() {
    // m_shuttingDown also makes ShowVerifyResult ignore late results.
    if (m_shuttingDown) {
        return;  // the tray's exit during the wait
    }
    m_shuttingDown = true;
    m_prompter->Shutdown();
    m_state.account.Close();
    // The driver's thread ends after the engines stopped; the event loop
    // runs meanwhile, and the frame closes once it is done.
    connect(m_client.get(), &UpdateClient::stopped, this, [this] {
        m_frame->FinishClose();
        Q_EMIT finished();
    });
    m_client->BeginShutdown();
}

// No fetch window is set here, so Start uses the default fetch. Each window gets no parent because
// the frame does not exist yet.
StartupWindows RealStartupWindows() {
    StartupWindows windows;
    windows.setupWizard = [](ClientState& state) {
        RunSetupWizard(nullptr, state.programFolder, state.startup.pluginCatalogue);
    };
    windows.serverSelection = [](ClientState& state) {
        return RunServerSelectionDialog(nullptr, state.programFolder).accepted;
    };
    windows.cannotUpdateNotice = [](ClientState& state) {
        RunCannotUpdateNotice(nullptr, state.programFolder);
    };
    return windows;
}

}  // namespace kaldra::gui
