/*
 * Runs the two recovery commands from the frame: undoing the last update session and putting
 * isolated add-ons back. Each command runs a first RunTask to read the state. Its completion
 * callback, given the window, asks the user and then starts a second RunTask for the locked
 * change, which reports back with a message box. UndoQuestionText and UndoDoneText build the texts
 * shown before and after the undo. Folders and the catalogue are captured by value because the
 * tasks outlive the call.
 */
#include "app/UndoCommands.h"

#include <QDateTime>
#include <QWidget>

#include "config/ClientBuild.h"
#include "dialogs/MessageBox.h"
#include "dialogs/RestoreAddonsDialog.h"
#include "dialogs/Tasks.h"
#include "platform/TextCodec.h"
#include "update/DownloadItems.h"
#include "update/RestoreAddons.h"

namespace kaldra::gui {
namespace {

QString TimeText(std::int64_t unixTime) {
    // Local time to the minute; the seconds are dropped.
    return QDateTime::fromSecsSinceEpoch(unixTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString PluginName(const std::vector<PluginInfo>& catalogue, const std::string& folder) {
    // Folder and catalogue names are GBK and are converted for display. With a catalogue name the
    // text is "name（folder）"; without one it is the folder alone.
    const QString local = Utf8(platform::GbkToUtf8(folder));
    const std::string name = DisplayNameFor(catalogue, folder);
    return name.empty() ? local
                        : Utf8(platform::GbkToUtf8(name)) + QStringLiteral("（") + local +
                              QStringLiteral("）");
}

void Tell(QWidget* parent, const QString& text, PromptIcon icon) {
    // Every notice carries the client title and a single OK button.
    AskMessage(parent, QString::fromUtf8(kClientTitle), text, PromptButtons::Ok, icon);
}

}  // namespace

QString UndoQuestionText(const RollbackReport& plan, const std::vector<PluginInfo>& catalogue) {
    // The question opens with the session's start time. It then lists the version changes and the
    // number of isolated add-ons, each part only when present.
    QString text = QStringLiteral("要撤销 %1 的插件更新吗？\n").arg(TimeText(plan.summary.started));
    if (!plan.summary.versions.empty()) {
        text += QStringLiteral("\n这些插件将回到更新前的版本：\n");
        for (const SessionSummary::VersionChange& change : plan.summary.versions) {
            text += QStringLiteral("    %1：%2 → %3\n")
                        .arg(PluginName(catalogue, change.folder), Utf8(change.after),
                             change.before.empty() ? QStringLiteral("移除") : Utf8(change.before));
        }
    }
    if (!plan.movedBack.empty()) {
        text += QStringLiteral("\n隔离的 %1 个插件将放回 interface 文件夹。\n")
                    .arg(plan.movedBack.size());
    }
    // The note about held-back updates appears only when versions change; a plan that only moves
    // add-ons back omits it.
    if (!plan.summary.versions.empty()) {
        text += QStringLiteral("\n撤销后这些插件暂不更新，直到服务器发布更新的版本。");
    }
    return text;
}

QString UndoDoneText(const RollbackReport& done) {
    if (done.Complete()) {
        return QStringLiteral("已撤销上次插件更新，插件回到了更新前的样子。");
    }
    // For an incomplete report, each missing path is listed on its own indented line.
    QString text = QStringLiteral("已撤销上次插件更新，但这些文件无法放回：\n");
    for (const std::string& missing : done.missing) {
        text += QStringLiteral("    ") + Utf8(missing) + QStringLiteral("\n");
    }
    return text;
}

void UndoLastUpdate(QWidget* parent, std::string programFolder, std::string gameFolder,
                    std::vector<PluginInfo> catalogue) {
    RunTask(
        parent,
        [programFolder, gameFolder] {
            // The report of this first task is used as the plan shown in the question. The locked
            // call in the second task runs only after a Yes.
            return RollBackLastSession(programFolder, gameFolder, true);
        },
        [programFolder, gameFolder, catalogue = std::move(catalogue)](QWidget& window,
                                                                      Result<RollbackReport> plan) {
            // A failure to build the plan is shown as information, not a warning, and nothing
            // changes.
            if (!plan) {
                Tell(&window, Utf8(plan.error()), PromptIcon::Information);
                return;
            }
            if (AskMessage(&window, QStringLiteral("撤销上次更新"),
                           UndoQuestionText(*plan, catalogue), PromptButtons::YesNo,
                           PromptIcon::Question) != PromptAnswer::Yes) {
                return;
            }
            RunTask(
                &window,
                [programFolder, gameFolder] {
                    return RollBackLastSessionLocked(programFolder, gameFolder);
                },
                [](QWidget& frame, Result<RollbackReport> done) {
                    if (!done) {
                        Tell(&frame, Utf8(done.error()), PromptIcon::Warning);
                    } else {
                        // A partial undo is reported with a warning icon, a complete one with
                        // information.
                        Tell(&frame, UndoDoneText(*done),
                             done->Complete() ? PromptIcon::Information : PromptIcon::Warning);
                    }
                });
        });
}

void RestoreIsolatedAddOns(QWidget* parent, std::string programFolder, std::string gameFolder) {
    RunTask(
        parent, [gameFolder] { return ListIsolatedAddons(gameFolder); },
        [programFolder, gameFolder](QWidget& window, std::vector<IsolatedAddon> isolated) {
            if (isolated.empty()) {
                Tell(&window, QStringLiteral("没有隔离的插件。"), PromptIcon::Information);
                return;
            }
            RestoreAddonsModel model;
            for (const IsolatedAddon& addon : isolated) {
                model.addons.push_back(
                    {Utf8(addon.name), addon.files, TimeText(addon.movedAt), false});
            }
            std::vector<std::string> names;
            for (const QString& name : RunRestoreAddonsDialog(&window, std::move(model))) {
                names.push_back(name.toStdString());
            }
            // An empty choice from the dialog ends the command without touching any files.
            if (names.empty()) {
                return;
            }
            RunTask(
                &window,
                [programFolder, gameFolder, names] {
                    return RestoreIsolatedAddonsLocked(programFolder, gameFolder, names);
                },
                [](QWidget& frame, Result<std::vector<std::string>> restored) {
                    if (!restored) {
                        Tell(&frame, Utf8(restored.error()), PromptIcon::Warning);
                        return;
                    }
                    // The count is the size of the list the restore returned.
                    Tell(&frame,
                         QStringLiteral("已放回 %1 个插件，以后不会再隔离它们。")
                             .arg(restored->size()),
                         PromptIcon::Information);
                });
        });
}

}  // namespace kaldra::gui
