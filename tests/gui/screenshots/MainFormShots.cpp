#include "Shots.h"

namespace kaldra::gui::shots {

void AddMainFormShots(ShotList&) {}

}  // namespace kaldra::gui::shots
