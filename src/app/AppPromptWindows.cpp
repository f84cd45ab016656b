#include "app/AppPromptWindows.h"

#include "config/ClientBuild.h"
#include "dialogs/DialogEntry.h"
#include "dialogs/MessageBox.h"

namespace kaldra::gui {

PromptAnswer AppPromptWindows::Ask(const std::string& caption, const std::string& text,
                                   PromptButtons buttons, PromptIcon icon) {
    // Boxes without a caption of their own carry the client title.
    const std::string title = caption.empty() ? std::string(kClientTitle) : caption;
    return AskMessage(m_parent, QString::fromStdString(title), QString::fromStdString(text),
                      buttons, icon);
}

UnknownPluginsAnswer AppPromptWindows::AskUnknownPlugins(const std::vector<std::string>& folders,
                                                         bool& rememberChoice) {
    rememberChoice = false;
    QString list;
    for (const std::string& folder : folders) {
        list += QString::fromStdString(folder) + QLatin1Char('\n');
    }
    const PromptAnswer answer = AskMessage(m_parent, QString::fromUtf8(kClientTitle),
                                           QStringLiteral("在您的系统里检测到一些不明的插件：\n") +
                                               list + QStringLiteral("是否隔离这些插件？"),
                                           PromptButtons::YesNo, PromptIcon::Question);
    return answer == PromptAnswer::Yes ? UnknownPluginsAnswer::Isolate : UnknownPluginsAnswer::Keep;
}

void AppPromptWindows::RunSettingsDialog() {
    AskMessage(m_parent, QString::fromUtf8(kClientTitle), QStringLiteral("设置窗口即将加入。"),
               PromptButtons::Ok, PromptIcon::Information);
}

}  // namespace kaldra::gui
