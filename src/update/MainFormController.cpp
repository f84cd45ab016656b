#include "update/MainFormController.h"

#include "config/ClientBuild.h"
#include "config/GameFolder.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "support/DirectoryUtils.h"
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
                                       ShellHooks hooks)
    : m_state(state),
      m_prompter(prompter),
      m_hooks(std::move(hooks)),
      m_view(std::make_unique<TrackingView>(view)) {}

MainFormController::~MainFormController() {
    m_session.primaryLoader.Stop();
    WaitForWorkers();
}

UpdateContext MainFormController::MakeContext() {
    return UpdateContext::Make(m_state, m_session, *m_view, m_prompter, m_hooks);
}

std::string MainFormController::StatusText() const {
    return m_view->Status();
}

std::string MainFormController::UpdateButtonCaption() const {
    return m_view->Caption();
}

std::shared_ptr<UpdateLock> MainFormController::BeginFolderWork() {
    const std::string problem =
        UpdatePreconditionProblem(m_state.programFolder, m_state.gameFolder);
    if (!problem.empty()) {
        m_view->SetStatusText(FailedStatusText(problem));
        return nullptr;
    }
    auto lock = UpdateLock::TryAcquire(m_state.programFolder, m_state.gameFolder);
    if (!lock) {
        m_view->SetStatusText(FailedStatusText(kUpdateBusyText));
    }
    return lock;
}

void MainFormController::StartUpdateWorker(std::shared_ptr<UpdateLock> folderLock) {
    std::lock_guard lock(m_threadsMutex);
    // A cancelled run may still finish a download on the second engine; the
    // new run waits for it on its own thread, so the engines are never used
    // by two runs and the user-interface thread never blocks.
    std::thread previous = std::move(m_updateThread);
    m_updateThread = std::thread([ctx = MakeContext(), previous = std::move(previous),
                                  folderLock = std::move(folderLock)]() mutable {
        if (previous.joinable()) {
            previous.join();
        }
        UpdateWorker(ctx);
    });
}

void MainFormController::StartCheckWorker(std::shared_ptr<UpdateLock> folderLock) {
    std::lock_guard lock(m_threadsMutex);
    m_otherThreads.emplace_back(
        [ctx = MakeContext(), folderLock = std::move(folderLock)]() mutable {
            UnknownPluginCheck(ctx);
        });
}

void MainFormController::StartLaunchWorker() {
    std::lock_guard lock(m_threadsMutex);
    m_otherThreads.emplace_back([ctx = MakeContext()]() mutable { LaunchGame(ctx); });
}

void MainFormController::WaitForWorkers() {
    for (;;) {
        std::thread next;
        {
            std::lock_guard lock(m_threadsMutex);
            if (m_updateThread.joinable()) {
                next = std::move(m_updateThread);
            } else if (!m_otherThreads.empty()) {
                next = std::move(m_otherThreads.back());
                m_otherThreads.pop_back();
            } else {
                return;
            }
        }
        if (next.joinable()) {
            next.join();
        }
    }
}

void MainFormController::PrepareItems() {
    UpdateContext ctx = MakeContext();
    const int count = PrepareDownloadItems(ctx);
    m_session.processedCount = 0;
    m_session.overallRange = count;
}

void MainFormController::ShowFullBarsWhenNothingToUpdate() {
    if (StatusText() == kStatusNothingToUpdate) {
        m_session.itemsBuilt = 0;
        m_view->SetFileProgress(100);
        m_view->SetOverallProgress(100);
    }
}

void MainFormController::Initialise(const std::optional<std::string>& gameFolder) {
    m_state.gameFolder = gameFolder ? *gameFolder : GameFolderFromSettings(m_state.programFolder);
    if (m_state.remoteSettingsState == -1) {
        m_view->ShowReducedMode();
        m_view->SetStatusText(kStatusFailed);
        m_view->SetStartGameEnabled(true);
        return;
    }
    const std::string gameSet = settings::GameSetPath(m_state.programFolder);
    const int autoUpdate = settings::ReadInt(gameSet, settings::kMainFormAutoUpdate);
    settings::ReadInt(gameSet, settings::kMainFormEveryDay);  // read, as the form does; unused
    m_session.autoRun = settings::ReadInt(gameSet, settings::kMainFormAutoRun);

    // Workers start once the form is set up, as their first window calls
    // would wait for it.
    bool startUpdate = false;
    bool startCheck = false;
    bool startLaunch = false;
    std::shared_ptr<UpdateLock> folderLock;
    if (m_state.remoteSettingsState == 1 && (folderLock = BeginFolderWork())) {
        FetchServerVersions(m_state);
        SelectEntries(m_state);
        if (!(autoUpdate == 0 && m_state.forcedEntries.empty())) {
            if (BuildUpdatePlan(m_state, m_state.gameFolder) == 1) {
                PrepareItems();
                startUpdate = true;
            } else if (m_state.lastListResult != 0) {
                // A list that could not be fetched is a failure, not "nothing
                // to update", and its plugins must not be judged unknown.
                m_view->SetUpdateMenuEnabled(true);
                m_view->SetStartGameEnabled(true);
                m_view->SetStatusText(FailedStatusText(m_state.lastListError));
            } else {
                m_session.noUpdateDelay = 1;
                startCheck = true;
                m_view->SetUpdateMenuEnabled(true);
                m_view->SetStartGameEnabled(true);
                m_view->SetStatusText(kStatusNothingToUpdate);
                startLaunch = m_session.autoRun == 1;
            }
        }
    }
    if (StatusText() == kStatusNothingToUpdate) {
        ShowFullBarsWhenNothingToUpdate();
    } else {
        m_view->SetFileProgress(0);
        m_view->SetOverallProgress(0);
    }
    if (startUpdate) {
        StartUpdateWorker(folderLock);
    }
    if (startCheck) {
        StartCheckWorker(folderLock);
    }
    if (startLaunch) {
        StartLaunchWorker();
    }
}

void MainFormController::UpdateButtonSteps() {
    if (UpdateButtonCaption() == kCancelCaption) {
        m_view->SetUpdateButton(true, kUpdateCaption);
        m_session.primaryLoader.Stop();
        m_session.cancelRequested = 1;
        m_view->SetStatusText(kStatusStopped);
        m_view->SetUpdateMenuEnabled(true);
        m_view->SetStartGameEnabled(true);
        m_view->SetFileProgress(0);
        return;
    }
    if (m_state.remoteSettingsState == -1) {
        m_view->SetStatusText(kStatusFailed);
        return;
    }
    auto folderLock = BeginFolderWork();
    if (!folderLock) {
        m_view->SetFileProgress(0);
        return;
    }
    FetchServerVersions(m_state);
    SelectEntries(m_state);
    if (BuildUpdatePlan(m_state, m_state.gameFolder) == 1) {
        PrepareItems();
        StartUpdateWorker(std::move(folderLock));
    } else if (m_state.lastListResult != 0) {
        m_view->SetFileProgress(0);
        m_view->SetStatusText(FailedStatusText(m_state.lastListError));
    } else {
        m_session.noUpdateDelay = 0;
        StartCheckWorker(std::move(folderLock));
        m_view->SetFileProgress(100);
        m_view->SetStartGameEnabled(true);
        m_view->SetStatusText(kStatusNothingToUpdate);
    }
}

void MainFormController::OnUpdateButton() {
    UpdateButtonSteps();
    ShowFullBarsWhenNothingToUpdate();
}

bool MainFormController::ConfirmPluginCleanup() {
    return m_prompter.Ask("", kCleanupQuestion, PromptButtons::OkCancel, PromptIcon::Warning) ==
           PromptAnswer::Ok;
}

bool MainFormController::RunPluginCleanup() {
    // Held through the update that follows (it takes the same lock again).
    const auto folderLock = BeginFolderWork();
    if (!folderLock) {
        return false;
    }
    const std::string interfaceFolder = InterfaceFolderOf(m_state.gameFolder);
    if (platform::PathExists(interfaceFolder) && !platform::MoveToTrash(interfaceFolder)) {
        // The folder stays whole; nothing is deleted outright.
        m_prompter.Ask(kClientTitle, kCleanupTrashFailedText, PromptButtons::Ok, PromptIcon::Error);
        return false;
    }
    platform::CreateFolder(interfaceFolder);
    m_prompter.Ask(kCleanupDoneCaption, kCleanupDoneText, PromptButtons::Ok,
                   PromptIcon::Information);
    UpdateButtonSteps();
    return true;
}

LaunchOutcome MainFormController::StartGame() {
    UpdateContext ctx = MakeContext();
    return LaunchGame(ctx);
}

}  // namespace kaldra
