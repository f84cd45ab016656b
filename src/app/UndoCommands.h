#pragma once
// The menu's "撤销上次更新" and "恢复隔离的插件…": the core reads and moves
// the files on a task, the windows only ask and tell. Each runs under the
// update lock, so a run in this or another client is never undercut.

#include <QString>
#include <string>
#include <vector>

#include "config/PluginTypes.h"
#include "update/Rollback.h"

class QWidget;

namespace kaldra::gui {

// The confirmation's text: when the update ran, each plugin with the version
// it goes back from and to, what else comes back, and the hold that follows.
QString UndoQuestionText(const RollbackReport& plan, const std::vector<PluginInfo>& catalogue);
// What the undo did, for the message after it.
QString UndoDoneText(const RollbackReport& done);

// Reads the last session, asks, undoes it, tells. parent receives the
// results and must be the frame (it outlives the tasks or drops them).
void UndoLastUpdate(QWidget* parent, std::string programFolder, std::string gameFolder,
                    std::vector<PluginInfo> catalogue);

// Lists the isolated add-ons, lets the player check the ones to bring back,
// moves them, tells.
void RestoreIsolatedAddOns(QWidget* parent, std::string programFolder, std::string gameFolder);

}  // namespace kaldra::gui
