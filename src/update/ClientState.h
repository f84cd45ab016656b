#pragma once
// Process-wide values of the client: the front ends' wiring, owned by the
// front end and passed by reference so every test builds its own. Each part
// has one owner; the core's functions take the part they use. Values written
// by one thread while another reads are atomics or guarded.

#include <string>

#include "config/AccountSession.h"
#include "net/LatencyTexts.h"
#include "update/StartupState.h"

namespace kaldra {

struct ClientState {
    // The folder of the program, ending with the separator; base of every
    // client file.
    std::string programFolder;
    // Game installation folder, no trailing separator.
    std::string gameFolder;

    StartupState startup;
    AccountSession account;
    LatencyTexts latency;
};

}  // namespace kaldra
