#pragma once
// A view that passes every call on to another; the views that watch one or
// two calls on the way (what the status line shows, the update state merged
// with other work) override those and leave the rest to this.

#include <string>

#include "frontend/UpdateView.h"

namespace kaldra {

class ForwardingView : public UpdateView {
public:
    explicit ForwardingView(UpdateView& inner) : m_inner(inner) {}

    void SetStatusText(const std::string& text) override { m_inner.SetStatusText(text); }
    void SetFileProgress(int percent) override { m_inner.SetFileProgress(percent); }
    void SetOverallProgress(int percent) override { m_inner.SetOverallProgress(percent); }
    void SetUpdateState(UpdateState state) override { m_inner.SetUpdateState(state); }
    void SetStartGameEnabled(bool enabled) override { m_inner.SetStartGameEnabled(enabled); }
    void SetNotes(const std::string& text) override { m_inner.SetNotes(text); }
    void ShowNotesInsteadOfWeb() override { m_inner.ShowNotesInsteadOfWeb(); }
    void ShowReducedMode() override { m_inner.ShowReducedMode(); }
    void HideMainWindow() override { m_inner.HideMainWindow(); }
    void FileFinished(const std::string& name, bool succeeded) override {
        m_inner.FileFinished(name, succeeded);
    }
    void SetWaitingForGame(bool waiting) override { m_inner.SetWaitingForGame(waiting); }

protected:
    UpdateView& Inner() { return m_inner; }

private:
    UpdateView& m_inner;
};

}  // namespace kaldra
