#include "support/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/FileSystem.h"

extern char** environ;

namespace kaldra::test {

TempDir::TempDir() {
    auto path = platform::MakeTempFolder("kaldra-test-");
    if (!path) {
        throw std::runtime_error("cannot create a temp folder");
    }
    m_path = *path + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only entries must not keep the folder alive.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::operator/(std::string_view name) const {
    return platform::JoinPath(m_path, name);
}

std::string TempDir::WriteFile(std::string_view relative, std::string_view content) const {
    const std::string path = *this / relative;
    platform::CreateFolders(platform::ParentFolderOf(path));
    if (!platform::WriteFileAtomically(path, content)) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::string TempDir::ReadFile(std::string_view relative) const {
    return platform::ReadWholeFile(*this / relative).value_or(std::string());
}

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
