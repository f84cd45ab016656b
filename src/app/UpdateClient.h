#pragma once
// The one object between the windows and the update core. It owns the
// driver, takes every command of the form, the menu and the tray on the GUI
// thread, and turns every report of the core (from the driver's thread, a
// lane or a task) into a queued signal on the GUI thread. Progress is
// merged: however fast the pieces come, at most one post per bar waits in
// the queue, and it carries the latest value. Nothing here blocks.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frontend/UpdateState.h"
#include "frontend/UpdateView.h"
#include "update/GameLaunch.h"
#include "update/PluginVerify.h"
#include "update/RunReport.h"
#include "update/SystemEffects.h"
#include "update/UpdateDriver.h"

namespace kaldra {
class Fetcher;
class Prompter;
struct ClientState;
}  // namespace kaldra

namespace kaldra::gui {

// What "校验插件文件" found, or why it could not look.
using VerifyOutcome = std::shared_ptr<const Result<VerifyReport>>;

class UpdateClient : public QObject, public UpdateView, public DriverListener {
    Q_OBJECT
public:
    // fetcher: the small files' source, kept by the caller; null for the
    // network. prompter must outlive the client.
    UpdateClient(ClientState& state, Prompter& prompter,
                 SystemEffects hooks = SystemEffects::Real(), Fetcher* fetcher = nullptr,
                 QObject* parent = nullptr);
    // Stops the driver and waits for its thread and a game start in flight.
    ~UpdateClient() override;

    // Commands, on the GUI thread.
    void Initialise(std::optional<std::string> gameFolder = std::nullopt);
    // Starts a run when idle, cancels the one that shows its cancel button.
    void PressUpdate();
    void Cleanup();
    // Starts the game at once, beside a running update; a second press
    // while the first start still asks is ignored.
    void StartGame();
    void SetGameFolder(std::string gameFolder);
    // "校验插件文件": the installed plugins against the server's signed
    // manifest, on a task (never beside a run: the update lock is taken);
    // verifyFinished follows. Ignored unless idle or while one is under way.
    void VerifyPlugins(std::string gameFolder, RemoteSettings remote);
    // The repair of the last verify: its differing plugins lose their
    // version record (on a task), then the update runs as the button's.
    void RepairPlugins();
    // The driver stops; stopped() follows once its thread is done.
    void BeginShutdown();

    // What the widgets show now (GUI thread).
    UpdateState State() const { return m_state; }
    bool Launching() const { return m_launching; }
    // For tests and the command line's kind of checks only.
    UpdateDriver& Driver() { return *m_driver; }

    // UpdateView, from any thread.
    void SetStatusText(const std::string& text) override;
    void SetFileProgress(int percent) override;
    void SetOverallProgress(int percent) override;
    void SetUpdateState(UpdateState state) override;
    void SetStartGameEnabled(bool enabled) override;
    void SetNotes(const std::string& text) override;
    void ShowNotesInsteadOfWeb() override;
    void ShowReducedMode() override;
    void HideMainWindow() override;
    void SetWaitingForGame(bool waiting) override;

    // DriverListener, on the driver's thread.
    void OnBusyChanged(bool busy) override;
    void OnRunFinished(const RunReport& report) override;
    void OnLaunchFinished(LaunchOutcome outcome) override;

Q_SIGNALS:
    void statusTextChanged(const QString& text);
    void fileProgressChanged(int percent);
    void overallProgressChanged(int percent);
    void updateStateChanged(kaldra::UpdateState state);
    void startGameEnabledChanged(bool enabled);
    void notesChanged(const QString& text);
    void notesInsteadOfWebShown();
    void reducedModeShown();
    void hideMainWindowRequested();
    // An update waits for the game to end, or no longer does.
    void gameWaitChanged(bool waiting);
    void runFinished(const kaldra::RunReport& report);
    void launchFinished(kaldra::LaunchOutcome outcome);
    void stopped();
    void verifyFinished(kaldra::gui::VerifyOutcome outcome);
    // The repair's update could not start (verlist.ini not writable).
    void repairRefused(const QString& why);

private:
    void ShowBusy();
    // Runs f on this object's thread, after what was queued before.
    template <typename F>
    void Post(F f);
    void PostProgress(std::atomic<int>& value, std::atomic<bool>& pending, int percent,
                      void (UpdateClient::*signal)(int));

    std::atomic<int> m_file{0};
    std::atomic<int> m_overall{0};
    std::atomic<bool> m_filePending{false};
    std::atomic<bool> m_overallPending{false};
    UpdateState m_state = UpdateState::Idle;
    bool m_launching = false;
    std::unique_ptr<UpdateDriver> m_driver;
    // The game start's own pool, so the client can wait for it alone.
    QThreadPool m_launchPool;
    // The verify's: the same, and one check at a time.
    QThreadPool m_verifyPool;
    std::string m_programFolder;
    Fetcher* m_fetcher = nullptr;
    bool m_verifying = false;
    std::string m_verifiedGameFolder;
    VerifyOutcome m_lastVerify;
};

}  // namespace kaldra::gui

Q_DECLARE_METATYPE(kaldra::UpdateState)
Q_DECLARE_METATYPE(kaldra::RunReport)
Q_DECLARE_METATYPE(kaldra::LaunchOutcome)
Q_DECLARE_METATYPE(kaldra::gui::VerifyOutcome)
