#pragma once
// Runs the main form's work on a thread of its own, so a front end's thread
// never waits for the network or the disk. The front end sends requests
// (initialise, update button, cleanup, start game); the driver owns the
// MainFormController, runs one request at a time in order, and reports busy
// changes and the end of each run to a listener, on the driver's thread.
// The view sees one update state: a run's own Running or Idle, merged with
// whether the driver still works (Busy), so a front end never guesses it.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "update/MainFormController.h"

namespace kaldra {

class DriverListener {
public:
    virtual ~DriverListener() = default;
    // The driver took up work (true) or has none left (false).
    virtual void OnBusyChanged(bool busy) = 0;
    // A request that checks or runs an update ended.
    virtual void OnRunFinished(const RunReport& report) = 0;
    // The start-game request ended.
    virtual void OnLaunchFinished(LaunchOutcome) {}
};

class UpdateDriver {
public:
    // fetcher: as for MainFormController (null: the network).
    UpdateDriver(ClientState& state, UpdateView& view, Prompter& prompter, DriverListener& listener,
                 SystemEffects effects = SystemEffects::Real(), Fetcher* fetcher = nullptr);
    // Stops the engines and joins the thread (see BeginShutdown).
    ~UpdateDriver();
    UpdateDriver(const UpdateDriver&) = delete;
    UpdateDriver& operator=(const UpdateDriver&) = delete;

    void RequestInitialise(std::optional<std::string> gameFolder = std::nullopt);
    // Cancels at once when a run is active (from any thread), else queues
    // the update button's work.
    void RequestUpdateButton();
    // The cleanup's question, then the cleanup when confirmed.
    void RequestCleanup();
    void RequestStartGame();
    // The game start on the calling thread, beside whatever the driver's
    // thread does (a running update goes on).
    LaunchOutcome StartGameHere() const { return m_controller.StartGame(); }
    // The settings dialog chose another game folder: the driver's own
    // thread takes it over between two requests.
    void RequestSetGameFolder(std::string gameFolder);

    // Thread-safe: cancels an active run and stops both engines.
    void RequestStop();
    bool Busy() const;

    // Drops queued requests, stops the engines and lets the thread end;
    // onStopped runs on the driver's thread as its last act. Does not wait,
    // so a GUI thread can keep its event loop going until onStopped.
    void BeginShutdown(std::function<void()> onStopped = nullptr);
    // Blocks until every queued request has ended (tests, command line).
    void WaitIdle();

    // For tests and the command line; not for decisions across threads.
    MainFormController& Controller() { return m_controller; }

private:
    class StateView;
    void Post(std::function<void()> work);
    void Loop();

    // Made before the controller, which reports through it.
    std::unique_ptr<StateView> m_stateView;
    MainFormController m_controller;
    DriverListener& m_listener;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_working = false;
    bool m_stopping = false;
    std::function<void()> m_onStopped;
    std::thread m_thread;
};

}  // namespace kaldra
