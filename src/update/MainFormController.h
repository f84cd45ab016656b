#pragma once
// The main form's update decisions without a window: the start-up path
// (game folder, automatic update or "nothing to update"), the update button
// (start, cancel, repeat), the plugin cleanup and the game start. Every call
// but Cancel runs its whole work, the update run included, on the calling
// thread: the driver's thread in the window client, never the GUI thread.
// Everything visible goes through the view and the prompter.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "update/CheckedFetcher.h"
#include "update/ClientState.h"
#include "update/DownloadItems.h"
#include "update/GameLaunch.h"
#include "update/GameWatch.h"
#include "update/MainFormLists.h"
#include "update/NetFetcher.h"
#include "update/RunControl.h"
#include "update/RunInputs.h"
#include "update/RunReport.h"
#include "update/RunServices.h"
#include "update/RunSettings.h"
#include "update/SystemEffects.h"
#include "update/UpdateLock.h"

namespace kaldra {

// The cleanup's texts (UTF-8).
inline constexpr const char* kCleanupQuestion =
    "插件清理功能将会清楚您电脑上所有的Kaldra插\n件，请慎重操作，如有需要保留的插件，请做好\n"
    "备份工作。\n您确认需要使用插件清理功能";
inline constexpr const char* kCleanupDoneCaption = "提示信息";
inline constexpr const char* kCleanupDoneText = "删除完毕,按确认键进行更新!!";
inline constexpr const char* kCleanupTrashFailedText =
    "无法把interface文件夹移入回收站，插件清理没有进行。";

class MainFormController {
public:
    // fetcher: the small files' source, kept by the caller; null for the
    // network (a NetFetcher of the program folder).
    MainFormController(ClientState& state, UpdateView& view, Prompter& prompter,
                       SystemEffects effects = SystemEffects::Real(), Fetcher* fetcher = nullptr);
    ~MainFormController();
    MainFormController(const MainFormController&) = delete;
    MainFormController& operator=(const MainFormController&) = delete;

    // The form's initialisation from the game folder on: reduced mode
    // without remote settings, else the lists, and the update or the
    // "nothing to update" path as AutoUpdate and the forced entries decide.
    // gameFolder: set for this run instead of the Path settings.
    RunReport Initialise(const std::optional<std::string>& gameFolder = std::nullopt);

    // The update button (and the menu item): cancels a running update (from
    // any thread), else fetches the lists and runs what they call for.
    RunReport OnUpdateButton();

    // Thread-safe: while a run is active, the cancel of the update button
    // (buttons restored, both engines stopped). False when nothing ran.
    bool Cancel();
    // Thread-safe: stops both engines whatever they do (shutdown).
    void StopEngines();
    // True while a run shows its cancel button.
    bool RunActive() const { return m_control.runActive; }

    // The cleanup's question (OK and Cancel); true for OK.
    bool ConfirmPluginCleanup();
    // After the confirmation: interface into the trash, an empty one made
    // again, the notice, then the update button's work. Failed outcome when
    // the trash refused the folder, the game folder is missing or another
    // update runs (nothing was deleted and nothing else done).
    RunReport RunPluginCleanup();

    // The start-game button and the tray's command. Thread-safe: it reads
    // the settings of its own, so it may run beside an update.
    LaunchOutcome StartGame() const;

    // Play first. What the start-up's automatic update does while the game
    // runs (waiting, by default); the update button asks instead. Set before
    // the first request.
    void SetWhilePlaying(WhilePlaying policy) { m_whilePlaying = policy; }
    // A cap in KiB/s (0: none) that replaces the settings' for every run.
    void SetRateOverride(std::optional<std::uint32_t> kib) { m_rateOverride = kib; }
    // Thread-safe: an update waiting for the game stops waiting (and does
    // not run). False when none waits.
    bool EndWait();
    // True while an update waits for the game to end.
    bool Waiting() const { return m_waiting; }
    // The game folder the settings dialog chose.
    void SetGameFolder(const std::string& gameFolder) { m_state.gameFolder = gameFolder; }

    // For display and tests only; no decision reads them.
    // What the status line and the update button show now.
    std::string StatusText() const;
    std::string UpdateButtonCaption() const;
    // The lists of the last check, the prepared items, the runs' shared
    // state, and whether the start-up found nothing to update.
    const MainFormLists& Lists() const { return m_lists; }
    const PreparedItems& Prepared() const { return m_prepared; }
    RunControl& Control() { return m_control; }
    bool NoUpdateDelay() const { return m_noUpdateDelay; }
    // The cap in KiB/s the last run downloaded at (0: none).
    std::uint32_t RateKiB() const { return m_settings.rateKiB; }

private:
    class TrackingView;
    // What the start-up's check found.
    enum class StartWork { None, Update, NothingToUpdate };
    struct StartCheck {
        StartWork work = StartWork::None;
        RunReport report;
    };

    RunInputs MakeInputs() const;
    RunServices Services() const;
    // The update lock and the preconditions for work on the game folder,
    // held for the whole request; nullptr, with the failure in the status
    // line, when either is missing.
    std::shared_ptr<UpdateLock> BeginFolderWork();
    // With ManifestPublicKey: the signed manifest accepted, and every small
    // file of the request checked against it from now on. False, with the
    // refusal in the status line, when the update must not go on.
    bool AcceptManifestIfSigned();
    // The small files' source of the request: checked in a signed
    // deployment.
    Fetcher& RequestFetcher() const;
    // Both version lists fetched and the user's selection applied.
    void FetchLists();
    StartCheck CheckAtStart();
    RunReport RunUpdateWorker();
    // Before an update nobody asked for, while the game runs.
    enum class PlayGate {
        Clear,    // the game does not run
        Waited,   // it ran, and has ended now
        GoAhead,  // it runs, and the update goes ahead anyway
        Refused,  // it runs: no update
        Stopped,  // the wait was ended
    };
    PlayGate GateAutomaticUpdate();
    // Before the update button's run: the question, when the game runs.
    PlayGate GateAskedUpdate();
    // The cap of the next run, as the gate left it.
    void ChooseRate(PlayGate gate);
    void RunCheckWorker();
    void PrepareItems();
    // Update button steps 1 to 3.
    RunReport UpdateButtonSteps();
    void ShowFullBars();

    ClientState& m_state;
    Prompter& m_prompter;
    SystemEffects m_effects;
    FetcherOrNetwork m_fetcher;
    // The accepted manifest of the request and its checking fetcher; null
    // without ManifestPublicKey.
    std::shared_ptr<const ManifestCheck> m_manifest;
    std::unique_ptr<CheckedFetcher> m_checkedFetcher;
    std::unique_ptr<TrackingView> m_view;
    MainFormLists m_lists;
    PreparedItems m_prepared;
    RunControl m_control;
    // Read when the current request started.
    RunSettings m_settings;
    // "AutoRun" as the form read it at initialisation.
    int m_autoRun = -1;
    // Set when the start-up found nothing to update: the unknown-plugin check
    // then waits a second first.
    bool m_noUpdateDelay = false;
    WhilePlaying m_whilePlaying = WhilePlaying::Wait;
    std::optional<std::uint32_t> m_rateOverride;
    std::atomic<bool> m_waiting{false};
    std::atomic<bool> m_endWait{false};
    // Set by StopEngines for good: no wait begins after the shutdown.
    std::atomic<bool> m_stopped{false};
};

}  // namespace kaldra
