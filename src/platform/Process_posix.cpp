/*
 * Starts programs on POSIX systems through posix_spawnp in one of two ways. The first waits for
 * the program and captures its output from a pipe under a time limit. The second starts it
 * detached through an intermediate forked process, so nothing is left for this process to reap.
 * Both build a null-terminated argument array from the caller's strings and give the child
 * /dev/null as standard input. FindInPath looks up a bare name along PATH as a shell would, and
 * the detached start reports the new process through IdentifyProcess when it can.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Clock.h"

// The child receives this process's environment through it, passed explicitly to posix_spawnp.
extern char** environ;

namespace kaldra::platform {
namespace {

// The pointers borrow the caller's strings, so argv must outlive every use of the result; the
// trailing nullptr ends the array as exec requires.
std::vector<char*> MakeArgv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    out.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        out.push_back(const_cast<char*>(a.c_str()));
    }
    out.push_back(nullptr);
    return out;
}

int DecodeStatus(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        // Shell convention: a child killed by SIGKILL (9) decodes as 137.
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

ProcessOutput RunAndCapture(const std::vector<std::string>& argv, std::uint32_t timeoutMs,
                            bool mergeStderr) {
    ProcessOutput result;
    if (argv.empty()) {
        return result;
    }
    int fds[2];
    // O_CLOEXEC keeps both ends out of any program exec'd later; the dup2 actions below give the
    // child plain copies without the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (mergeStderr) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    }
    auto cargv = MakeArgv(argv);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    // The parent's write end is closed right after the spawn, so read returns 0 once the child and
    // whatever inherited its stdout have closed theirs.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return result;
    }
    result.started = true;
    const std::uint64_t deadline = MonotonicMilliseconds() + timeoutMs;
    char buffer[4096];
    for (;;) {
        const std::uint64_t now = MonotonicMilliseconds();
        if (now >= deadline) {
            // SIGKILL cannot be caught; the waitpid below reaps the killed child, so exitCode then
            // reads 137.
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        // Waits at most the time left, so the deadline is rechecked on every pass; a poll that
        // times out with nothing ready loops back to that check.
        const int ready = ::poll(&pfd, 1, static_cast<int>(deadline - now));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // 0 is end of file: every holder of the write end has closed it.
        if (n <= 0) {
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Retried on EINTR so that a signal cannot leave the started child unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = DecodeStatus(status);
    return result;
}

std::optional<ProcessIdentity> StartDetachedProcess(const std::vector<std::string>& argv,
                                                    const std::string& workingFolder) {
    if (argv.empty()) {
        return std::nullopt;
    }
    // A double fork leaves no zombie behind and no child for us to reap.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // The middle process starts its own session, spawns the real program, reports its pid over the
    // pipe and exits at once, so the program is no child of ours.
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (middle == 0) {
        ::close(fds[0]);
        ::setsid();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!workingFolder.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
        }
        auto cargv = MakeArgv(argv);
        pid_t pid = 0;
        const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
        const pid_t started = rc == 0 ? pid : -1;
        // -1 tells the parent the spawn failed; the result of write is not checked.
        [[maybe_unused]] auto n = ::write(fds[1], &started, sizeof started);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t started = -1;
    // Blocks until the middle process writes or exits; O_CLOEXEC closes the program's copy of the
    // write end at its exec, so it cannot keep this read waiting.
    const ssize_t n = ::read(fds[0], &started, sizeof started);
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // A short read means the middle process ended before writing.
    if (n != static_cast<ssize_t>(sizeof started) || started <= 0) {
        return std::nullopt;
    }
    if (auto identity = IdentifyProcess(static_cast<int>(started))) {
        return identity;
    }
    // When IdentifyProcess gives nothing, the pid is still returned, with 0 as the second field.
    return ProcessIdentity{static_cast<int>(started), 0};
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder) {
    return StartDetachedProcess(argv, workingFolder).has_value();
}

std::optional<std::string> FindInPath(const std::string& program) {
    // A name holding a slash is not searched; it only has to be executable.
    if (program.find('/') != std::string::npos) {
        return ::access(program.c_str(), X_OK) == 0 ? std::optional<std::string>(program)
                                                    : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    // With PATH unset, a fixed list of the usual folders is searched.
    std::string paths = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= paths.size()) {
        const auto end = paths.find(':', start);
        std::string dir =
            paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty components, as in "a::b" or after a trailing ':', are skipped rather than taken as
        // the current folder.
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            struct stat st {};
            // Only regular files count, so an executable folder of the same name is passed over.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace kaldra::platform
