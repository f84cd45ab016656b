#pragma once
// How a request of the main form ended, for front ends that report it (the
// "run finished" event, the command line's exit status).

namespace kaldra {

enum class RunOutcome {
    None,              // no run ended yet
    NothingToUpdate,   // the summary said so
    Updated,           // every item succeeded
    PartlyFailed,      // some items failed, some succeeded
    Failed,            // no item succeeded
    Stopped,           // cancelled, or a download was stopped
    SelfUpdate,        // the client update took the run's place
    NoRemoteSettings,  // no mirror answered: nothing can be updated
    GameRunning,       // the game runs: the update was refused or declined
};

struct RunReport {
    RunOutcome outcome = RunOutcome::None;
    int succeeded = 0;
    int failed = 0;
};

}  // namespace kaldra
