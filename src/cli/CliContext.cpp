/*
 * Takes options out of a command's argument list in place, so each command can treat whatever is
 * left as its positional arguments or as a usage error.
 */
#include "cli/CliContext.h"

#include <algorithm>

#include "config/GameFolder.h"
#include "platform/FileSystem.h"

namespace kaldra::cli {

std::optional<std::string> TakeOption(Args& args, const std::string& name) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        // A "--name" with no value after it is not taken, so it stays in args as a leftover.
        if (*it == name && it + 1 != args.end()) {
            std::string value = *(it + 1);
            args.erase(it, it + 2);
            return value;
        }
        // The prefix form: "--key=abc" gives "abc", and "--key=" gives a present but empty value.
        if (it->rfind(name + "=", 0) == 0) {
            std::string value = it->substr(name.size() + 1);
            args.erase(it);
            return value;
        }
    }
    return std::nullopt;
}

bool TakeFlag(Args& args, const std::string& name) {
    // Only the first occurrence is removed; a repeated flag leaves one copy in args.
    const auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) {
        return false;
    }
    args.erase(it);
    return true;
}

std::string TakeGameFolder(const CliContext& ctx, Args& args) {
    if (auto given = TakeOption(args, "--game-folder")) {
        std::string folder = std::move(*given);
        // Only a given folder is trimmed, keeping a one-character root; the folder from the
        // settings is returned as read.
        while (folder.size() > 1 && folder.back() == platform::kPathSeparator) {
            folder.pop_back();
        }
        return folder;
    }
    return GameFolderFromSettings(ctx.programFolder);
}

}  // namespace kaldra::cli
