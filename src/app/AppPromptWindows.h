#pragma once
// The windows behind the Prompter, shown on the GUI thread over the frame.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <mutex>
#include <vector>

#include "app/QtPrompter.h"
#include "dialogs/UnknownPluginsDialog.h"
#include "update/ClientState.h"

namespace kaldra::gui {

class AppPromptWindows : public PromptWindows {
public:
    explicit AppPromptWindows(ClientState& state) : m_state(state) {}
    void SetParent(QWidget* parent) { m_parent = parent; }
    // The settings dialog as the frame opens it (a game folder chosen there
    // reaches the driver); until the frame exists, none.
    void SetSettingsDialog(std::function<void()> open) { m_openSettings = std::move(open); }

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override;
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                           bool& rememberChoice) override;
    void RunSettingsDialog() override;
    void PrepareUnknownPlugins(const std::vector<std::string>& folders) override;

private:
    ClientState& m_state;
    QPointer<QWidget> m_parent;
    std::function<void()> m_openSettings;
    // The rows the last PrepareUnknownPlugins counted, for the next question.
    std::mutex m_rowsMutex;
    std::vector<UnknownPluginRow> m_rows;
};

}  // namespace kaldra::gui
