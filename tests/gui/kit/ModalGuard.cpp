/*
 * Polls every 50 ms for an active modal widget, records its object or class name and rejects or
 * closes it; the destructor then fails the test for any window so recorded and for any message box
 * that came with no queued answer.
 */
#include "kit/ModalGuard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include "dialogs/MessageBox.h"

namespace kaldra::gui {

ModalGuard::ModalGuard() {
    MessageBoxScript::Begin();
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, this, &ModalGuard::Check);
    m_timer.start();
}

ModalGuard::~ModalGuard() {
    m_timer.stop();
    EXPECT_EQ(MessageBoxScript::UnexpectedCount(), 0) << "a message box came with no answer";
    MessageBoxScript::End();
    EXPECT_TRUE(m_closed.isEmpty())
        << "unexpected modal window: " << m_closed.join(QStringLiteral(", ")).toStdString();
}

void ModalGuard::Check() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        return;
    }
    const QString name = modal->objectName().isEmpty()
                             ? QString::fromLatin1(modal->metaObject()->className())
                             : modal->objectName();
    m_closed.append(name);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        // Rejecting ends the dialog's modal loop, so the code that opened it returns and the test
        // goes on.
        dialog->reject();
    } else {
        modal->close();
    }
}

}  // namespace kaldra::gui
