#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "config/ClientFolders.h"

namespace kaldra::cli {

// The client's folders for a command line: its --program-folder DIR (taken
// out of args; the portable layout there), else the rule for this program.
// Writes nothing.
ClientFolders TakeClientFolders(std::vector<std::string>& args);

// Runs one command line (without the program name); returns the exit status.
int RunCli(std::vector<std::string> args, std::ostream& out, std::ostream& err, std::istream& in);
// The same with the folders already chosen.
int RunCli(const ClientFolders& folders, std::vector<std::string> args, std::ostream& out,
           std::ostream& err, std::istream& in);

}  // namespace kaldra::cli
