#pragma once
// The window client's one Prompter, owned by the application and handed to
// the dialogs as a plain Prompter. A question asked on the GUI thread is
// shown at once; one asked from a worker is queued to the GUI thread and the
// worker waits for the answer. Shutdown answers every waiting question with
// its "no" (Cancel, No, Keep) and every later one at once, so no thread
// waits for a window that will never come; so does the application's end,
// for questions the GUI had not begun to show.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dialogs/UnknownPluginsDialog.h"
#include "frontend/Prompter.h"

namespace kaldra::gui {

class QtPrompter : public Prompter {
public:
    // What shows the questions, on the GUI thread; tests replace them. An
    // empty one shows the real window over the parent.
    struct Windows {
        std::function<PromptAnswer(const QString& caption, const QString& text, PromptButtons,
                                   PromptIcon)>
            ask;
        std::function<UnknownPluginsChoice(std::vector<UnknownPluginRow> rows)> askUnknownPlugins;
    };

    // gameFolder: read on the thread that asks about unknown plugins (the
    // driver's, which also writes it) to count their files; must outlive
    // the prompter.
    explicit QtPrompter(const std::string& gameFolder, Windows windows = {});
    ~QtPrompter() override;
    QtPrompter(const QtPrompter&) = delete;
    QtPrompter& operator=(const QtPrompter&) = delete;

    // GUI thread only.
    void SetParent(QWidget* parent) { m_parent = parent; }
    // The settings dialog as the frame opens it (a game folder chosen there
    // reaches the driver); until the frame exists, none.
    void SetSettingsDialog(std::function<void()> open) { m_openSettings = std::move(open); }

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
    // The windows themselves, on the GUI thread.
    PromptAnswer ShowAsk(const std::string& caption, const std::string& text, PromptButtons buttons,
                         PromptIcon icon);
    UnknownPluginsChoice ShowUnknownPlugins(std::vector<UnknownPluginRow> rows);

    const std::string& m_gameFolder;
    Windows m_windows;
    QPointer<QWidget> m_parent;
    std::function<void()> m_openSettings;
    mutable std::mutex m_mutex;
    bool m_shutdown = false;
    std::vector<std::shared_ptr<Pending>> m_pending;
};

}  // namespace kaldra::gui
