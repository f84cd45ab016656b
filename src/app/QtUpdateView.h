#pragma once
// The window client's UpdateView: every call returns at once and reaches the
// widgets as a queued signal on the GUI thread. Progress is merged: however
// fast the pieces come, at most one progress post per bar waits in the
// queue, and it carries the latest value.

#include <QObject>
#include <QString>
#include <atomic>

#include "frontend/UpdateView.h"

namespace kaldra::gui {

class QtUpdateView : public QObject, public UpdateView {
    Q_OBJECT
public:
    explicit QtUpdateView(QObject* parent = nullptr);

    void SetStatusText(const std::string& text) override;
    void SetFileProgress(int percent) override;
    void SetOverallProgress(int percent) override;
    void SetUpdateButton(bool enabled, const std::string& caption) override;
    void SetStartGameEnabled(bool enabled) override;
    void SetNotes(const std::string& text) override;
    void SetUpdateMenuEnabled(bool enabled) override;
    void ShowNotesInsteadOfWeb() override;
    void ShowReducedMode() override;
    void HideMainWindow() override;

Q_SIGNALS:
    void statusTextChanged(const QString& text);
    void fileProgressChanged(int percent);
    void overallProgressChanged(int percent);
    void updateButtonChanged(bool enabled, const QString& caption);
    void startGameEnabledChanged(bool enabled);
    void notesChanged(const QString& text);
    void updateMenuEnabledChanged(bool enabled);
    void notesInsteadOfWebShown();
    void reducedModeShown();
    void hideMainWindowRequested();

private:
    // Runs f on this object's thread, after what was queued before.
    template <typename F>
    void Post(F f);
    void PostProgress(std::atomic<int>& value, std::atomic<bool>& pending, int percent,
                      void (QtUpdateView::*signal)(int));

    std::atomic<int> m_file{0};
    std::atomic<int> m_overall{0};
    std::atomic<bool> m_filePending{false};
    std::atomic<bool> m_overallPending{false};
};

}  // namespace kaldra::gui
