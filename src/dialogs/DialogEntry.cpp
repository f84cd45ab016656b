/*
 * Builds the setup wizard, settings and plugin selection dialogs with their stored values loaded
 * from programFolder, and ties each dialog's accepted signal to the matching save. The lambdas
 * copy programFolder and the catalogue, so the save still has them after the caller's references
 * are gone. Each connection has the dialog as its context, so it ends with the dialog. The Run*
 * helpers exec the dialog; accepted fires inside exec, so any save has run before they return.
 */
#include "dialogs/DialogEntry.h"

#include "config/PluginMarks.h"
#include "config/SettingsChoices.h"
#include "config/WizardChoices.h"
#include "update/GameLaunch.h"

namespace kaldra::gui {

std::unique_ptr<SetupWizardDialog> OpenSetupWizard(QWidget* parent,
                                                   const std::string& programFolder,
                                                   const std::vector<PluginInfo>& catalogue,
                                                   ShortcutMaker makeShortcut) {
    if (!makeShortcut) {
        // An empty maker falls back to CreateDesktopShortcut, so callers that pass none get the
        // real shortcut.
        makeShortcut = [] { CreateDesktopShortcut(); };
    }
    auto dialog = std::make_unique<SetupWizardDialog>(LoadWizardChoices(programFolder, catalogue),
                                                      catalogue, programFolder, parent);
    SetupWizardDialog* wizard = dialog.get();
    QObject::connect(wizard, &QDialog::accepted, wizard,
                     [wizard, programFolder, catalogue, makeShortcut] {
                         const WizardChoices choices = wizard->Model();
                         // The shortcut is made before the keys are written; a cleared box makes
                         // none.
                         if (choices.desktopShortcut) {
                             makeShortcut();
                         }
                         SaveWizardChoices(programFolder, catalogue, choices);
                     });
    return dialog;
}

bool RunSetupWizard(QWidget* parent, const std::string& programFolder,
                    const std::vector<PluginInfo>& catalogue) {
    // The dialog owned by the temporary unique_ptr is destroyed once exec returns and the
    // comparison is made.
    return OpenSetupWizard(parent, programFolder, catalogue)->exec() == QDialog::Accepted;
}

std::unique_ptr<SettingsDialog> OpenSettingsDialog(QWidget* parent,
                                                   const std::string& programFolder,
                                                   std::string& gameFolder) {
    auto dialog = std::make_unique<SettingsDialog>(LoadSettingsChoices(programFolder), parent);
    SettingsDialog* settings = dialog.get();
    QObject::connect(settings, &QDialog::accepted, settings,
                     [settings, programFolder, &gameFolder] {
                         // SaveSettingsChoices yields a folder only when the location calls for
                         // one; nullopt leaves gameFolder as it was.
                         if (auto folder = SaveSettingsChoices(programFolder, settings->Model())) {
                             gameFolder = std::move(*folder);
                         }
                     });
    return dialog;
}

bool RunSettingsDialog(QWidget* parent, const std::string& programFolder, std::string& gameFolder) {
    return OpenSettingsDialog(parent, programFolder, gameFolder)->exec() == QDialog::Accepted;
}

std::unique_ptr<PluginSelectDialog> OpenPluginSelectionDialog(
    QWidget* parent, const std::string& programFolder, const std::vector<PluginInfo>& catalogue) {
    auto dialog = std::make_unique<PluginSelectDialog>(
        catalogue, LoadPluginMarks(programFolder, catalogue), parent);
    PluginSelectDialog* select = dialog.get();
    QObject::connect(select, &QDialog::accepted, select, [select, programFolder, catalogue] {
        SavePluginMarks(programFolder, catalogue, select->Model());
    });
    return dialog;
}

bool RunPluginSelectionDialog(QWidget* parent, const std::string& programFolder,
                              const std::vector<PluginInfo>& catalogue) {
    return OpenPluginSelectionDialog(parent, programFolder, catalogue)->exec() == QDialog::Accepted;
}

}  // namespace kaldra::gui
