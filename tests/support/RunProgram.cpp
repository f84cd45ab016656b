/*
 * Runs a program found through PATH with the given arguments and the current environment, waits
 * for it, and returns its exit code. When a signal ended it, the result is 128 plus the signal
 * number, and when the pipe or the spawn failed it is -1. When output is given, the child's
 * standard output is collected there.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

extern char** environ;

namespace kaldra::test {

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    std::vector<char*> cargv;
    for (const auto& a : argv) {
        cargv.push_back(const_cast<char*>(a.c_str()));
    }
    cargv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output != nullptr) {
        if (::pipe(pipeFds) != 0) {
            return -1;
        }
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output != nullptr) {
        ::close(pipeFds[1]);
        if (rc == 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
                output->append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(pipeFds[0]);
    }
    if (rc != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace kaldra::test
