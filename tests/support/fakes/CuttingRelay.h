#pragma once
// A relay on 127.0.0.1 in front of a real server that passes on only the
// answer's header, then closes, for the requests a rule picks: a server that
// breaks off after its header, while everything else comes from the real
// server unchanged. One request per connection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kaldra::test {

class CuttingRelay {
public:
    explicit CuttingRelay(std::uint16_t upstreamPort);
    ~CuttingRelay();
    CuttingRelay(const CuttingRelay&) = delete;
    CuttingRelay& operator=(const CuttingRelay&) = delete;

    bool Running() const { return m_listenFd >= 0; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(std::string_view path) const;
    // Which request paths get only a header; an empty rule cuts nothing.
    using CutRule = std::function<bool(const std::string& path)>;
    void SetCutting(CutRule rule);
    // Answers cut after their header so far.
    int CutCount() const { return m_cut.load(); }

private:
    void AcceptLoop();
    void Serve(int client);

    std::uint16_t m_upstreamPort;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_cut{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    CutRule m_rule;
    std::vector<std::thread> m_connections;
};

}  // namespace kaldra::test
