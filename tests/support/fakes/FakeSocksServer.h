#pragma once
// A scripted SOCKS 4/4a/5 server on a free 127.0.0.1 port for what the real
// proxies here do not offer (4a, chosen methods, odd replies). It records each
// request and then relays the connection, always to 127.0.0.1 and the
// requested port, whatever address was asked for.

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kaldra::test {

struct SocksOptions {
    // SOCKS5: the method to choose; -1 picks 2 when offered and a user is
    // set, else 0.
    int method = -1;
    // SOCKS5 user/password expected by method 2.
    std::string user;
    std::string password;
    // SOCKS4 reply code (90 granted).
    int socks4Reply = 90;
    // SOCKS5 reply code (0 succeeded) and the bound address type it carries
    // (1 IPv4, 3 name, 4 IPv6).
    int socks5Reply = 0;
    int boundAddressType = 1;
};

struct SocksRequest {
    int version = 0;
    int command = 0;
    std::uint16_t port = 0;
    int addressType = 0;       // SOCKS5: 1, 3 or 4; SOCKS4: 1, 4a: 3
    std::string address;       // dotted IPv4 or the host name
    std::string userId;        // SOCKS4
    std::vector<int> methods;  // SOCKS5 offer
    std::string user;          // SOCKS5 method 2
    std::string password;
};

class FakeSocksServer {
public:
    explicit FakeSocksServer(SocksOptions options = {});
    ~FakeSocksServer();
    FakeSocksServer(const FakeSocksServer&) = delete;
    FakeSocksServer& operator=(const FakeSocksServer&) = delete;

    bool Running() const { return m_listenFd >= 0; }
    std::uint16_t Port() const { return m_port; }
    std::vector<SocksRequest> Requests() const;

private:
    void AcceptLoop();
    void Serve(int fd);

    SocksOptions m_options;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    bool m_stopping = false;
    std::vector<SocksRequest> m_requests;
    std::set<int> m_openFds;
    std::vector<std::thread> m_connections;
};

}  // namespace kaldra::test
