#include "app/QtPrompter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "dialogs/MessageBox.h"
#include "update/UnknownPlugins.h"

namespace kaldra::gui {

struct QtPrompter::Pending {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool finished = false;
};

QtPrompter::QtPrompter(const std::string& gameFolder, Windows windows)
    : m_gameFolder(gameFolder), m_windows(std::move(windows)) {}

QtPrompter::~QtPrompter() {
    Shutdown();
}

bool QtPrompter::OnGuiThread() const {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool QtPrompter::RunOnGui(const std::function<void()>& show) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return false;  // no GUI to ask
    }
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(m_mutex);
        if (m_shutdown) {
            return false;
        }
        m_pending.push_back(pending);
    }
    // The answer is written by show() before finished is set, and read by
    // the worker only after it saw finished: no other guard is needed. The
    // application, not this prompter, carries the call: the prompter may
    // live on the asking worker.
    auto answered = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        app,
        [show, pending, answered] {
            {
                std::lock_guard lock(pending->mutex);
                if (pending->finished) {
                    return;  // released before the GUI got to it
                }
                pending->started = true;
            }
            show();
            std::lock_guard lock(pending->mutex);
            if (!pending->finished) {
                *answered = true;
                pending->finished = true;
                pending->done.notify_all();
            }
        },
        Qt::QueuedConnection);
    {
        // The application's end waits for the pool's workers: one waiting
        // for a question the GUI never began to show must not hold it. A
        // question being shown is waited for (show() uses the caller's
        // windows).
        std::unique_lock lock(pending->mutex);
        while (!pending->done.wait_for(lock, std::chrono::milliseconds(100),
                                       [&] { return pending->finished; })) {
            if (!pending->started && QCoreApplication::closingDown()) {
                pending->finished = true;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), pending), m_pending.end());
    std::lock_guard pendingLock(pending->mutex);
    return *answered;
}

PromptAnswer QtPrompter::ShowAsk(const std::string& caption, const std::string& text,
                                 PromptButtons buttons, PromptIcon icon) {
    // The caption as asked: the cleanup's question has an empty one.
    const QString qcaption = QString::fromStdString(caption);
    const QString qtext = QString::fromStdString(text);
    return m_windows.ask ? m_windows.ask(qcaption, qtext, buttons, icon)
                         : AskMessage(m_parent, qcaption, qtext, buttons, icon);
}

UnknownPluginsChoice QtPrompter::ShowUnknownPlugins(std::vector<UnknownPluginRow> rows) {
    return m_windows.askUnknownPlugins ? m_windows.askUnknownPlugins(std::move(rows))
                                       : RunUnknownPluginsDialog(m_parent, std::move(rows));
}

PromptAnswer QtPrompter::Ask(const std::string& caption, const std::string& text,
                             PromptButtons buttons, PromptIcon icon) {
    if (OnGuiThread()) {
        return ShowAsk(caption, text, buttons, icon);
    }
    // Filled on the GUI thread while this thread waits.
    auto answer = std::make_shared<PromptAnswer>(RefusingAnswer(buttons));
    const bool shown = RunOnGui([this, answer, caption, text, buttons, icon] {
        *answer = ShowAsk(caption, text, buttons, icon);
    });
    return shown ? *answer : RefusingAnswer(buttons);
}

UnknownPluginsAnswer QtPrompter::AskUnknownPlugins(const std::vector<std::string>& folders,
                                                   bool& rememberChoice) {
    rememberChoice = false;
    // The asking thread counts the files: the walk may take a while.
    auto rows = std::make_shared<std::vector<UnknownPluginRow>>(
        UnknownPluginRows(InterfaceFolderOf(m_gameFolder), folders));
    if (OnGuiThread()) {
        const UnknownPluginsChoice choice = ShowUnknownPlugins(std::move(*rows));
        rememberChoice = choice.remember;
        return choice.answer;
    }
    auto choice = std::make_shared<UnknownPluginsChoice>();
    const bool shown =
        RunOnGui([this, rows, choice] { *choice = ShowUnknownPlugins(std::move(*rows)); });
    if (!shown) {
        return UnknownPluginsAnswer::Keep;
    }
    rememberChoice = choice->remember;
    return choice->answer;
}

void QtPrompter::RunSettingsDialog() {
    if (OnGuiThread()) {
        if (m_openSettings) {
            m_openSettings();
        }
        return;
    }
    RunOnGui([this] {
        if (m_openSettings) {
            m_openSettings();
        }
    });
}

void QtPrompter::Shutdown() {
    std::vector<std::shared_ptr<Pending>> pending;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        pending = m_pending;
    }
    for (const auto& p : pending) {
        std::lock_guard lock(p->mutex);
        p->finished = true;
        p->done.notify_all();
    }
}

int QtPrompter::Waiting() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_pending.size());
}

}  // namespace kaldra::gui
