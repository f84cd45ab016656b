#pragma once
// Runs the main form's work on a thread of its own, so a front end's thread
// never waits for the network or the disk. The front end sends requests
// (initialise, update button, cleanup, start game); the driver owns the
// MainFormController, runs one request at a time in order, and reports busy
// changes and the end of each run to a listener, on the driver's thread.

#include <condition_variable>
#include <deque>
#include <functional>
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
                 ShellHooks hooks = ShellHooks::Real(), Fetcher* fetcher = nullptr);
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
    void Post(std::function<void()> work);
    void Loop();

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
