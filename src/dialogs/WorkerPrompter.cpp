#include "dialogs/WorkerPrompter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "dialogs/MessageBox.h"

namespace kaldra::gui {
namespace {

struct Waiting {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    PromptAnswer answer = PromptAnswer::Cancel;
};

}  // namespace

PromptAnswer WorkerPrompter::Ask(const std::string& caption, const std::string& text,
                                 PromptButtons buttons, PromptIcon icon) {
    const QString qCaption = QString::fromStdString(caption);
    const QString qText = QString::fromStdString(text);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return RefusingAnswer(buttons);
    }
    if (QThread::currentThread() == app->thread()) {
        return AskMessage(m_owner.data(), qCaption, qText, buttons, icon);
    }
    // The owner pointer is read on the GUI thread only.
    auto waiting = std::make_shared<Waiting>();
    QPointer<QWidget> owner = m_owner;
    QMetaObject::invokeMethod(
        app,
        [waiting, owner, qCaption, qText, buttons, icon] {
            const PromptAnswer answer = AskMessage(owner.data(), qCaption, qText, buttons, icon);
            std::lock_guard lock(waiting->mutex);
            waiting->answer = answer;
            waiting->done = true;
            waiting->answered.notify_all();
        },
        Qt::QueuedConnection);
    // The application waits for the pool's workers when it goes away; a
    // worker waiting for a box that will never be shown must not hold it.
    std::unique_lock lock(waiting->mutex);
    while (!waiting->answered.wait_for(lock, std::chrono::milliseconds(100),
                                       [&] { return waiting->done; })) {
        if (QCoreApplication::closingDown()) {
            return RefusingAnswer(buttons);
        }
    }
    return waiting->answer;
}

}  // namespace kaldra::gui
