/*
 * Answers whether the standard streams are terminals through the C runtime's _isatty, and turns
 * input echo on or off through the console input mode.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "platform/Console.h"

namespace kaldra::platform {

bool StdinIsTerminal() {
    return ::_isatty(_fileno(stdin)) != 0;
}

bool StdoutIsTerminal() {
    return ::_isatty(_fileno(stdout)) != 0;
}

bool StderrIsTerminal() {
    return ::_isatty(_fileno(stderr)) != 0;
}

bool SetStdinEcho(bool enabled) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails when the input is redirected from a file or pipe, which gives the false
    // answer with nothing changed.
    if (in == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &mode)) {
        return false;
    }
    mode = enabled ? (mode | ENABLE_ECHO_INPUT) : (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    return ::SetConsoleMode(in, mode) != 0;
}

}  // namespace kaldra::platform
