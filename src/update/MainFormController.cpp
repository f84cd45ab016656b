/*
 * Drives the main window's update work, both at start and on the update button. Each path takes
 * the folder lock and accepts a signed manifest when a public key is set. It then fetches the
 * version lists, builds a plan, and either gates the plan on a running game and runs the update
 * worker, or reports nothing to update and runs the unknown-plugin check. The controller keeps the
 * run settings, the fetched lists, the prepared items, the accepted manifest with its checked
 * fetcher, and the run control shared with the worker and Cancel. Every view call passes through a
 * tracking view that remembers the status line and the button caption.
 */
#include "update/MainFormController.h"

#include "config/ClientBuild.h"
#include "config/GameFolder.h"
#include "config/LocalSettings.h"
#include "config/PluginHolds.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "support/DirectoryUtils.h"
#include "update/ForwardingView.h"
#include "update/ItemPreparation.h"
#include "update/ManifestGate.h"
#include "update/SelfUpdate.h"
#include "update/UnknownPlugins.h"
#include "update/UpdatePreconditions.h"
#include "update/UpdateRun.h"
#include "update/VersionLists.h"

namespace kaldra {

// Forwards to the front end's view and remembers what the status line and
// the update button show, for display and tests; decisions read the run's
// control instead.
class MainFormController::TrackingView : public ForwardingView {
public:
    // The mutex lets Status and Caption be read from any thread while a run sets them.
    explicit TrackingView(UpdateView& inner) : ForwardingView(inner) {}

    void SetStatusText(const std::string& text) override {
        {
            std::lock_guard lock(m_mutex);
            // Only the stored copy is under the lock. The inner view is called after it is
            // released, so the front end never runs while this mutex is held.
            m_status = text;
        }
        ForwardingView::SetStatusText(text);
    }
    void SetUpdateState(UpdateState state) override {
        {
            std::lock_guard lock(m_mutex);
            // Only Running shows the cancel caption; every other state shows the update caption.
            m_caption = state == UpdateState::Running ? kCancelCaption : kUpdateCaption;
        }
        ForwardingView::SetUpdateState(state);
    }

    std::string Status() const {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    std::string Caption() const {
        std::lock_guard lock(m_mutex);
        return m_caption;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_status;
    std::string m_caption = kUpdateCaption;
};

MainFormController::MainFormController(ClientState& state, UpdateView& view, Prompter& prompter,
                                       SystemEffects effects, Fetcher* fetcher)
    : m_state(state),
      m_prompter(prompter),
      m_effects(std::move(effects)),
      m_fetcher(fetcher, state.programFolder),
      m_view(std::make_unique<TrackingView>(view)) {}

MainFormController::~MainFormController() = default;

// Gathers one worker call's inputs from the controller's state. startGameAfterRun is true only
// when autoRun is exactly 1.
RunInputs MainFormController::MakeInputs() const {
    RunInputs inputs;
    inputs.programFolder = m_state.programFolder;
    inputs.gameFolder = m_state.gameFolder;
    inputs.remote = m_state.startup.remoteSettings;
    inputs.catalogue = m_state.startup.pluginCatalogue;
    inputs.lists = m_lists;
    inputs.items = m_prepared.items;
    inputs.listsMissing = m_prepared.listsMissing;
    inputs.missingList = m_prepared.missingList;
    inputs.settings = m_settings;
    inputs.startGameAfterRun = m_autoRun == 1;
    inputs.noUpdateDelay = m_noUpdateDelay;
    inputs.manifest = m_manifest;
    return inputs;
}

// Every service gets RequestFetcher, so once a manifest is accepted all requests of the run go
// through the checked fetcher.
RunServices MainFormController::Services() const {
    return {*m_view, m_prompter, RequestFetcher(), m_effects, &m_state.game};
}

Fetcher& MainFormController::RequestFetcher() const {
    // The checked fetcher exists only while a signed manifest is accepted; otherwise the plain
    // fetcher serves.
    return m_checkedFetcher ? *m_checkedFetcher : m_fetcher.Get();
}

bool MainFormController::AcceptManifestIfSigned() {
    // Both are reset first, so neither a failed check nor unsigned mode leaves an earlier manifest
    // in force.
    m_checkedFetcher.reset();
    m_manifest.reset();
    // An empty public key means unsigned mode: accepted, with no manifest and no checked fetcher.
    if (m_settings.manifestPublicKey.empty()) {
        return true;
    }
    const ManifestRequest request{m_state.programFolder, m_state.gameFolder, m_settings,
                                  m_state.startup.remoteSettings, platform::CurrentUnixTime()};
    auto accepted = AcceptManifest(request, m_fetcher.Get());
    // On failure the reason goes to the status line and the caller stops its work.
    if (!accepted) {
        m_view->SetStatusText(FailedStatusText(accepted.error()));
        return false;
    }
    m_manifest = *accepted;
    m_checkedFetcher = std::make_unique<CheckedFetcher>(m_fetcher.Get(), m_manifest);
    return true;
}

std::string MainFormController::StatusText() const {
    return m_view->Status();
}

std::string MainFormController::UpdateButtonCaption() const {
    return m_view->Caption();
}

std::shared_ptr<UpdateLock> MainFormController::BeginFolderWork() {
    // Preconditions are checked before the lock is tried, so a bad folder is reported without
    // taking it.
    if (const Status ready = CheckUpdatePreconditions(m_state.programFolder, m_state.gameFolder);
        !ready) {
        m_view->SetStatusText(FailedStatusText(ready.error()));
        return nullptr;
    }
    auto attempt = UpdateLock::TryAcquire(m_state.programFolder, m_state.gameFolder);
    // On refusal the status names the reason. The attempt's lock is returned either way, and
    // callers treat a null one as failure.
    if (!attempt) {
        m_view->SetStatusText(FailedStatusText(attempt.refusal));
    }
    return std::move(attempt.lock);
}

void MainFormController::FetchLists() {
    // Fills m_lists from the server with the plugin list key, then selects its entries against the
    // catalogue.
    FetchServerVersions(m_state.programFolder, m_state.startup.remoteSettings,
                        m_settings.pluginListKey, RequestFetcher(), m_lists);
    SelectEntries(m_state.programFolder, m_state.startup.pluginCatalogue, m_lists);
}

RunReport MainFormController::RunUpdateWorker() {
    const RunEnd end = UpdateWorker(MakeInputs(), Services(), m_control);
    // A run that used up its items clears built, so the next preparation builds them again.
    if (end.itemsUsedUp) {
        m_prepared.built = false;
    }
    return end.report;
}

void MainFormController::RunCheckWorker() {
    UnknownPluginCheck(MakeInputs(), Services());
}

void MainFormController::PrepareItems() {
    const int count = PrepareDownloadItems(MakeInputs(), RequestFetcher(), m_prepared);
    // Progress restarts at zero with the overall range set to the item count, which is 0 when a
    // list was missing.
    m_control.processedCount = 0;
    m_control.overallRange = count;
}

void MainFormController::ShowFullBars() {
    // Also marks the items for rebuilding, so the next update starts from fresh lists.
    m_prepared.built = false;
    m_view->SetFileProgress(100);
    m_view->SetOverallProgress(100);
}

MainFormController::StartCheck MainFormController::CheckAtStart() {
    // A manifest that cannot be accepted ends the start check as failed and frees the start-game
    // button.
    if (!AcceptManifestIfSigned()) {
        m_view->SetStartGameEnabled(true);
        return {StartWork::None, {RunOutcome::Failed, 0, 0}};
    }
    FetchLists();
    // With automatic update off, only forced entries make the start check go on. Otherwise it
    // returns an empty StartCheck.
    if (m_settings.autoUpdate == 0 && m_lists.forcedEntries.empty()) {
        return {};
    }
    // Items are prepared only when the plan says Update; the hold list is read anew each time.
    if (BuildUpdatePlan(m_lists, m_state.gameFolder,
                        settings::ReadPluginHolds(m_state.programFolder)) ==
        UpdatePlanResult::Update) {
        PrepareItems();
        return {StartWork::Update, {}};
    }
    m_view->SetStartGameEnabled(true);
    // When no update is planned, the start-game button is enabled before a failed list or nothing
    // to update is reported.
    if (m_lists.lastListResult.Failed()) {
        // A list that could not be fetched is a failure, not "nothing to
        // update", and its plugins must not be judged unknown.
        m_view->SetStatusText(FailedStatusText(m_lists.lastListError));
        return {StartWork::None, {RunOutcome::Failed, 0, 0}};
    }
    // The start path sets m_noUpdateDelay and the update button clears it, so only a start check
    // carries it into later runs.
    m_noUpdateDelay = true;
    m_view->SetStatusText(kStatusNothingToUpdate);
    return {StartWork::NothingToUpdate, {RunOutcome::NothingToUpdate, 0, 0}};
}

RunReport MainFormController::Initialise(const std::optional<std::string>& gameFolder) {
    // A self-update that ended leaves its updater and package behind.
    RemoveSelfUpdateLeftovers(m_state.programFolder);
    // An explicit game folder wins over the one saved in the settings.
    m_state.gameFolder = gameFolder ? *gameFolder : GameFolderFromSettings(m_state.programFolder);
    // Without remote settings the form switches to reduced mode and no work runs.
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Unavailable) {
        m_view->ShowReducedMode();
        m_view->SetStatusText(kStatusFailed);
        m_view->SetStartGameEnabled(true);
        return {RunOutcome::NoRemoteSettings, 0, 0};
    }
    m_settings = ReadRunSettings(m_state.programFolder);
    // autoRun is read only here, so settings read again on the update button do not change whether
    // the game starts after a run.
    m_autoRun = m_settings.autoRun;

    // The work starts once the form is set up, as the form shows it. The
    // lock is held to the end of it.
    StartCheck start;
    std::shared_ptr<UpdateLock> folderLock;
    // The start check runs only when remote settings were read. In any other state start stays
    // empty and no work follows.
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Read) {
        folderLock = BeginFolderWork();
        // Without the lock the start counts as failed and no check runs.
        start = folderLock ? CheckAtStart() : StartCheck{StartWork::None, {RunOutcome::Failed}};
    }
    // The bars show full only when there is nothing to update; every other case starts them empty.
    if (start.work == StartWork::NothingToUpdate) {
        ShowFullBars();
    } else {
        m_view->SetFileProgress(0);
        m_view->SetOverallProgress(0);
    }
    if (start.work == StartWork::Update) {
        // A start update is gated on a running game. Refused and Stopped return without running
        // the worker.
        const PlayGate gate = GateAutomaticUpdate();
        if (gate == PlayGate::Refused) {
            m_view->SetStatusText(kStatusGameRunning);
            return {RunOutcome::GameRunning, 0, 0};
        }
        if (gate == PlayGate::Stopped) {
            return {RunOutcome::Stopped, 0, 0};
        }
        if (gate == PlayGate::Waited) {
            // The lists may have changed during the wait: look again.
            start = CheckAtStart();
            // After the wait, nothing to update is handled as on the normal path, with full bars
            // and the add-on check. Any result other than Update is returned as it came.
            if (start.work == StartWork::NothingToUpdate) {
                ShowFullBars();
                RunCheckWorker();
            }
            if (start.work != StartWork::Update) {
                return start.report;
            }
        }
        // The rate follows the gate: GoAhead uses the playing rate, any other gate the maximum
        // rate. A rate override beats both.
        ChooseRate(gate);
        return RunUpdateWorker();
    }
    // No update comes first: the game can start (and through a missing
    // launcher the player reaches the settings).
    m_view->SetStartGameEnabled(true);
    if (start.work == StartWork::NothingToUpdate) {
        // With autoRun 1 the game is launched before the add-on check. The launch outcome does not
        // change the report.
        if (m_autoRun == 1) {
            // The game starts while the add-on check waits its second.
            LaunchGame(m_state.programFolder, m_settings, Services());
        }
        RunCheckWorker();
    }
    return start.report;
}

bool MainFormController::Cancel() {
    // The exchange lets only one caller see an active run, so the cancel work happens once per
    // run. It returns false when nothing runs.
    if (!m_control.runActive.exchange(false)) {
        return false;
    }
    m_view->SetUpdateState(UpdateState::Idle);
    m_control.cancelRequested = true;
    StopEngines();
    m_view->SetStatusText(kStatusStopped);
    m_view->SetStartGameEnabled(true);
    m_view->SetFileProgress(0);
    return true;
}

void MainFormController::StopEngines() {
    // m_stopped also ends a game wait in GateAutomaticUpdate within one 100 ms slice.
    m_stopped = true;
    m_control.StopAllEngines();
    m_fetcher.Get().StopFetches();
}

RunReport MainFormController::UpdateButtonSteps() {
    // While a run is active, the button cancels it instead of starting another.
    if (Cancel()) {
        return {RunOutcome::Stopped, 0, 0};
    }
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Unavailable) {
        m_view->SetStatusText(kStatusFailed);
        return {RunOutcome::NoRemoteSettings, 0, 0};
    }
    // The lock lives to the end of this method, through the worker run.
    const auto folderLock = BeginFolderWork();
    if (!folderLock) {
        m_view->SetFileProgress(0);
        return {RunOutcome::Failed, 0, 0};
    }
    // Settings are read again on each press, so changes made since start apply to this run.
    m_settings = ReadRunSettings(m_state.programFolder);
    if (!AcceptManifestIfSigned()) {
        m_view->SetFileProgress(0);
        return {RunOutcome::Failed, 0, 0};
    }
    FetchLists();
    if (BuildUpdatePlan(m_lists, m_state.gameFolder,
                        settings::ReadPluginHolds(m_state.programFolder)) ==
        UpdatePlanResult::Update) {
        // An asked update puts a question to the player instead of waiting. Refused ends it as
        // GameRunning before any item is prepared.
        const PlayGate gate = GateAskedUpdate();
        if (gate == PlayGate::Refused) {
            return {RunOutcome::GameRunning, 0, 0};
        }
        PrepareItems();
        ChooseRate(gate);
        return RunUpdateWorker();
    }
    // A failed list fetch is reported as failure, not as nothing to update, and the unknown-plugin
    // check is skipped.
    if (m_lists.lastListResult.Failed()) {
        m_view->SetFileProgress(0);
        m_view->SetStatusText(FailedStatusText(m_lists.lastListError));
        return {RunOutcome::Failed, 0, 0};
    }
    // A press with nothing to update clears m_noUpdateDelay, which the start check sets.
    m_noUpdateDelay = false;
    m_view->SetFileProgress(100);
    m_view->SetStartGameEnabled(true);
    m_view->SetStatusText(kStatusNothingToUpdate);
    ShowFullBars();
    RunCheckWorker();
    return {RunOutcome::NothingToUpdate, 0, 0};
}

RunReport MainFormController::OnUpdateButton() {
    return UpdateButtonSteps();
}

bool MainFormController::ConfirmPluginCleanup() {
    // Only an explicit Ok confirms; any other answer refuses the cleanup.
    return m_prompter.Ask("", kCleanupQuestion, PromptButtons::OkCancel, PromptIcon::Warning) ==
           PromptAnswer::Ok;
}

RunReport MainFormController::RunPluginCleanup() {
    // Held through the update that follows (it takes the same lock again).
    const auto folderLock = BeginFolderWork();
    if (!folderLock) {
        return {RunOutcome::Failed, 0, 0};
    }
    const std::string interfaceFolder = InterfaceFolderOf(m_state.gameFolder);
    // The interface folder goes to the trash, never deleted outright. When it does not exist,
    // nothing is moved and it is simply created.
    if (platform::PathExists(interfaceFolder) && !platform::MoveToTrash(interfaceFolder)) {
        // The folder stays whole; nothing is deleted outright.
        m_prompter.Ask(kClientTitle, kCleanupTrashFailedText, PromptButtons::Ok, PromptIcon::Error);
        return {RunOutcome::Failed, 0, 0};
    }
    // An empty interface folder is recreated before the update fills it again.
    platform::CreateFolder(interfaceFolder);
    m_prompter.Ask(kCleanupDoneCaption, kCleanupDoneText, PromptButtons::Ok,
                   PromptIcon::Information);
    return UpdateButtonSteps();
}

MainFormController::PlayGate MainFormController::GateAutomaticUpdate() {
    // When the game is not running the gate is clear at once, whatever m_whilePlaying says.
    if (!m_state.game.Running(m_state.gameFolder)) {
        return PlayGate::Clear;
    }
    switch (m_whilePlaying) {
        case WhilePlaying::Update:
            return PlayGate::GoAhead;
        case WhilePlaying::Refuse:
            return PlayGate::Refused;
        case WhilePlaying::Wait:
            break;
    }
    m_view->SetStatusText(kStatusWaitingForGame);
    m_view->SetWaitingForGame(true);
    // m_endWait is cleared before m_waiting is set, so an EndWait left over from an earlier wait
    // cannot end this one.
    m_endWait = false;
    m_waiting = true;
    // Short pauses, so a stop or the update button ends the wait at once.
    constexpr std::uint32_t kSliceMs = 100;
    const auto ended = [this] { return m_endWait || m_stopped; };
    PlayGate gate = PlayGate::Waited;
    // The game is polled every kGameCheckIntervalMs, 2000 ms, in 100 ms sleeps, so 20 sleeps per
    // poll. Ending the wait or stopping gives Stopped. The game ending gives Waited.
    while (m_state.game.Running(m_state.gameFolder)) {
        for (std::uint32_t slept = 0; slept < kGameCheckIntervalMs && !ended(); slept += kSliceMs) {
            m_effects.Sleep(kSliceMs);
        }
        if (ended()) {
            gate = PlayGate::Stopped;
            break;
        }
    }
    // The waiting flags are cleared on both outcomes, so EndWait returns false afterwards.
    m_waiting = false;
    m_view->SetWaitingForGame(false);
    return gate;
}

MainFormController::PlayGate MainFormController::GateAskedUpdate() {
    if (!m_state.game.Running(m_state.gameFolder)) {
        return PlayGate::Clear;
    }
    const PromptAnswer answer = m_prompter.Ask(kClientTitle, kGameRunningQuestion,
                                               PromptButtons::YesNo, PromptIcon::Warning);
    // Yes goes ahead at the playing rate; any other answer refuses.
    return answer == PromptAnswer::Yes ? PlayGate::GoAhead : PlayGate::Refused;
}

void MainFormController::ChooseRate(PlayGate gate) {
    m_settings.rateKiB =
        gate == PlayGate::GoAhead ? m_settings.playingRateKiB : m_settings.maxRateKiB;
    if (m_rateOverride) {
        m_settings.rateKiB = *m_rateOverride;
    }
}

bool MainFormController::EndWait() {
    // Only a wait in progress can be ended. The wait loop reads the flag between its 100 ms
    // sleeps.
    if (!m_waiting) {
        return false;
    }
    m_endWait = true;
    return true;
}

LaunchOutcome MainFormController::StartGame() const {
    // Its own snapshot: a start beside a running update leaves the run's.
    return LaunchGame(m_state.programFolder, ReadRunSettings(m_state.programFolder), Services());
}

}  // namespace kaldra
