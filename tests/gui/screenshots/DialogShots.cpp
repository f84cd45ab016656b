#include "Shots.h"

namespace kaldra::gui::shots {

void AddDialogShots(ShotList&) {}

}  // namespace kaldra::gui::shots
