#pragma once
// The terminal behind the standard input: hiding what is typed (passwords).

namespace kaldra::platform {

// True when the standard input is a terminal.
bool StdinIsTerminal();

// True when the standard output (error) is a terminal.
bool StdoutIsTerminal();
bool StderrIsTerminal();

// Turns the echo of typed characters off or on; false when the standard
// input is no terminal (nothing to change then).
bool SetStdinEcho(bool enabled);

}  // namespace kaldra::platform
