#pragma once
// What every command of the command-line client gets.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kaldra::cli {

using Args = std::vector<std::string>;

struct CliContext {
    // Stands for ProgramFolder: ends with the separator.
    std::string programFolder;
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    // Progress is drawn as a bar (a terminal); otherwise one line per
    // finished file, as a log wants it.
    bool progressBar = false;
};

// Takes "--name VALUE" (or "--name=VALUE") out of args; nullopt when it was
// not there.
std::optional<std::string> TakeOption(Args& args, const std::string& name);
// Takes a bare "--name" flag out of args.
bool TakeFlag(Args& args, const std::string& name);
// Takes "--game-folder FOLDER" out of args (trailing separators dropped);
// without it, the game folder the settings name.
std::string TakeGameFolder(const CliContext& ctx, Args& args);

}  // namespace kaldra::cli
