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

// A process as started: its id and its start time, so that an id the system
// gave again to another program is not taken for it.
struct ProcessIdentity {
    int pid = 0;
    std::uint64_t startTicks = 0;
};

// The identity of a running process; nullopt when there is none by that id
// (or it has ended and waits to be reaped).
std::optional<ProcessIdentity> IdentifyProcess(int pid);

// StartDetached that also says which process it started; nullopt when it
// could not be started, a process without identity when it ended at once.
std::optional<ProcessIdentity> StartDetachedProcess(const std::vector<std::string>& argv,
                                                    const std::string& workingFolder = {});

// Looks a program up in PATH; nullopt when it is not there.
std::optional<std::string> FindInPath(const std::string& program);

}  // namespace kaldra::platform
