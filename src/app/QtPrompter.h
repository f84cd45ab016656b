#pragma once
// The window client's Prompter. A question asked on the GUI thread is shown
// at once; one asked from a worker is queued to the GUI thread and the
// worker waits for the answer. Shutdown answers every waiting question with
// its "no" (Cancel, No, Keep) and every later one at once, so no thread
// waits for a window that will never come.

#include <QObject>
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

class QtPrompter : public QObject, public Prompter {
public:
    QtPrompter(PromptWindows& windows, QObject* parent = nullptr);
    ~QtPrompter() override;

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
