/*
 * Answers whether the standard streams are terminals with isatty, and turns input echo on or off
 * through the terminal's termios flags.
 */
#include <termios.h>
#include <unistd.h>

#include "platform/Console.h"

namespace kaldra::platform {

bool StdinIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

bool SetStdinEcho(bool enabled) {
    termios settings{};
    // The current settings are read first, so only the ECHO bit changes and every other terminal
    // flag is kept.
    if (!StdinIsTerminal() || ::tcgetattr(STDIN_FILENO, &settings) != 0) {
        return false;
    }
    if (enabled) {
        settings.c_lflag |= ECHO;
    } else {
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    }
    return ::tcsetattr(STDIN_FILENO, TCSANOW, &settings) == 0;
}

}  // namespace kaldra::platform
