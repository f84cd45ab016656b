#pragma once
// What the main form hands to its update workers: the process-wide state, the
// run's own lists and flags, the two download engines, the fetcher of the
// small files, and the front end's view and prompter. The workers never
// touch a window; everything visible goes through UpdateView and Prompter.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/Prompter.h"
#include "frontend/UpdateView.h"
#include "net/CHttpDownloader.h"
#include "update/ClientState.h"
#include "update/DownloadItems.h"
#include "update/Fetcher.h"
#include "update/RunSettings.h"

namespace kaldra {

// How the last run ended, for front ends that report it (the command line's
// exit status).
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

// What one request of the main form ended with (the "run finished" event).
struct RunReport {
    RunOutcome outcome = RunOutcome::None;
    int succeeded = 0;
    int failed = 0;
};

// The lists, flags and engines of one main form. The flags are shared by the
// user-interface thread and a worker, hence atomics.
struct UpdateSession {
    std::vector<DownloadItem> downloadItems;
    // Set once downloadItems holds the current plan's items; while set,
    // preparing again neither empties nor extends them.
    std::atomic<bool> itemsBuilt{false};
    // Set when the last preparation stopped at a file list it could not
    // have: a run without items then fails instead of finding nothing.
    std::atomic<bool> listsMissing{false};
    std::atomic<int> processedCount{0};
    // Set by a cancel while a run is active; every run starts with it clear.
    std::atomic<bool> cancelRequested{false};
    // True from the moment a run shows "取消更新" until it ends: the update
    // button then cancels. Decisions read this, never the caption.
    std::atomic<bool> runActive{false};
    // The overall bar's range: the number of items of the run.
    std::atomic<int> overallRange{0};
    // Set when the start-up found nothing to update: the unknown-plugin
    // check then waits a second first.
    std::atomic<bool> noUpdateDelay{false};
    // "AutoRun" as the main form read it at initialisation.
    std::atomic<int> autoRun{-1};
    // What the last run did.
    std::atomic<RunOutcome> lastOutcome{RunOutcome::None};
    std::atomic<int> lastSucceeded{0};
    std::atomic<int> lastFailed{0};
    CHttpDownloader primaryLoader;
    CHttpDownloader secondaryLoader;

    // Stops the two engines above and every engine a parallel run added.
    void StopAllEngines() {
        primaryLoader.Stop();
        secondaryLoader.Stop();
        std::lock_guard lock(enginesMutex);
        for (CHttpDownloader* engine : extraEngines) {
            engine->Stop();
        }
    }
    // The further engines of a parallel run while it lasts.
    std::mutex enginesMutex;
    std::vector<CHttpDownloader*> extraEngines;
};

// Effects a test must be able to watch instead of suffering.
struct ShellHooks {
    std::function<void(std::uint32_t ms)> sleep;
    // Ends the process at once (the self-update); tests record it instead.
    std::function<void(int exitCode)> exitProcess;
    // Puts the files written below a folder on disk; false when it could
    // not. Empty: the real flush of the folder's file system.
    std::function<bool(const std::string& folder)> syncFiles;
    // Name of the updater hand-over section.
    std::string handOverName = "MorvikCj";

    // The real pauses and exit.
    static ShellHooks Real();
};

struct UpdateContext {
    ClientState& state;
    UpdateSession& session;
    UpdateView& view;
    Prompter& prompter;
    // Settings, lists, file lists, notes and the client's own update files.
    Fetcher& fetcher;
    ShellHooks hooks = ShellHooks::Real();

    // Copies taken when a worker starts: the driver thread may fetch the
    // lists again (or the settings may change the game path) while a worker
    // still reads them.
    std::string gameFolder;
    std::vector<std::string> knownFolders;
    VersionList updatePlan;
    int lastListResult = 0;
    std::string lastListError;
    // The items of the run, as session.downloadItems held them at the start.
    std::vector<DownloadItem> downloadItems;
    // The settings read when the operation started.
    RunSettings settings;

    // A context with the snapshot taken now.
    static UpdateContext Make(ClientState& state, UpdateSession& session, UpdateView& view,
                              Prompter& prompter, Fetcher& fetcher,
                              ShellHooks hooks = ShellHooks::Real(), RunSettings settings = {}) {
        return UpdateContext{state,
                             session,
                             view,
                             prompter,
                             fetcher,
                             std::move(hooks),
                             state.gameFolder,
                             state.startup.knownFolders,
                             state.lists.updatePlan,
                             state.lists.lastListResult,
                             state.lists.lastListError,
                             session.downloadItems,
                             settings};
    }

    void Sleep(std::uint32_t ms) const {
        if (hooks.sleep) {
            hooks.sleep(ms);
        }
    }
};

}  // namespace kaldra
