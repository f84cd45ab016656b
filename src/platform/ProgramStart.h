#pragma once
// Starting a program file the way the shell's "open" did, without a shell:
// an argument vector, a Windows program through wine when wine is
// installed, any other file directly (it must be executable).

#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace kaldra::platform {

enum class ProgramStartResult {
    Started,
    NoWine,    // a Windows program, and wine is not installed
    NotFound,  // no such file
    Failed,    // the system refused to start it
};

// True when the file begins like a Windows executable ("MZ").
bool IsWindowsProgram(const std::string& path);

struct ProgramStartReport {
    ProgramStartResult result = ProgramStartResult::Failed;
    // The process started (wine's, for a Windows program), when it did.
    std::optional<ProcessIdentity> process;
};

// Starts the file with the given arguments and does not wait for it.
ProgramStartReport StartProgram(const std::string& path, const std::vector<std::string>& args = {},
                                const std::string& workingFolder = {});
// The same, when only the result counts.
ProgramStartResult StartProgramFile(const std::string& path,
                                    const std::vector<std::string>& args = {},
                                    const std::string& workingFolder = {});

// Gives the owner (and whoever may read it) the right to run the file.
bool MarkExecutable(const std::string& path);

}  // namespace kaldra::platform
