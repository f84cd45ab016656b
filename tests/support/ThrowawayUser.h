#pragma once
// Runs a program as a user that owns nothing on the machine: a numeric uid
// and gid no account has, no supplementary groups. The tests run as root,
// and root is not refused by file permissions; a player is.

#include <unistd.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace kaldra::test {

inline constexpr int kThrowawayId = 61847;

// Why the throwaway user cannot be used here; "" when it can.
inline std::string ThrowawayUserRefusal() {
    if (::geteuid() != 0) {
        return "switching to another user needs root";
    }
    std::string output;
    if (RunProgram({"setpriv", "--reuid=" + std::to_string(kThrowawayId),
                    "--regid=" + std::to_string(kThrowawayId), "--clear-groups", "true"},
                   &output) != 0) {
        return "setpriv cannot switch to uid " + std::to_string(kThrowawayId);
    }
    return {};
}

// argv run as the throwaway user.
inline std::vector<std::string> AsThrowawayUser(std::vector<std::string> argv) {
    const std::string id = std::to_string(kThrowawayId);
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    return argv;
}

// Hands a folder and everything in it to the throwaway user.
inline bool GiveToThrowawayUser(const std::string& folder) {
    const std::string id = std::to_string(kThrowawayId);
    return RunProgram({"chown", "-R", id + ":" + id, folder}) == 0;
}

}  // namespace kaldra::test
