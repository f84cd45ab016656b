/*
 * Produces one screenshot per tab of the settings dialog. Each shot writes a small GameSet.ini
 * with a manual game path into a fresh scratch folder, opens the dialog over that folder, and
 * switches its tab widget to the given index before handing the dialog to the runner.
 */
#include <QTabWidget>
#include <fstream>

#include "Shots.h"
#include "dialogs/DialogEntry.h"

namespace kaldra::gui::shots {
namespace {

// The dialog over a settings file with a manual path, on the given tab.
Shot SettingsShot(const char* tab, int index) {
    return {std::string("settings-") + tab,
            [index]() -> std::unique_ptr<QWidget> {
                static std::string gameFolder;
                const std::string folder = ScratchFolder();
                // The temporary stream is flushed and closed at the end of this statement, before
                // the dialog reads the file.
                std::ofstream(folder + "GameSet.ini")
                    << "[Path]\nPathType=1\nPathText=/home/player/游戏/Kaldra/gameupdater.exe\n"
                       "[Update]\nServer=1\n";
                auto dialog = OpenSettingsDialog(nullptr, folder, gameFolder);
                dialog->findChild<QTabWidget*>(QStringLiteral("settingsTabWidget"))
                    ->setCurrentIndex(index);
                return dialog;
            },
            {}};
}

}  // namespace

void AddSettingsShots(ShotList& shots) {
    shots.push_back(SettingsShot("location", 0));
    shots.push_back(SettingsShot("update", 1));
    shots.push_back(SettingsShot("security", 2));
    shots.push_back(SettingsShot("misc", 3));
}

}  // namespace kaldra::gui::shots
