/*
 * Listens on loopback and gives each accepted connection its own thread. That thread reads the
 * client's request header and forwards it upstream with Connection: close. It then either streams
 * the whole answer back or, when the rule picks the request path, sends only the answer's header
 * and stops. The accept loop polls so that the destructor can stop it through m_stopping.
 * Connection threads are kept in m_connections and joined on destruction.
 */
#include "support/fakes/CuttingRelay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/ServerProcess.h"

namespace kaldra::test {
namespace {

// Reads until the blank line that ends a header; what came with it stays in
// `text`. False when the peer closed first.
bool ReadHeader(int fd, std::string& text) {
    char buffer[4096];
    // Any body bytes that arrive in the same recv stay in text, and the caller treats them as part
    // of what it forwards.
    while (text.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The upstream is asked to close after its answer, so the relay can pass
// the rest of it on until the close.
std::string WithConnectionClose(std::string request) {
    if (request.find("\r\nConnection: close\r\n") == std::string::npos) {
        // The header goes after the last header line's CRLF and before the blank line: "Host:
        // x\r\n\r\n" becomes "Host: x\r\nConnection: close\r\n\r\n". The blank line is assumed
        // present, as ReadHeader guarantees.
        request.insert(request.find("\r\n\r\n") + 2, "Connection: close\r\n");
    }
    return request;
}

std::string RequestPath(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t start = line.find(' ');
    const std::size_t end = line.rfind(' ');
    // The path is the text between the request line's first and last space, so "GET /a/b HTTP/1.1"
    // gives "/a/b". A line with fewer than two spaces gives an empty path.
    return start == std::string::npos || end <= start ? std::string()
                                                      : line.substr(start + 1, end - start - 1);
}

}  // namespace

CuttingRelay::CuttingRelay(std::uint16_t upstreamPort) : m_upstreamPort(upstreamPort) {
    // ListenOnLoopback fills m_port. On failure no thread starts and Running() is false.
    m_listenFd = ListenOnLoopback(m_port);
    if (m_listenFd >= 0) {
        m_acceptThread = std::thread([this] { AcceptLoop(); });
    }
}

CuttingRelay::~CuttingRelay() {
    m_stopping = true;
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    // The accept thread is joined first, so no thread is added to m_connections while this loop
    // runs.
    for (auto& t : m_connections) {
        t.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
    }
}

void CuttingRelay::SetCutting(CutRule rule) {
    std::lock_guard lock(m_mutex);
    m_rule = std::move(rule);
}

std::string CuttingRelay::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void CuttingRelay::AcceptLoop() {
    while (!m_stopping) {
        pollfd pfd{m_listenFd, POLLIN, 0};
        // Wakes now and then to see whether the relay is going away.
        if (::poll(&pfd, 1, 100) <= 0) {
            continue;
        }
        const int client = ::accept(m_listenFd, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        // Held while appending, since m_connections is shared with the destructor.
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

void CuttingRelay::Serve(int client) {
    std::string request;
    if (!ReadHeader(client, request)) {
        return;
    }
    const int upstream = ConnectLoopback(m_upstreamPort);
    if (upstream < 0) {
        return;
    }
    std::string answer;
    bool cut = false;
    {
        std::lock_guard lock(m_mutex);
        // The rule is read under the mutex because SetCutting may replace it from the test thread.
        // It is decided before upstream is contacted.
        cut = m_rule && m_rule(RequestPath(request));
    }
    if (SendAll(upstream, WithConnectionClose(request)) && ReadHeader(upstream, answer)) {
        if (cut) {
            // The count rises as soon as the upstream header has arrived, before the client is
            // sent anything.
            ++m_cut;
            // Only the header up to and including the blank line is sent. Any body bytes read
            // along with it are dropped, and the accept-loop lambda then closes the client.
            SendAll(client, std::string_view(answer).substr(0, answer.find("\r\n\r\n") + 4));
        } else if (SendAll(client, answer)) {
            char buffer[16384];
            // Copies until upstream closes, which Connection: close makes it do after its answer.
            for (ssize_t n; (n = ::recv(upstream, buffer, sizeof buffer, 0)) > 0;) {
                if (!SendAll(client, std::string_view(buffer, static_cast<std::size_t>(n)))) {
                    break;
                }
            }
        }
    }
    ::close(upstream);
}

}  // namespace kaldra::test
