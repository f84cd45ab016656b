/*
 * Turns each UpdateView call, made from any thread, into a signal emitted later on this object's
 * thread. Strings become QString copies inside the posted lambda, so the caller's text may go away
 * at once. Progress goes through PostProgress, which keeps the latest percent for each bar in an
 * atomic. It posts only when no post for that bar is already waiting.
 */
#include "app/QtUpdateView.h"

#include <QMetaObject>

namespace kaldra::gui {

QtUpdateView::QtUpdateView(QObject* parent) : QObject(parent) {}

template <typename F>
void QtUpdateView::Post(F f) {
    // The queued connection defers f to this object's event loop, in posting order, even when the
    // caller is already on that thread.
    QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
}

void QtUpdateView::PostProgress(std::atomic<int>& value, std::atomic<bool>& pending, int percent,
                                void (QtUpdateView::*signal)(int)) {
    value = percent;
    // Only the call that flips the flag from false posts. For example, 30, 40 and 50 arriving
    // before the GUI runs give one post, which emits 50.
    if (pending.exchange(true)) {
        return;  // the post in the queue will carry this value
    }
    Post([this, &value, &pending, signal] {
        // The flag is cleared before the value is read. A percent stored after this line then
        // posts again instead of being lost; at worst the same value is emitted twice.
        pending = false;
        Q_EMIT(this->*signal)(value.load());
    });
}

void QtUpdateView::SetStatusText(const std::string& text) {
    Post([this, text = QString::fromStdString(text)] { Q_EMIT statusTextChanged(text); });
}

void QtUpdateView::SetFileProgress(int percent) {
    PostProgress(m_file, m_filePending, percent, &QtUpdateView::fileProgressChanged);
}

void QtUpdateView::SetOverallProgress(int percent) {
    PostProgress(m_overall, m_overallPending, percent, &QtUpdateView::overallProgressChanged);
}

void QtUpdateView::SetUpdateButton(bool enabled, const std::string& caption) {
    Post([this, enabled, caption = QString::fromStdString(caption)] {
        Q_EMIT updateButtonChanged(enabled, caption);
    });
}

void QtUpdateView::SetStartGameEnabled(bool enabled) {
    Post([this, enabled] { Q_EMIT startGameEnabledChanged(enabled); });
}

void QtUpdateView::SetNotes(const std::string& text) {
    Post([this, text = QString::fromStdString(text)] { Q_EMIT notesChanged(text); });
}

void QtUpdateView::SetUpdateMenuEnabled(bool enabled) {
    Post([this, enabled] { Q_EMIT updateMenuEnabledChanged(enabled); });
}

void QtUpdateView::ShowNotesInsteadOfWeb() {
    Post([this] { Q_EMIT notesInsteadOfWebShown(); });
}

void QtUpdateView::ShowReducedMode() {
    Post([this] { Q_EMIT reducedModeShown(); });
}

void QtUpdateView::HideMainWindow() {
    Post([this] { Q_EMIT hideMainWindowRequested(); });
}

}  // namespace kaldra::gui
