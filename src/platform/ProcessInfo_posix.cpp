/*
 * Answers facts about the running process on POSIX systems through /proc, the environment, stat
 * and the effective user id. The executable path is read from the /proc/self/exe link, and its
 * folder is derived from that path. A folder is judged to fold case by looking it up again under
 * its own leaf name with every letter's case swapped.
 */
#include "platform/ProcessInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/FileSystem.h"

namespace kaldra::platform {

std::string ExecutablePath() {
    char buffer[PATH_MAX + 1];
    // readlink writes no terminator, so the string is built from the count n. An error (-1) or an
    // empty result gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ExecutableFolder() {
    return ParentFolderOf(ExecutablePath());
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool RunningAsSuperuser() {
    return ::geteuid() == 0;
}

std::string OwnProgramFileName() {
    return "MorvikCj";
}

bool FolderIgnoresCase(const std::string& folder) {
    // Look at a name we know exists in another case; two names that reach the
    // same inode mean the file system folds case.
    struct stat a {};
    if (::stat(folder.c_str(), &a) != 0) {
        return false;
    }
    std::string probe = JoinPath(folder, ".");
    std::string trimmed = folder;
    // Trailing separators go first so LeafNameOf sees the last name; a lone "/" is kept.
    while (trimmed.size() > 1 && trimmed.back() == kPathSeparator) {
        trimmed.pop_back();
    }
    const std::string leaf = LeafNameOf(trimmed);
    std::string flipped = leaf;
    bool changed = false;
    // Each letter swaps case, so "Games" becomes "gAMES".
    for (char& c : flipped) {
        const auto uc = static_cast<unsigned char>(c);
        if (std::islower(uc)) {
            c = static_cast<char>(std::toupper(uc));
            changed = true;
        } else if (std::isupper(uc)) {
            c = static_cast<char>(std::tolower(uc));
            changed = true;
        }
    }
    // A leaf with no letters, such as "2024" or the root, cannot be tested and reads as
    // case-sensitive.
    if (!changed) {
        return false;
    }
    struct stat b {};
    const std::string other = ParentFolderOf(trimmed) + flipped;
    // The same inode on the same device means both spellings reach one folder.
    return ::stat(other.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

}  // namespace kaldra::platform
