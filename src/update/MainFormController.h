#pragma once
// The main form's update decisions without a window: the start-up path
// (game folder, automatic update or "nothing to update"), the update button
// (start, cancel, repeat) and the plugin cleanup. The GUI calls it on its own
// thread and renders the view; the command line drives it the same way.
// Workers it starts report through the view and the prompter.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/UpdateLock.h"
#include "update/GameLaunch.h"
#include "update/UpdateContext.h"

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
    MainFormController(ClientState& state, UpdateView& view, Prompter& prompter,
                       ShellHooks hooks = ShellHooks::Real());
    // Stops the primary engine and waits for the workers.
    ~MainFormController();
    MainFormController(const MainFormController&) = delete;
    MainFormController& operator=(const MainFormController&) = delete;

    // The form's initialisation from the game folder on: reduced mode
    // without remote settings, else the lists, and the update or the
    // "nothing to update" path as AutoUpdate and the forced entries decide.
    // gameFolder: set for this run instead of the Path settings.
    void Initialise(const std::optional<std::string>& gameFolder = std::nullopt);

    // The update button (and the menu item): cancels a running update,
    // else fetches the lists and starts what they call for.
    void OnUpdateButton();

    // The cleanup's question (OK and Cancel); true for OK.
    bool ConfirmPluginCleanup();
    // After the confirmation: interface into the trash, an empty one made
    // again, the notice, then the update button's work. False when the trash
    // refused the folder, the game folder is missing or another update runs
    // (nothing was deleted and nothing else done).
    bool RunPluginCleanup();

    // The start-game button, on the calling thread.
    LaunchOutcome StartGame();

    // Waits until every worker started so far has ended.
    void WaitForWorkers();

    UpdateSession& Session() { return m_session; }
    // What the status line and the update button show now.
    std::string StatusText() const;
    std::string UpdateButtonCaption() const;

private:
    class TrackingView;

    UpdateContext MakeContext();
    // The update lock and the preconditions for work on the game folder;
    // nullptr, with the failure in the status line, when either is missing.
    std::shared_ptr<UpdateLock> BeginFolderWork();
    // Workers hold the lock until they end.
    void StartUpdateWorker(std::shared_ptr<UpdateLock> lock);
    void StartCheckWorker(std::shared_ptr<UpdateLock> lock);
    void StartLaunchWorker();
    void PrepareItems();
    // Update button steps 1 to 3.
    void UpdateButtonSteps();
    void ShowFullBarsWhenNothingToUpdate();

    ClientState& m_state;
    Prompter& m_prompter;
    ShellHooks m_hooks;
    std::unique_ptr<TrackingView> m_view;
    UpdateSession m_session;

    std::mutex m_threadsMutex;
    std::thread m_updateThread;
    std::vector<std::thread> m_otherThreads;
};

}  // namespace kaldra
