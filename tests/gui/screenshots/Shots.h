#pragma once
// The screenshot program's list: each window module adds its states as named
// shots. A shot builds the window in the wanted state; the program shows it
// off screen, lets it lay out, grabs it and writes <name>.png.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kaldra::gui::shots {

struct Shot {
    // "<window>-<state>", the file name without ".png".
    std::string name;
    std::function<std::unique_ptr<QWidget>()> make;
    // Optional: what to grab once the window is shown (a menu opened over the
    // frame, say); the window itself when empty.
    std::function<QPixmap(QWidget&)> grab;
};

using ShotList = std::vector<Shot>;

// A fresh temp folder that lives until the program ends, for windows that
// read or write settings files.
std::string ScratchFolder();

// One function per window module; each appends its shots.
void AddShellShots(ShotList& shots);
void AddWizardShots(ShotList& shots);
void AddSettingsShots(ShotList& shots);
void AddDialogShots(ShotList& shots);
void AddMainFormShots(ShotList& shots);
void AddPictureShots(ShotList& shots);

// The main form after start-up with nothing to update, for the frame's shots.
std::unique_ptr<QWidget> IdleMainForm();

}  // namespace kaldra::gui::shots
