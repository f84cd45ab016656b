#pragma once
// The window client's Prompter. A question asked on the GUI thread is shown
// at once; one asked from a worker is queued to the GUI thread and the
// worker waits for the answer. Shutdown answers every waiting question with
// its "no" (Cancel, No, Keep) and every later one at once, so no thread
// waits for a window that will never come; so does the application's end,
// for questions the GUI had not begun to show. A prompter may be made on
// any thread, also on the worker that asks (the dialogs' core calls do).

#include <QPointer>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "frontend/Prompter.h"

namespace kaldra::gui {

// What actually shows the windows, on the GUI thread.
class PromptWindows {
public:
    virtual ~PromptWindows() = default;
    virtual PromptAnswer Ask(const std::string& caption, const std::string& text,
                             PromptButtons buttons, PromptIcon icon) = 0;
    virtual UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                                   bool& rememberChoice) = 0;
    virtual void RunSettingsDialog() = 0;
    // Runs on the asking thread before the question goes to the GUI: the
    // place for disk work the window needs (the folders' file counts).
    virtual void PrepareUnknownPlugins(const std::vector<std::string>&) {}
};

// Plain message boxes over an owner window, which is read on the GUI thread
// only; for the dialogs that run core calls on a worker. Those calls never
// ask about unknown plugins (keeping is the safe answer) nor for settings.
class MessagePromptWindows : public PromptWindows {
public:
    explicit MessagePromptWindows(QPointer<QWidget> owner) : m_owner(std::move(owner)) {}

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override;
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>&, bool&) override {
        return UnknownPluginsAnswer::Keep;
    }
    void RunSettingsDialog() override {}

private:
    QPointer<QWidget> m_owner;
};

class QtPrompter : public Prompter {
public:
    explicit QtPrompter(PromptWindows& windows);
    ~QtPrompter() override;
    QtPrompter(const QtPrompter&) = delete;
    QtPrompter& operator=(const QtPrompter&) = delete;

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override;
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                           bool& rememberChoice) override;
    void RunSettingsDialog() override;

    // Releases the waiting questions; later ones get their "no" at once.
    void Shutdown();
    // Questions a worker is waiting on now.
    int Waiting() const;

private:
    struct Pending;
    bool OnGuiThread() const;
    // Runs show on the GUI thread while the caller waits; false when the
    // question was released instead.
    bool RunOnGui(const std::function<void()>& show);

    PromptWindows& m_windows;
    mutable std::mutex m_mutex;
    bool m_shutdown = false;
    std::vector<std::shared_ptr<Pending>> m_pending;
};

}  // namespace kaldra::gui
