#pragma once
// The window client from the start-up rules on: the first-run dialogs, the
// splash with its worker, the frame with the main form, and the shutdown
// order (questions released, driver stopped, threads joined) when the user
// exits.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "app/QtPrompter.h"
#include "app/UpdateClient.h"
#include "dialogs/AccountWork.h"
#include "update/ClientState.h"
#include "update/Fetcher.h"
#include "update/NetFetcher.h"
#include "update/StartupFetch.h"
#include "update/UpdateDriver.h"

namespace kaldra::gui {

class BackgroundWork;
class MainForm;
class MainWindow;

// The windows of the start-up; tests replace them.
struct StartupWindows {
    // The first-run server selection; false when cancelled.
    std::function<bool(ClientState&)> serverSelection;
    // The first-run setup wizard; its result is not looked at.
    std::function<void(ClientState&)> setupWizard;
    // Shown when no mirror answered and no old settings exist.
    std::function<void(ClientState&)> cannotUpdateNotice;
    // The splash's work; the real fetch with its pauses unless replaced.
    std::function<StartupReport(ClientState&)> fetch;
    // Where the splash and the main form get their small files, kept by the
    // caller; null for the network.
    Fetcher* fetcher = nullptr;
};

class Application : public QObject {
    Q_OBJECT
public:
    Application(std::string programFolder, StartupWindows windows);
    ~Application() override;

    // The start-up up to the shown frame. False when the program ends here
    // (server selection cancelled, or nothing can be updated); exitCode then
    // holds the process's exit status.
    bool Start(int& exitCode);

    ClientState& State() { return m_state; }
    MainWindow* Frame() const { return m_frame.get(); }
    UpdateDriver* Driver() const { return &m_client->Driver(); }
    UpdateClient& Client() { return *m_client; }
    QtPrompter& Prompter() { return *m_prompter; }

Q_SIGNALS:
    // The exit went through: the driver stopped and the frame closed.
    void finished();

private:
    void CreateFrame();
    void Shutdown();
    void OpenSettings();
    // "校验插件文件" and its result; a repair shows the result again once its
    // update ended.
    void VerifyPlugins();
    void ShowVerifyResult(const VerifyOutcome& outcome);
    AccountWork AccountWorkNow();

    ClientState m_state;
    StartupWindows m_windows;
    std::unique_ptr<FetcherOrNetwork> m_fetchers;
    Fetcher* m_fetcher = nullptr;
    std::unique_ptr<QtPrompter> m_prompter;
    std::unique_ptr<UpdateClient> m_client;
    std::unique_ptr<MainWindow> m_frame;
    QPointer<MainForm> m_form;
    std::unique_ptr<BackgroundWork> m_background;
    // The game folder as the settings dialog last left it (GUI thread).
    std::string m_settingsGameFolder;
    bool m_shuttingDown = false;
    bool m_verifyAfterRepair = false;
};

// The real start-up windows.
StartupWindows RealStartupWindows();

}  // namespace kaldra::gui
