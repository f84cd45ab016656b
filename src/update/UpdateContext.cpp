#include "update/UpdateContext.h"

#include <cstdlib>

#include "platform/Clock.h"

namespace kaldra {

ShellHooks ShellHooks::Real() {
    ShellHooks hooks;
    hooks.sleep = [](std::uint32_t ms) { platform::SleepMilliseconds(ms); };
    // No shutdown work: the updater is about to replace this program.
    hooks.exitProcess = [](int code) { std::_Exit(code); };
    return hooks;
}

}  // namespace kaldra
