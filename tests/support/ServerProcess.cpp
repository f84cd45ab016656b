#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace kaldra::test {
namespace {

int LoopbackSocket(std::uint16_t port, bool connectIt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connectIt ? ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)
                             : ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int ListenOnLoopback(std::uint16_t& port) {
    const int fd = LoopbackSocket(0, false);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

int ConnectLoopback(std::uint16_t port) {
    return LoopbackSocket(port, true);
}

std::uint16_t FreeLoopbackPort() {
    const int fd = LoopbackSocket(0, false);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool PortAccepts(std::uint16_t port) {
    const int fd = LoopbackSocket(port, true);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::string RawHttpGet(std::uint16_t port, const std::string& path) {
    const int fd = LoopbackSocket(port, true);
    if (fd < 0) {
        return {};
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& logPath) {
    Stop();
    std::vector<char*> cargv;
    for (const auto& a : argv) {
        cargv.push_back(const_cast<char*>(a.c_str()));
    }
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        return false;
    }
    m_pid = pid;
    return true;
}

void ServerProcess::Reap(bool wait) {
    if (m_pid <= 0) {
        return;
    }
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, wait ? 0 : WNOHANG);
    if (r == m_pid || (r < 0 && errno == ECHILD)) {
        // The group may still hold forked workers: end them too.
        ::kill(-m_pid, SIGKILL);
        m_pid = -1;
    }
}

bool ServerProcess::Alive() {
    Reap(false);
    return m_pid > 0;
}

bool ServerProcess::WaitUntilListening(std::uint16_t port) {
    // Not a timing assertion: the guard only keeps a broken server from
    // hanging the test run.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        if (!Alive()) {
            return false;
        }
        if (PortAccepts(port)) {
            return Alive();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ServerProcess::Kill() {
    if (m_pid > 0) {
        ::kill(-m_pid, SIGKILL);
        Reap(true);
    }
}

void ServerProcess::Stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(-m_pid, SIGTERM);
    for (int i = 0; i < 500 && Alive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
}

}  // namespace kaldra::test
