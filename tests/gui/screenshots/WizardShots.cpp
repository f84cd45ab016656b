#include "Shots.h"

namespace kaldra::gui::shots {

void AddWizardShots(ShotList&) {}

}  // namespace kaldra::gui::shots
