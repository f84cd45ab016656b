#pragma once
// How a request of the main form ended, for front ends that report it (the
// "run finished" event, the command line's exit status).

#include <utility>
#include <vector>

#include "update/FailedItems.h"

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
};

struct RunReport {
    RunReport() = default;
    RunReport(RunOutcome outcome_, int succeeded_ = 0, int failed_ = 0,
              std::vector<FailedItem> failures_ = {})
        : outcome(outcome_),
          succeeded(succeeded_),
          failed(failed_),
          failures(std::move(failures_)) {}

    RunOutcome outcome = RunOutcome::None;
    int succeeded = 0;
    int failed = 0;
    // Every item that failed, with its cause, in the order they ended.
    std::vector<FailedItem> failures;
};

}  // namespace kaldra
