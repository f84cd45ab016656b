#pragma once
// What a run shows things through and fetches through: the front end's view
// and prompter, the fetcher of the small files and the effects tests watch.
// The controller keeps them; a step takes the ones it uses.

#include "frontend/Prompter.h"
#include "frontend/UpdateView.h"
#include "update/Fetcher.h"
#include "update/GameWatch.h"
#include "update/SystemEffects.h"

namespace kaldra {

struct RunServices {
    UpdateView& view;
    Prompter& prompter;
    // Settings, lists, file lists, notes and the client's own update files.
    Fetcher& fetcher;
    const SystemEffects& effects;
    // Follows the launcher the game start starts (null: nobody follows it).
    GameWatch* game = nullptr;
};

}  // namespace kaldra
