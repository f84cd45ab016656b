#pragma once
// The refserver command line: "serve" and "add-account".

#include <iosfwd>
#include <string>
#include <vector>

namespace kaldra::refserver {

int RunRefServerCli(std::vector<std::string> args, std::ostream& out, std::ostream& err,
                    std::istream& in);

}  // namespace kaldra::refserver
