#include "update/MainFormController.h"

#include "config/ClientBuild.h"
#include "config/GameFolder.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "support/DirectoryUtils.h"
#include "update/NetFetcher.h"
#include "update/UnknownPlugins.h"
#include "update/UpdatePreconditions.h"
#include "update/UpdateRun.h"
#include "update/VersionLists.h"

namespace kaldra {

// Forwards to the front end's view and remembers what the status line and
// the update button show: the form decides by those texts.
class MainFormController::TrackingView : public UpdateView {
public:
    explicit TrackingView(UpdateView& inner) : m_inner(inner) {}

    void SetStatusText(const std::string& text) override {
        {
            std::lock_guard lock(m_mutex);
            m_status = text;
        }
        m_inner.SetStatusText(text);
    }
    void SetFileProgress(int percent) override { m_inner.SetFileProgress(percent); }
    void SetOverallProgress(int percent) override { m_inner.SetOverallProgress(percent); }
    void SetUpdateButton(bool enabled, const std::string& caption) override {
        {
            std::lock_guard lock(m_mutex);
            m_caption = caption;
        }
        m_inner.SetUpdateButton(enabled, caption);
    }
    void SetStartGameEnabled(bool enabled) override { m_inner.SetStartGameEnabled(enabled); }
    void SetNotes(const std::string& text) override { m_inner.SetNotes(text); }
    void SetUpdateMenuEnabled(bool enabled) override { m_inner.SetUpdateMenuEnabled(enabled); }
    void ShowNotesInsteadOfWeb() override { m_inner.ShowNotesInsteadOfWeb(); }
    void ShowReducedMode() override { m_inner.ShowReducedMode(); }
    void HideMainWindow() override { m_inner.HideMainWindow(); }

    std::string Status() const {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    std::string Caption() const {
        std::lock_guard lock(m_mutex);
        return m_caption;
    }

private:
    UpdateView& m_inner;
    mutable std::mutex m_mutex;
    std::string m_status;
    std::string m_caption = kUpdateCaption;
};

MainFormController::MainFormController(ClientState& state, UpdateView& view, Prompter& prompter,
                                       ShellHooks hooks, Fetcher* fetcher)
    : m_state(state),
      m_prompter(prompter),
      m_hooks(std::move(hooks)),
      m_ownFetcher(fetcher != nullptr ? nullptr
                                      : std::make_unique<NetFetcher>(state.programFolder)),
      m_fetcher(fetcher != nullptr ? *fetcher : *m_ownFetcher),
      m_view(std::make_unique<TrackingView>(view)) {}

MainFormController::~MainFormController() = default;

UpdateContext MainFormController::MakeContext() {
    return UpdateContext::Make(m_state, m_session, *m_view, m_prompter, m_fetcher, m_hooks,
                               m_settings);
}

std::string MainFormController::StatusText() const {
    return m_view->Status();
}

std::string MainFormController::UpdateButtonCaption() const {
    return m_view->Caption();
}

RunReport MainFormController::LastRun() const {
    return {m_session.lastOutcome.load(), m_session.lastSucceeded.load(),
            m_session.lastFailed.load()};
}

std::shared_ptr<UpdateLock> MainFormController::BeginFolderWork() {
    if (const Status ready = CheckUpdatePreconditions(m_state.programFolder, m_state.gameFolder);
        !ready) {
        m_view->SetStatusText(FailedStatusText(ready.error()));
        return nullptr;
    }
    auto lock = UpdateLock::TryAcquire(m_state.programFolder, m_state.gameFolder);
    if (!lock) {
        m_view->SetStatusText(FailedStatusText(kUpdateBusyText));
    }
    return lock;
}

RunReport MainFormController::RunUpdateWorker() {
    m_session.lastOutcome = RunOutcome::None;
    m_session.lastSucceeded = 0;
    m_session.lastFailed = 0;
    UpdateContext ctx = MakeContext();
    UpdateWorker(ctx);
    return LastRun();
}

void MainFormController::RunCheckWorker() {
    UpdateContext ctx = MakeContext();
    UnknownPluginCheck(ctx);
}

void MainFormController::PrepareItems() {
    UpdateContext ctx = MakeContext();
    const int count = PrepareDownloadItems(ctx);
    m_session.processedCount = 0;
    m_session.overallRange = count;
}

void MainFormController::ShowFullBars() {
    m_session.itemsBuilt = false;
    m_view->SetFileProgress(100);
    m_view->SetOverallProgress(100);
}

RunReport MainFormController::Initialise(const std::optional<std::string>& gameFolder) {
    m_state.gameFolder = gameFolder ? *gameFolder : GameFolderFromSettings(m_state.programFolder);
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Unavailable) {
        m_view->ShowReducedMode();
        m_view->SetStatusText(kStatusFailed);
        m_view->SetStartGameEnabled(true);
        return {RunOutcome::NoRemoteSettings, 0, 0};
    }
    m_settings = ReadRunSettings(m_state.programFolder);
    m_session.autoRun = m_settings.autoRun;

    // The work starts once the form is set up, as the form shows it.
    RunReport report;
    bool startUpdate = false;
    bool startCheck = false;
    bool startLaunch = false;
    bool nothingToUpdate = false;
    std::shared_ptr<UpdateLock> folderLock;
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Read &&
        !(folderLock = BeginFolderWork())) {
        report.outcome = RunOutcome::Failed;
    } else if (m_state.startup.remoteSettingsState == RemoteSettingsState::Read) {
        FetchServerVersions(m_state, m_fetcher);
        SelectEntries(m_state);
        if (!(m_settings.autoUpdate == 0 && m_state.lists.forcedEntries.empty())) {
            if (BuildUpdatePlan(m_state, m_state.gameFolder) == 1) {
                PrepareItems();
                startUpdate = true;
            } else if (m_state.lists.lastListResult != 0) {
                // A list that could not be fetched is a failure, not "nothing
                // to update", and its plugins must not be judged unknown.
                m_view->SetUpdateMenuEnabled(true);
                m_view->SetStartGameEnabled(true);
                m_view->SetStatusText(FailedStatusText(m_state.lists.lastListError));
                report.outcome = RunOutcome::Failed;
            } else {
                m_session.noUpdateDelay = true;
                startCheck = true;
                nothingToUpdate = true;
                m_view->SetUpdateMenuEnabled(true);
                m_view->SetStartGameEnabled(true);
                m_view->SetStatusText(kStatusNothingToUpdate);
                report.outcome = RunOutcome::NothingToUpdate;
                startLaunch = m_session.autoRun == 1;
            }
        }
    }
    if (nothingToUpdate) {
        ShowFullBars();
    } else {
        m_view->SetFileProgress(0);
        m_view->SetOverallProgress(0);
    }
    if (startUpdate) {
        report = RunUpdateWorker();
    }
    if (startLaunch) {
        // The game starts while the add-on check waits its second.
        UpdateContext ctx = MakeContext();
        LaunchGame(ctx);
    }
    if (startCheck) {
        RunCheckWorker();
    }
    return report;
}

bool MainFormController::Cancel() {
    if (!m_session.runActive.exchange(false)) {
        return false;
    }
    m_view->SetUpdateButton(true, kUpdateCaption);
    m_session.cancelRequested = true;
    StopEngines();
    m_view->SetStatusText(kStatusStopped);
    m_view->SetUpdateMenuEnabled(true);
    m_view->SetStartGameEnabled(true);
    m_view->SetFileProgress(0);
    return true;
}

void MainFormController::StopEngines() {
    m_session.StopAllEngines();
    m_fetcher.StopFetches();
}

RunReport MainFormController::UpdateButtonSteps() {
    if (Cancel()) {
        return {RunOutcome::Stopped, 0, 0};
    }
    if (m_state.startup.remoteSettingsState == RemoteSettingsState::Unavailable) {
        m_view->SetStatusText(kStatusFailed);
        return {RunOutcome::NoRemoteSettings, 0, 0};
    }
    const auto folderLock = BeginFolderWork();
    if (!folderLock) {
        m_view->SetFileProgress(0);
        return {RunOutcome::Failed, 0, 0};
    }
    m_settings = ReadRunSettings(m_state.programFolder);
    FetchServerVersions(m_state, m_fetcher);
    SelectEntries(m_state);
    if (BuildUpdatePlan(m_state, m_state.gameFolder) == 1) {
        PrepareItems();
        return RunUpdateWorker();
    }
    if (m_state.lists.lastListResult != 0) {
        m_view->SetFileProgress(0);
        m_view->SetStatusText(FailedStatusText(m_state.lists.lastListError));
        return {RunOutcome::Failed, 0, 0};
    }
    m_session.noUpdateDelay = false;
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
    if (platform::PathExists(interfaceFolder) && !platform::MoveToTrash(interfaceFolder)) {
        // The folder stays whole; nothing is deleted outright.
        m_prompter.Ask(kClientTitle, kCleanupTrashFailedText, PromptButtons::Ok, PromptIcon::Error);
        return {RunOutcome::Failed, 0, 0};
    }
    platform::CreateFolder(interfaceFolder);
    m_prompter.Ask(kCleanupDoneCaption, kCleanupDoneText, PromptButtons::Ok,
                   PromptIcon::Information);
    return UpdateButtonSteps();
}

LaunchOutcome MainFormController::StartGame() {
    m_settings = ReadRunSettings(m_state.programFolder);
    UpdateContext ctx = MakeContext();
    return LaunchGame(ctx);
}

}  // namespace kaldra
