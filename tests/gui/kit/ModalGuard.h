#pragma once
// Fails the test instead of hanging when a modal window opens that the test
// did not expect: while the guard lives, every modal widget that appears is
// recorded and rejected. Message boxes go through MessageBoxScript instead.

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace kaldra::gui {

class ModalGuard : public QObject {
public:
    ModalGuard();
    ~ModalGuard() override;
    ModalGuard(const ModalGuard&) = delete;
    ModalGuard& operator=(const ModalGuard&) = delete;

    // Object names (or class names) of the modal windows closed so far.
    QStringList Closed() const { return m_closed; }

private:
    void Check();

    QTimer m_timer;
    QStringList m_closed;
};

}  // namespace kaldra::gui
