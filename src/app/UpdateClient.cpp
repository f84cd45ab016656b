/*
 * Connects the window's commands to the update driver, and turns the driver's reports, which can
 * come from other threads, into queued signals on this object's thread. Each command checks
 * m_state first, and most switch it to Busy through ShowBusy before handing work to the driver;
 * the driver later sets the real state through SetUpdateState. The game start and the plugin
 * verify run as tasks on their own one-thread pools, and m_launching and m_verifying block a
 * second call while one is under way. A verify keeps its outcome and folder so RepairPlugins can
 * act on them later. Progress values are merged through an atomic value and a pending flag per
 * bar.
 */
#include "app/UpdateClient.h"

#include <QMetaObject>

#include "dialogs/Tasks.h"
#include "update/ClientState.h"
#include "update/NetFetcher.h"
#include "update/UpdateLock.h"

namespace kaldra::gui {

UpdateClient::UpdateClient(ClientState& state, Prompter& prompter, SystemEffects hooks,
                           Fetcher* fetcher, QObject* parent)
    : QObject(parent), m_programFolder(state.programFolder), m_fetcher(fetcher) {
    // Queued signals copy their arguments through Qt's metatype system, so these types must be
    // registered before any of them can be emitted across threads.
    qRegisterMetaType<kaldra::UpdateState>();
    qRegisterMetaType<kaldra::gui::VerifyOutcome>();
    qRegisterMetaType<kaldra::RunReport>();
    qRegisterMetaType<kaldra::LaunchOutcome>();
    // The client is passed twice, once as the view the driver draws on and once as the listener it
    // reports to; fetcher may be null.
    m_driver =
        std::make_unique<UpdateDriver>(state, *this, prompter, *this, std::move(hooks), fetcher);
    // With one thread per pool, a second start or verify waits behind the first instead of running
    // beside it, and the destructor can wait for each pool on its own.
    m_launchPool.setMaxThreadCount(1);
    m_verifyPool.setMaxThreadCount(1);
}

UpdateClient::~UpdateClient() {
    // The driver stops taking work first; the pools are then drained, and only then is the driver
    // destroyed, because tasks still hold a raw pointer to it.
    m_driver->BeginShutdown();
    // A start still asking holds the controller: it ends before the driver.
    m_launchPool.waitForDone();
    m_verifyPool.waitForDone();
    m_driver.reset();
}

template <typename F>
void UpdateClient::Post(F f) {
    // The call is queued even from this object's own thread, so f always runs after whatever was
    // posted before it, in order.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void UpdateClient::ShowBusy() {
    // At once, before the driver's own report: a second press meanwhile
    // would queue a second request.
    m_state = UpdateState::Busy;
    Q_EMIT updateStateChanged(m_state);
}

void UpdateClient::Initialise(std::optional<std::string> gameFolder) {
    ShowBusy();
    m_driver->RequestInitialise(std::move(gameFolder));
}

void UpdateClient::PressUpdate() {
    // Busy ignores the press, Running turns it into the cancel, and Idle starts a run after
    // showing Busy at once.
    switch (m_state) {
        case UpdateState::Busy:
            return;  // a press would only queue a second run behind the check
        case UpdateState::Running:
            m_driver->RequestUpdateButton();  // the cancel
            return;
        case UpdateState::Idle:
            ShowBusy();
            m_driver->RequestUpdateButton();
            return;
    }
}

void UpdateClient::Cleanup() {
    if (m_state != UpdateState::Idle) {
        return;  // the cleanup empties interface: never under a run
    }
    ShowBusy();
    m_driver->RequestCleanup();
}

void UpdateClient::StartGame() {
    if (m_launching) {
        return;
    }
    m_launching = true;
    // The raw pointer stays valid for the task, because the destructor waits for m_launchPool
    // before it resets m_driver.
    UpdateDriver* driver = m_driver.get();
    RunTask(
        this, [driver] { return driver->StartGameHere(); },
        [](UpdateClient& client, LaunchOutcome outcome) {
            // The flag is cleared only here, so StartGame keeps ignoring presses until this
            // outcome arrives.
            client.m_launching = false;
            Q_EMIT client.launchFinished(outcome);
        },
        &m_launchPool);
}

void UpdateClient::SetGameFolder(std::string gameFolder) {
    m_driver->RequestSetGameFolder(std::move(gameFolder));
}

void UpdateClient::VerifyPlugins(std::string gameFolder, RemoteSettings remote) {
    // A refused verify reports nothing: no verifyFinished follows, and m_lastVerify keeps its old
    // value.
    if (m_verifying || m_state != UpdateState::Idle) {
        return;
    }
    m_verifying = true;
    // Kept so that RepairPlugins works on the folder that the stored report describes.
    m_verifiedGameFolder = gameFolder;
    RunTask(
        this,
        [programFolder = m_programFolder, gameFolder = std::move(gameFolder),
         remote = std::move(remote), fetcher = m_fetcher]() -> VerifyOutcome {
            // Files half way through an update are no state to judge.
            const auto lock = UpdateLock::TryAcquire(programFolder, gameFolder);
            // Whether the lock is busy or refused, the result is a failed Result and not a missing
            // one, so verifyFinished still follows.
            if (!lock) {
                return std::make_shared<const Result<VerifyReport>>(
                    Fail(lock.busy ? "另一个插件更新正在进行，请稍后再校验。" : lock.refusal));
            }
            // Built on every call but used only when no fetcher was given. The lock lives until
            // the lambda returns, so it covers the whole check.
            NetFetcher network(programFolder);
            return std::make_shared<const Result<VerifyReport>>(VerifyAgainstServer(
                programFolder, gameFolder, remote, fetcher != nullptr ? *fetcher : network));
        },
        [](UpdateClient& client, VerifyOutcome outcome) {
            client.m_verifying = false;
            // Stored even when it is a failure; RepairPlugins checks both the pointer and the
            // Result.
            client.m_lastVerify = outcome;
            Q_EMIT client.verifyFinished(std::move(outcome));
        },
        &m_verifyPool);
}

void UpdateClient::RepairPlugins() {
    // Refused when no verify has finished yet, when the last verify failed, or when the client is
    // not idle.
    if (!m_lastVerify || !*m_lastVerify || m_state != UpdateState::Idle) {
        return;
    }
    ShowBusy();
    RunTask(
        this,
        [gameFolder = m_verifiedGameFolder, report = m_lastVerify->value()] {
            return ForgetPluginVersions(gameFolder, report);
        },
        [](UpdateClient& client, bool forgotten) {
            // The driver was never asked to run, so the Busy that ShowBusy set must be put back to
            // Idle here; otherwise the buttons would stay busy.
            if (!forgotten) {
                Q_EMIT client.repairRefused(QStringLiteral("无法修改verlist.ini，没有进行修复。"));
                client.m_state = UpdateState::Idle;
                Q_EMIT client.updateStateChanged(client.m_state);
                return;
            }
            // The run starts just as a press from Idle would start it; the state is already Busy.
            client.m_driver->RequestUpdateButton();
        },
        &m_verifyPool);
}

void UpdateClient::BeginShutdown() {
    // The driver calls this back when its thread is done; Post moves the stopped signal onto this
    // object's thread.
    m_driver->BeginShutdown([this] { Post([this] { Q_EMIT stopped(); }); });
}

void UpdateClient::PostProgress(std::atomic<int>& value, std::atomic<bool>& pending, int percent,
                                void (UpdateClient::*signal)(int)) {
    // The value is stored before the pending test, so a post already in the queue reads it.
    // Example: 10, 20 and 30 arrive before the queue runs; 10 posts, 20 and 30 only overwrite the
    // value, and the one post emits 30.
    value = percent;
    if (pending.exchange(true)) {
        return;  // the post in the queue will carry this value
    }
    Post([this, &value, &pending, signal] {
        // Clearing the flag before the load means that a value stored after the load starts a new
        // post instead of being lost.
        pending = false;
        Q_EMIT(this->*signal)(value.load());
    });
}

void UpdateClient::SetStatusText(const std::string& text) {
    // The text is converted on the calling thread, and its copy travels inside the lambda.
    Post([this, text = QString::fromStdString(text)] { Q_EMIT statusTextChanged(text); });
}

void UpdateClient::SetFileProgress(int percent) {
    PostProgress(m_file, m_filePending, percent, &UpdateClient::fileProgressChanged);
}

void UpdateClient::SetOverallProgress(int percent) {
    PostProgress(m_overall, m_overallPending, percent, &UpdateClient::overallProgressChanged);
}

void UpdateClient::SetUpdateState(UpdateState state) {
    Post([this, state] {
        // m_state is written only inside the posted lambda, on the thread where the commands read
        // it.
        m_state = state;
        Q_EMIT updateStateChanged(state);
    });
}

void UpdateClient::SetStartGameEnabled(bool enabled) {
    Post([this, enabled] { Q_EMIT startGameEnabledChanged(enabled); });
}

void UpdateClient::SetNotes(const std::string& text) {
    Post([this, text = QString::fromStdString(text)] { Q_EMIT notesChanged(text); });
}

void UpdateClient::ShowNotesInsteadOfWeb() {
    Post([this] { Q_EMIT notesInsteadOfWebShown(); });
}

void UpdateClient::ShowReducedMode() {
    Post([this] { Q_EMIT reducedModeShown(); });
}

void UpdateClient::HideMainWindow() {
    Post([this] { Q_EMIT hideMainWindowRequested(); });
}

void UpdateClient::SetWaitingForGame(bool waiting) {
    Post([this, waiting] { Q_EMIT gameWaitChanged(waiting); });
}

void UpdateClient::OnBusyChanged(bool) {
    // The update state carries it, merged with the run's.
}

void UpdateClient::OnRunFinished(const RunReport& report) {
    // The report is captured by value, so it outlives the driver's call.
    Post([this, report] { Q_EMIT runFinished(report); });
}

void UpdateClient::OnLaunchFinished(LaunchOutcome outcome) {
    Post([this, outcome] { Q_EMIT launchFinished(outcome); });
}

}  // namespace kaldra::gui
