#pragma once
// Starting other programs: always an argument vector, never a shell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kaldra::platform {

struct ProcessOutput {
    bool started = false;   // false: the program could not be started
    bool timedOut = false;  // killed at the deadline
    int exitCode = -1;      // exit status, or 128 + signal
    std::string output;     // standard output (and error, when merged)
};

// Runs argv[0] (looked up in PATH when it has no '/'), waits at most
// timeoutMs, captures standard output. The child gets no standard input.
ProcessOutput RunAndCapture(const std::vector<std::string>& argv, std::uint32_t timeoutMs,
                            bool mergeStderr = false);

// Starts a program and does not wait for it; the working folder is set when
// given. False when it could not be started.
bool StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder = {});

// Looks a program up in PATH; nullopt when it is not there.
std::optional<std::string> FindInPath(const std::string& program);

}  // namespace kaldra::platform
