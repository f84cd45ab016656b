#pragma once
// Undoing the last update session: files the run added go, files it replaced
// come back from the session, add-ons it isolated move back, folders it made
// go when empty, and verlist.ini is the one from before the run. The undone
// plugins are held at the undone version, so the next run does not bring
// them back until the server has a newer one.
//
// Every step can be done twice: an undo cut short by a kill is replayed
// whole by the next command, and ends the same.

#include <optional>
#include <string>
#include <vector>

#include "support/Result.h"
#include "update/SessionJournal.h"
#include "update/UpdateSession.h"

namespace kaldra {

struct RollbackReport {
    std::string sessionFolder;
    SessionSummary summary;
    std::vector<std::string> removed;    // added files taken away (relative paths)
    std::vector<std::string> putBack;    // replaced files brought back
    std::vector<std::string> movedBack;  // isolated add-ons brought back
    // What could not be put back, each with why (UTF-8).
    std::vector<std::string> missing;
    bool Complete() const { return missing.empty(); }
};

// The undo of the newest kept session; dryRun only tells what it would do.
// Fails, changing nothing, when no session is kept or its journal cannot be
// read.
Result<RollbackReport> RollBackLastSession(const std::string& programFolder,
                                           const std::string& gameFolder, bool dryRun,
                                           const JournalStepHook& hook = {});

// The same under the update lock of both folders, for front ends that do
// not hold it: another update running is a failure that says so.
Result<RollbackReport> RollBackLastSessionLocked(const std::string& programFolder,
                                                 const std::string& gameFolder);

// What a kill left: an undo that began is replayed to its end (and
// returned), a run's session without an end gets one, the remains of
// finished undos go.
std::optional<RollbackReport> FinishInterruptedWork(const std::string& programFolder,
                                                    const std::string& gameFolder);

// One kept session as the list shows it, newest first.
struct KeptSession {
    std::string folder;
    SessionSummary summary;
    std::uint64_t bytes = 0;  // the files the session keeps
    bool readable = true;     // false: its journal is missing or damaged
};
std::vector<KeptSession> ListKeptSessions(const std::string& gameFolder);

}  // namespace kaldra
