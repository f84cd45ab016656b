#pragma once
// The Prompter a dialog hands to the core call it runs on a worker: message
// boxes are shown on the GUI thread, owned by the dialog while it lives, and
// the worker waits for the answer. Made on the GUI thread, a question is
// asked directly.

#include <QPointer>
#include <QWidget>

#include "frontend/Prompter.h"

namespace kaldra::gui {

class WorkerPrompter : public Prompter {
public:
    // Construct on the GUI thread, or from a pointer taken there.
    explicit WorkerPrompter(QPointer<QWidget> owner) : m_owner(std::move(owner)) {}

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override;
    // Dialogs that run core calls never ask this; keeping is the safe answer.
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>&, bool&) override {
        return UnknownPluginsAnswer::Keep;
    }

private:
    QPointer<QWidget> m_owner;
};

}  // namespace kaldra::gui
