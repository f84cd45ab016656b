#include "dialogs/WorkerPrompter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "dialogs/MessageBox.h"

namespace kaldra::gui {

PromptAnswer WorkerPrompter::Ask(const std::string& caption, const std::string& text,
                                 PromptButtons buttons, PromptIcon icon) {
    const QString qCaption = QString::fromStdString(caption);
    const QString qText = QString::fromStdString(text);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel;
    }
    if (QThread::currentThread() == app->thread()) {
        return AskMessage(m_owner.data(), qCaption, qText, buttons, icon);
    }
    // The owner pointer is read on the GUI thread only. If the call is dropped
    // (the application is going away) the worker gets the refusing answer.
    PromptAnswer answer = buttons == PromptButtons::Ok      ? PromptAnswer::Ok
                          : buttons == PromptButtons::YesNo ? PromptAnswer::No
                                                            : PromptAnswer::Cancel;
    QPointer<QWidget> owner = m_owner;
    QMetaObject::invokeMethod(
        app,
        [&answer, owner, qCaption, qText, buttons, icon] {
            answer = AskMessage(owner.data(), qCaption, qText, buttons, icon);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace kaldra::gui
