#pragma once
// What a login or backup task works with: the place as values, taken on the
// GUI thread when the dialog starts (a worker never reads the client's
// state, whose game folder the driver's thread changes), the session, which
// the application keeps until its tasks have ended, and the prompter their
// questions go to: the application's, which its shutdown releases.

#include "account/AccountPlace.h"
#include "config/AccountSession.h"
#include "frontend/Prompter.h"
#include "update/ClientState.h"

namespace kaldra::gui {

struct AccountWork {
    AccountPlace place;
    AccountSession& session;
    Prompter& prompter;
};

// From a state no other thread writes (tests, a dialog shown alone).
inline AccountWork AccountWorkOf(ClientState& state, Prompter& prompter) {
    return {{state.programFolder, state.gameFolder, state.startup.remoteSettings},
            state.account,
            prompter};
}

}  // namespace kaldra::gui
