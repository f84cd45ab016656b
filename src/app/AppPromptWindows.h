#pragma once
// The windows behind the Prompter, shown on the GUI thread over the frame.

#include <QPointer>
#include <QWidget>

#include "app/QtPrompter.h"
#include "config/ClientState.h"

namespace kaldra::gui {

class AppPromptWindows : public PromptWindows {
public:
    explicit AppPromptWindows(ClientState& state) : m_state(state) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override;
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                           bool& rememberChoice) override;
    void RunSettingsDialog() override;

private:
    ClientState& m_state;
    QPointer<QWidget> m_parent;
};

}  // namespace kaldra::gui
