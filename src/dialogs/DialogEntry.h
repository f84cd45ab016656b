#pragma once
// What the shell calls to run the setup wizard, the settings dialog and the
// plugin selection dialog: modal, on the GUI thread. Each Open* builds the
// dialog with its values loaded and its OK wired to the save, so a test can
// show() it and click; each Run* is Open* plus exec().

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/PluginTypes.h"
#include "dialogs/PluginSelectDialog.h"
#include "dialogs/SettingsDialog.h"
#include "dialogs/SetupWizardDialog.h"

namespace kaldra::gui {

// Makes the desktop shortcut to the client; the real one by default.
using ShortcutMaker = std::function<void()>;

// Finish makes the shortcut when asked, then writes the wizard's keys to
// programFolder's GameSet.ini; Cancel writes nothing.
std::unique_ptr<SetupWizardDialog> OpenSetupWizard(QWidget* parent,
                                                   const std::string& programFolder,
                                                   const std::vector<PluginInfo>& catalogue,
                                                   ShortcutMaker makeShortcut = {});
// True when the wizard was finished.
bool RunSetupWizard(QWidget* parent, const std::string& programFolder,
                    const std::vector<PluginInfo>& catalogue);

// OK writes every key and sets gameFolder as the location asks (kept for a
// manual choice without a path). gameFolder must outlive the dialog.
std::unique_ptr<SettingsDialog> OpenSettingsDialog(QWidget* parent,
                                                   const std::string& programFolder,
                                                   std::string& gameFolder);
bool RunSettingsDialog(QWidget* parent, const std::string& programFolder, std::string& gameFolder);

// OK writes every record's UpdatePlug key but the last's.
std::unique_ptr<PluginSelectDialog> OpenPluginSelectionDialog(
    QWidget* parent, const std::string& programFolder, const std::vector<PluginInfo>& catalogue);
bool RunPluginSelectionDialog(QWidget* parent, const std::string& programFolder,
                              const std::vector<PluginInfo>& catalogue);

}  // namespace kaldra::gui
