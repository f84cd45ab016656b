#pragma once
// Real proxies on a free 127.0.0.1 port, each with its config and log in a
// private temp folder: tinyproxy (HTTP), microsocks (SOCKS5) and dante
// (SOCKS4 and SOCKS5). Stopped in the destructor.

#include <cstdint>
#include <string>

#include "support/ServerProcess.h"

namespace kaldra::test {

enum class ProxyKind {
    TinyProxy,   // HTTP proxy; user/password turn on Basic proxy authentication
    MicroSocks,  // SOCKS5; user/password turn on the user/password method
    Dante,       // SOCKS4 and SOCKS5 without authentication
};

class ProxyServer {
public:
    explicit ProxyServer(ProxyKind kind, std::string user = {}, std::string password = {});
    ~ProxyServer();
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    bool Running() const { return m_running; }
    std::uint16_t Port() const { return m_port; }
    // The server's process group: the server and every worker it forked.
    pid_t ProcessGroup() const { return m_process.Pid(); }
    // The proxy's own log and output, for failure messages.
    std::string Log() const;

private:
    bool StartOnce();

    ProxyKind m_kind;
    std::string m_user;
    std::string m_password;
    std::string m_dir;
    std::uint16_t m_port = 0;
    bool m_running = false;
    ServerProcess m_process;
};

}  // namespace kaldra::test
