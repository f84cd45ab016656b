#include "platform/GameProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

namespace kaldra::platform {
namespace {

std::optional<std::string> ReadLink(const std::string& path) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    std::string target(buffer.data(), static_cast<std::size_t>(n));
    // The kernel marks a program file replaced or removed since it started.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() &&
        target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        target.resize(target.size() - kDeleted.size());
    }
    return target;
}

// A process can end while its entry is read: the read then fails (ESRCH)
// and the entry counts as gone. A stream would throw out of its iterator
// there and end the scan, and the client with it.
std::optional<std::string> ReadWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::optional<std::string> RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string out(resolved);
    std::free(resolved);
    return out;
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") {
        return !path.empty() && path.front() == '/';
    }
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// The fields after the command name of /proc/<pid>/stat: the name is in
// brackets and may itself hold spaces and brackets.
std::optional<std::vector<std::string>> StatFields(const std::string& table, int pid) {
    const auto text = ReadWhole(table + "/" + std::to_string(pid) + "/stat");
    if (!text) {
        return std::nullopt;
    }
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream rest(text->substr(close + 1));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest),
                                    std::istream_iterator<std::string>()};
    // state, ppid, ..., starttime is the 20th after the name.
    if (fields.size() < 20) {
        return std::nullopt;
    }
    return fields;
}

std::optional<ProcessIdentity> Identify(const std::string& table, int pid) {
    const auto fields = StatFields(table, pid);
    if (!fields || (*fields)[0] == "Z" || (*fields)[0] == "X") {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull((*fields)[19].c_str(), &end, 10);
    return ProcessIdentity{pid, static_cast<std::uint64_t>(ticks)};
}

// This process and the ones it descends from.
std::set<int> OwnLine(const std::string& table) {
    std::set<int> line;
    int pid = static_cast<int>(::getpid());
    while (pid > 1 && line.insert(pid).second) {
        const auto fields = StatFields(table, pid);
        if (!fields) {
            break;
        }
        pid = std::atoi((*fields)[1].c_str());
    }
    return line;
}

// A command-line word as a path on this machine: absolute paths as they
// are, and wine's "Z:\..." (the drive wine maps to the root).
std::optional<std::string> WordAsPath(const std::string& word) {
    if (!word.empty() && word.front() == '/') {
        return word;
    }
    if (word.size() > 3 && (word[0] == 'Z' || word[0] == 'z') && word[1] == ':' &&
        (word[2] == '\\' || word[2] == '/')) {
        std::string path = word.substr(2);
        for (char& c : path) {
            if (c == '\\') {
                c = '/';
            }
        }
        return path;
    }
    return std::nullopt;
}

bool EndsWithExe(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tail == ".exe";
}

// A word naming a program file in the folder: a file there that may run or
// is a Windows program. Data files (an editor on a plugin's script) do not
// count.
std::optional<std::string> ProgramNamedIn(const std::string& word, const std::string& folder) {
    const auto path = WordAsPath(word);
    if (!path) {
        return std::nullopt;
    }
    const auto real = RealPath(*path);
    if (!real || !IsInside(*real, folder)) {
        return std::nullopt;
    }
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0 && !EndsWithExe(*real)) {
        return std::nullopt;
    }
    return real;
}

std::optional<GameProcess> Examine(const std::string& entry, int pid, const std::string& folder) {
    if (const auto exe = ReadLink(entry + "/exe"); exe && IsInside(*exe, folder)) {
        return GameProcess{pid, GameProcessSign::Executable, *exe};
    }
    if (const auto cmdline = ReadWhole(entry + "/cmdline")) {
        std::size_t start = 0;
        while (start < cmdline->size()) {
            std::size_t end = cmdline->find('\0', start);
            if (end == std::string::npos) {
                end = cmdline->size();
            }
            if (const auto program = ProgramNamedIn(cmdline->substr(start, end - start), folder)) {
                return GameProcess{pid, GameProcessSign::CommandLine, *program};
            }
            start = end + 1;
        }
    }
    if (const auto cwd = ReadLink(entry + "/cwd"); cwd && IsInside(*cwd, folder)) {
        return GameProcess{pid, GameProcessSign::WorkingFolder, *cwd};
    }
    return std::nullopt;
}

std::optional<int> PidOfEntry(const char* name) {
    if (*name == '\0') {
        return std::nullopt;
    }
    int pid = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) || pid > INT_MAX / 10 - 1) {
            return std::nullopt;
        }
        pid = pid * 10 + (*p - '0');
    }
    return pid;
}

}  // namespace

std::optional<ProcessIdentity> IdentifyProcess(int pid) {
    return Identify("/proc", pid);
}

std::optional<GameProcess> FindGameProcess(const std::string& gameFolder,
                                           const std::optional<ProcessIdentity>& launcher,
                                           const std::string& processTable) {
    if (launcher) {
        const auto now = Identify(processTable, launcher->pid);
        if (now && now->startTicks == launcher->startTicks) {
            return GameProcess{launcher->pid, GameProcessSign::FollowedLauncher, {}};
        }
    }
    if (gameFolder.empty()) {
        return std::nullopt;
    }
    const auto folder = RealPath(gameFolder);
    if (!folder) {
        return std::nullopt;
    }
    DIR* dir = ::opendir(processTable.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    const std::set<int> ownLine = OwnLine(processTable);
    std::optional<GameProcess> found;
    // Entries of processes that end meanwhile vanish, or their links stop
    // resolving: each read that fails passes the process over.
    while (const dirent* item = ::readdir(dir)) {
        const auto pid = PidOfEntry(item->d_name);
        if (!pid || ownLine.count(*pid) != 0) {
            continue;
        }
        found = Examine(processTable + "/" + item->d_name, *pid, *folder);
        if (found) {
            break;
        }
    }
    ::closedir(dir);
    return found;
}

}  // namespace kaldra::platform
