#include "Shots.h"

namespace kaldra::gui::shots {

void AddSettingsShots(ShotList&) {}

}  // namespace kaldra::gui::shots
