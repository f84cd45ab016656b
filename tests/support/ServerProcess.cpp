#include "support/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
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

std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    }
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate =
            (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        dirs.remove_prefix(colon + 1);
    }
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

std::string HostPath(const std::string& path) {
    return path;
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
    if (argv.empty()) {
        return false;
    }
    // Everything the child needs is made before fork: after it, a threaded
    // parent's child may only make async-signal-safe calls.
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) {
        return false;
    }
    std::vector<char*> cargv;
    for (const auto& a : argv) {
        cargv.push_back(const_cast<char*>(a.c_str()));
    }
    cargv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // The server ends with the test process even when that aborts and
        // runs no destructor. SIGTERM, not SIGKILL: nginx's master then ends
        // its workers. The signal follows the thread that forked, so servers
        // are started from the test's own thread. If the parent died before
        // the request took effect, nobody would send it.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
            ::dup2(out, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        ::execve(program.c_str(), cargv.data(), environ);
        ::_exit(127);
    }
    // Also from this side, so that a kill of the group right after Start
    // cannot miss a child that has not run yet.
    ::setpgid(pid, pid);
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
