/*
 * Records what the workers send to the update view and the prompter, and answers questions with
 * values the test set beforehand. Lists and notes are written under a mutex, while the view's
 * flags and the dialog count are atomics written without it. Each hook such as onStatus runs only
 * after the value is stored and the lock released. ListTree and TreeOf turn a folder into a sorted
 * list of relative paths that can be compared.
 */
#pragma once
// Recording stand-ins for the front end: what the workers showed and asked,
// with the answers a test chose in advance.

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/Prompter.h"
#include "frontend/UpdateView.h"
#include "platform/FileSystem.h"

namespace kaldra::test {

class RecordingView : public UpdateView {
public:
    // The lock's scope ends before onStatus runs, so a hook may call LastStatus without
    // deadlocking on this non-recursive mutex.
    void SetStatusText(const std::string& text) override {
        {
            std::lock_guard lock(m_mutex);
            statuses.push_back(text);
        }
        if (onStatus) {
            onStatus(text);
        }
    }
    void SetFileProgress(int percent) override {
        {
            std::lock_guard lock(m_mutex);
            fileProgress.push_back(percent);
        }
        if (onFileProgress) {
            onFileProgress(percent);
        }
    }
    void SetOverallProgress(int percent) override {
        {
            std::lock_guard lock(m_mutex);
            overallProgress.push_back(percent);
        }
        if (onOverallProgress) {
            onOverallProgress(percent);
        }
    }
    void SetUpdateState(UpdateState state) override {
        std::lock_guard lock(m_mutex);
        updateStates.push_back(state);
    }
    void SetStartGameEnabled(bool enabled) override { startGameEnabled = enabled; }
    void SetNotes(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        notes = text;
    }
    void ShowNotesInsteadOfWeb() override { notesShown = true; }
    void ShowReducedMode() override { reducedMode = true; }
    void HideMainWindow() override { hidden = true; }

    // Returns "" before any report; both readers copy under the lock, so they may run while a
    // worker still reports.
    std::string LastStatus() const {
        std::lock_guard lock(m_mutex);
        return statuses.empty() ? std::string() : statuses.back();
    }
    std::vector<std::string> Statuses() const {
        std::lock_guard lock(m_mutex);
        return statuses;
    }

    // Called on the thread that reported, outside the lock.
    std::function<void(const std::string&)> onStatus;
    std::function<void(int)> onFileProgress;
    std::function<void(int)> onOverallProgress;

    std::vector<std::string> statuses;
    std::vector<int> fileProgress;
    std::vector<int> overallProgress;
    std::vector<UpdateState> updateStates;
    std::string notes;
    std::atomic<bool> startGameEnabled{false};
    std::atomic<bool> notesShown{false};
    std::atomic<bool> reducedMode{false};
    std::atomic<bool> hidden{false};

private:
    // Guards the recorded vectors and notes; mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
};

class RecordingPrompter : public Prompter {
public:
    // Records "caption|text" and picks the answer by button set: YesNo and YesNoCancel get
    // yesNoAnswer, OkCancel gets okCancelAnswer, and any other set gets Ok. The icon is ignored.
    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon) override {
        std::lock_guard lock(m_mutex);
        asked.push_back(caption + "|" + text);
        if (buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel) {
            return yesNoAnswer;
        }
        if (buttons == PromptButtons::OkCancel) {
            return okCancelAnswer;
        }
        return PromptAnswer::Ok;
    }
    // Records the folder list and copies remember into the caller's rememberChoice before
    // returning unknownAnswer.
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                           bool& rememberChoice) override {
        std::lock_guard lock(m_mutex);
        unknownAsked.push_back(folders);
        rememberChoice = remember;
        return unknownAnswer;
    }
    // The counter is atomic and taken without the mutex, and the hook runs after it is
    // incremented.
    void RunSettingsDialog() override {
        ++settingsDialogs;
        if (onSettingsDialog) {
            onSettingsDialog();
        }
    }

    PromptAnswer yesNoAnswer = PromptAnswer::No;
    PromptAnswer okCancelAnswer = PromptAnswer::Ok;
    UnknownPluginsAnswer unknownAnswer = UnknownPluginsAnswer::Keep;
    bool remember = false;
    std::function<void()> onSettingsDialog;

    std::vector<std::string> asked;
    std::vector<std::vector<std::string>> unknownAsked;
    std::atomic<int> settingsDialogs{0};

private:
    std::mutex m_mutex;
};

// Every entry below root as a sorted relative path; folders end with "/".
inline void ListTree(const std::string& root, const std::string& prefix,
                     std::vector<std::string>& out) {
    // A folder that cannot be listed adds nothing, and only its own branch stops.
    const auto entries = platform::ListDirectory(root);
    if (!entries) {
        return;
    }
    for (const auto& entry : *entries) {
        const std::string rel = prefix + entry.name;
        // A link to a folder is listed as a plain name and never followed, so recursion goes
        // through real folders only.
        if (entry.isFolder && !entry.isLink) {
            out.push_back(rel + "/");
            ListTree(platform::JoinPath(root, entry.name), rel + "/", out);
        } else {
            out.push_back(rel);
        }
    }
}

// Sorting the whole list puts each folder right before its contents, e.g. "a/", "a/b", "a/c/".
inline std::vector<std::string> TreeOf(const std::string& root) {
    std::vector<std::string> out;
    ListTree(root, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kaldra::test
