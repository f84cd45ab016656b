#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace kaldra::cli {

// Runs one command line (without the program name); returns the exit status.
int RunCli(std::vector<std::string> args, std::ostream& out, std::ostream& err, std::istream& in);

}  // namespace kaldra::cli
