/*
 * Runs the front end's update requests one at a time on a thread of its own, in the order they
 * were posted, against a single controller. Cancel and stop act at once on the calling thread,
 * because the worker may be busy with the very run they end. StateView merges the controller's
 * running state with the driver's busy state into one shown state. Shutdown drops queued work,
 * stops the current run, lets the loop end and then calls the given callback on the worker thread.
 */
#include "update/UpdateDriver.h"

#include <utility>

#include "update/ForwardingView.h"

namespace kaldra {

// Forwards every call to the front end's view; the update state it passes
// on is the run's own merged with the driver's work, from whichever thread
// changed either (a cancel comes from the front end's thread).
class UpdateDriver::StateView : public ForwardingView {
public:
    explicit StateView(UpdateView& inner) : ForwardingView(inner) {}

    void SetUpdateState(UpdateState state) override {
        Change([&] { m_running = state == UpdateState::Running; });
    }

    void SetWorking(bool working) {
        Change([&] { m_working = working; });
    }

private:
    template <typename F>
    void Change(F change) {
        // Held while the view is told, so two threads' reports arrive in
        // the order they were merged.
        std::lock_guard lock(m_mutex);
        change();
        // Running outranks busy. For example, running and working both true shows Running; working
        // alone shows Busy; neither shows Idle.
        const UpdateState shown = m_running   ? UpdateState::Running
                                  : m_working ? UpdateState::Busy
                                              : UpdateState::Idle;
        // Only changes are forwarded, so repeated reports of the same state reach the view once.
        if (shown != m_shown) {
            m_shown = shown;
            Inner().SetUpdateState(shown);
        }
    }

    std::mutex m_mutex;
    bool m_running = false;
    bool m_working = false;
    UpdateState m_shown = UpdateState::Idle;
};

// The controller is handed *m_stateView, so the view has to exist first. The thread is started
// last, since Loop may run at once.
UpdateDriver::UpdateDriver(ClientState& state, UpdateView& view, Prompter& prompter,
                           DriverListener& listener, SystemEffects effects, Fetcher* fetcher)
    : m_stateView(std::make_unique<StateView>(view)),
      m_controller(state, *m_stateView, prompter, std::move(effects), fetcher),
      m_listener(listener),
      m_thread([this] { Loop(); }) {}

UpdateDriver::~UpdateDriver() {
    BeginShutdown();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void UpdateDriver::Post(std::function<void()> work) {
    {
        std::lock_guard lock(m_mutex);
        // After shutdown has begun, posted work is dropped without notice.
        if (m_stopping) {
            return;
        }
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void UpdateDriver::RequestInitialise(std::optional<std::string> gameFolder) {
    Post([this, gameFolder = std::move(gameFolder)] {
        m_listener.OnRunFinished(m_controller.Initialise(gameFolder));
    });
}

void UpdateDriver::RequestUpdateButton() {
    // True when a run was active: the button then acted as a cancel and queues nothing.
    if (m_controller.Cancel()) {
        return;
    }
    // An update waiting for the game gives way to the button, which asks.
    m_controller.EndWait();
    Post([this] { m_listener.OnRunFinished(m_controller.OnUpdateButton()); });
}

void UpdateDriver::RequestCleanup() {
    Post([this] {
        if (m_controller.ConfirmPluginCleanup()) {
            m_listener.OnRunFinished(m_controller.RunPluginCleanup());
        }
    });
}

void UpdateDriver::RequestStartGame() {
    Post([this] { m_listener.OnLaunchFinished(m_controller.StartGame()); });
}

void UpdateDriver::RequestSetGameFolder(std::string gameFolder) {
    Post([this, gameFolder = std::move(gameFolder)] { m_controller.SetGameFolder(gameFolder); });
}

void UpdateDriver::RequestStop() {
    // Done directly on the caller's thread, not queued behind the run it has to stop.
    m_controller.Cancel();
    m_controller.StopEngines();
}

bool UpdateDriver::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_working || !m_queue.empty();
}

void UpdateDriver::BeginShutdown(std::function<void()> onStopped) {
    {
        std::lock_guard lock(m_mutex);
        // A second call changes nothing, and its onStopped is never called.
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        // Queued requests that have not started never run; RequestStop then ends the one in
        // progress.
        m_queue.clear();
        m_onStopped = std::move(onStopped);
    }
    RequestStop();
    m_wake.notify_one();
}

void UpdateDriver::WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_working && (m_queue.empty() || m_stopping); });
}

void UpdateDriver::Loop() {
    bool reportedBusy = false;
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping) {
                break;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
            m_working = true;
        }
        // Busy is reported once per burst and idle only when the queue is empty after a job, so
        // back-to-back requests don't flicker the state.
        if (!reportedBusy) {
            reportedBusy = true;
            m_stateView->SetWorking(true);
            m_listener.OnBusyChanged(true);
        }
        work();
        bool idle = false;
        {
            std::lock_guard lock(m_mutex);
            m_working = false;
            idle = m_queue.empty();
        }
        if (idle) {
            reportedBusy = false;
            m_stateView->SetWorking(false);
            m_listener.OnBusyChanged(false);
        }
        m_idle.notify_all();
    }
    std::function<void()> onStopped;
    {
        std::lock_guard lock(m_mutex);
        m_working = false;
        onStopped = std::move(m_onStopped);
    }
    m_idle.notify_all();
    // Called on the worker thread, outside the lock, after the last job has finished.
    if (onStopped) {
        onStopped();
    }
}

}  // namespace kaldra
