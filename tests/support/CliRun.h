#pragma once
// The command-line client run inside the test's process: its status and
// what it printed.

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliMain.h"

namespace kaldra::test {

struct CliRun {
    int rc = 0;
    std::string out;
    std::string err;
};

inline CliRun RunCliInProcess(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.rc = cli::RunCli(std::move(args), out, err, in);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// morvikcj with --program-folder programFolder in front of args.
inline CliRun RunMorvikcj(const std::string& programFolder, std::vector<std::string> args) {
    args.insert(args.begin(), {"--program-folder", programFolder});
    return RunCliInProcess(std::move(args));
}

}  // namespace kaldra::test
