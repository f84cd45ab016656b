#pragma once
// Helpers for tests that run real servers (nginx, proxies) on loopback: a free
// port, a child process in its own process group, and a readiness wait.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kaldra::test {

// A port on 127.0.0.1 that nothing listens on right now. Another process may
// take it before we bind it, so starters retry with a fresh port.
std::uint16_t FreeLoopbackPort();

// A listening socket on 127.0.0.1 with a port the kernel chose; -1 on failure.
int ListenOnLoopback(std::uint16_t& port);

// A socket connected to 127.0.0.1:port, or -1.
int ConnectLoopback(std::uint16_t port);

// True when something accepts connections on 127.0.0.1:port.
bool PortAccepts(std::uint16_t port);

// The executable a program name stands for: a name with a slash as it is,
// else the first match in PATH; "" when there is none.
std::string FindProgram(const std::string& name);

// A child started with an argument vector (never a shell) in a process group of
// its own, so that killing it also ends the workers it forked. Output goes to
// logPath. Stopped (SIGTERM, then SIGKILL) in the destructor, and sent SIGTERM
// by the kernel when the test process dies without stopping it (an abort, a
// failed assertion in a death-test child): no run leaves a server behind.
// Servers must therefore stay in the foreground (nginx "daemon off").
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Start(const std::vector<std::string>& argv, const std::string& logPath);
    // True while the child has not exited.
    bool Alive();
    // Waits until 127.0.0.1:port accepts connections while the child lives.
    // False when the child exited first (or after a generous hang guard).
    bool WaitUntilListening(std::uint16_t port);
    // Ends the whole group at once with SIGKILL, as a crash would.
    void Kill();
    // SIGTERM to the group, then SIGKILL if it does not end.
    void Stop();
    pid_t Pid() const { return m_pid; }

private:
    void Reap(bool wait);
    pid_t m_pid = -1;
};

// A path as the servers' own system names it, for their command lines and
// configs: the path itself on POSIX; in the Windows test programs under Wine,
// where the servers are the host's Linux programs, the Unix path of a
// Windows one.
std::string HostPath(const std::string& path);

// Sends a bare GET to 127.0.0.1:port and returns everything the server sent
// back ("" when it could not connect).
std::string RawHttpGet(std::uint16_t port, const std::string& path);

}  // namespace kaldra::test
