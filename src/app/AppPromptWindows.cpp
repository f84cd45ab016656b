/*
 * Qt side of the prompter: each question becomes a dialog over the frame set by SetParent. The
 * unknown-plugins question has two steps. PrepareUnknownPlugins counts the rows on the asking
 * thread and stores them under the mutex. AskUnknownPlugins takes them out for its dialog and
 * ignores its own folder list, so each prepared set is shown once.
 */
#include "app/AppPromptWindows.h"

#include "config/ClientBuild.h"
#include "dialogs/DialogEntry.h"
#include "dialogs/MessageBox.h"
#include "update/UnknownPlugins.h"

namespace kaldra::gui {

PromptAnswer AppPromptWindows::Ask(const std::string& caption, const std::string& text,
                                   PromptButtons buttons, PromptIcon icon) {
    // The caption as asked: the cleanup's question has an empty one.
    return AskMessage(m_parent, QString::fromStdString(caption), QString::fromStdString(text),
                      buttons, icon);
}

void AppPromptWindows::PrepareUnknownPlugins(const std::vector<std::string>& folders) {
    // The asking worker's thread: the file counts walk the disk.
    auto rows = UnknownPluginRows(InterfaceFolderOf(m_state.gameFolder), folders);
    std::lock_guard lock(m_rowsMutex);
    m_rows = std::move(rows);
}

UnknownPluginsAnswer AppPromptWindows::AskUnknownPlugins(const std::vector<std::string>&,
                                                         bool& rememberChoice) {
    std::vector<UnknownPluginRow> rows;
    {
        std::lock_guard lock(m_rowsMutex);
        rows = std::move(m_rows);
        // The clear is needed because a moved-from vector is only valid, not guaranteed empty.
        // Without a new Prepare, the next question gets no rows.
        m_rows.clear();
    }
    const UnknownPluginsChoice choice = RunUnknownPluginsDialog(m_parent, std::move(rows));
    rememberChoice = choice.remember;
    return choice.answer;
}

void AppPromptWindows::RunSettingsDialog() {
    // Until SetSettingsDialog is called, asking for the settings does nothing.
    if (m_openSettings) {
        m_openSettings();
    }
}

}  // namespace kaldra::gui
