#include "Shots.h"

namespace kaldra::gui::shots {

void AddShellShots(ShotList&) {}

}  // namespace kaldra::gui::shots
