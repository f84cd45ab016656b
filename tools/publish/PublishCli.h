#pragma once
// The publish command line.

#include <iosfwd>
#include <string>
#include <vector>

namespace kaldra::publish {

int RunPublishCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kaldra::publish
