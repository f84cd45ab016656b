#pragma once
// What the update run and the main form's orchestration show. Called from
// worker threads; the GUI marshals each call to its own thread and waits.

#include <cstdint>
#include <string>

#include "frontend/UpdateState.h"

namespace kaldra {

class UpdateView {
public:
    virtual ~UpdateView() = default;

    // The status line under the progress bars (UTF-8).
    virtual void SetStatusText(const std::string& text) = 0;
    // Progress of the current file and of the whole run, 0..100.
    virtual void SetFileProgress(int percent) = 0;
    virtual void SetOverallProgress(int percent) = 0;
    // The "更新插件" button and the menu item "插件更新(&U)".
    virtual void SetUpdateState(UpdateState state) = 0;
    virtual void SetStartGameEnabled(bool enabled) = 0;
    // The notes box (update notes after a run).
    virtual void SetNotes(const std::string& text) = 0;
    // The web pane gives its place to the notes box (after a run).
    virtual void ShowNotesInsteadOfWeb() = 0;
    // Without remote settings: the picture instead of the web pane, and the
    // links to the maker's home page and forum.
    virtual void ShowReducedMode() = 0;
    // The game starts: the main window goes to the notification area.
    virtual void HideMainWindow() = 0;
};

}  // namespace kaldra
