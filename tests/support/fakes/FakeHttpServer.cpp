/*
 * Runs scripted HTTP connections on loopback so tests can see cut bodies, stalls, gates and
 * resets. The constructor starts AcceptLoop, which gives each accepted socket the next queued
 * script, or an empty one, and its own thread running RunScript. All shared state (scripts,
 * recorded requests, gates, marks, open sockets, the stopping flag) sits under m_mutex, and
 * m_changed wakes any step or WaitMark call that waits on it. The destructor sets the stopping
 * flag, shuts every open socket so blocked steps return, and joins all threads before the listener
 * is closed.
 */
#include "support/fakes/FakeHttpServer.h"

#include <chrono>

#include "support/ServerProcess.h"

namespace kaldra::test {

FakeHttpServer::FakeHttpServer() {
    // A negative descriptor leaves the server unstarted: Running() reports false and no thread
    // exists for the destructor to join.
    m_listenFd = ListenOnLoopback(m_port);
    if (m_listenFd < 0) {
        return;
    }
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so AcceptLoop, which checks the flag under the same lock, cannot
        // start a connection after this point.
        m_stopping = true;
        // Wakes scripts blocked in a send, a read or accept().
        for (int fd : m_openFds) {
            ShutdownSocket(fd);
        }
        if (m_listenFd >= 0) {
            ShutdownSocket(m_listenFd);
        }
    }
    // Called after the lock is released; it wakes WaitGate, Trickle and WaitMark, whose predicates
    // all test m_stopping.
    m_changed.notify_all();
    if (m_acceptThread.joinable()) {
        // The accept thread must end first, because it is the only writer of m_connections, which
        // is walked next.
        m_acceptThread.join();
    }
    for (auto& t : m_connections) {
        t.join();
    }
    if (m_listenFd >= 0) {
        // Closed only after the accept thread has ended, so accept never runs on a closed
        // descriptor.
        CloseSocket(m_listenFd);
    }
}

std::string FakeHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void FakeHttpServer::AddConnection(FakeScript script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

void FakeHttpServer::AddReply(std::string responseText) {
    AddConnection(
        {FakeStep::ReadRequest(), FakeStep::Send(std::move(responseText)), FakeStep::Close()});
}

void FakeHttpServer::OpenGate(const std::string& name) {
    {
        std::lock_guard lock(m_mutex);
        m_gates.insert(name);
    }
    m_changed.notify_all();
}

bool FakeHttpServer::WaitMark(const std::string& name) {
    std::unique_lock lock(m_mutex);
    // Marks are never erased, so a mark passed before this call returns at once; after a stop it
    // is true only if the mark was already set.
    m_changed.wait(lock, [&] { return m_stopping || m_marks.count(name) != 0; });
    return m_marks.count(name) != 0;
}

std::vector<std::string> FakeHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeHttpServer::ConnectionsAccepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::string FakeHttpServer::Response(std::string_view statusLine,
                                     const std::vector<std::string>& headers,
                                     std::string_view body) {
    // Example: ("HTTP/1.1 200 OK", {"Content-Length: 2"}, "hi") gives "HTTP/1.1 200
    // OK\r\nContent-Length: 2\r\n\r\nhi"; no length header is added for the caller.
    std::string text(statusLine);
    text += "\r\n";
    for (const auto& h : headers) {
        text += h;
        text += "\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

void FakeHttpServer::AcceptLoop() {
    for (;;) {
        const int fd = AcceptLoopback(m_listenFd);
        if (fd < 0) {
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            CloseSocket(fd);
            return;
        }
        ++m_accepted;
        FakeScript script;
        // Scripts are used in the order they were queued, one per connection; once they run out,
        // each further connection gets an empty script and is closed at once. It still counts in
        // ConnectionsAccepted.
        if (m_nextScript < m_scripts.size()) {
            script = m_scripts[m_nextScript++];
        }
        m_openFds.insert(fd);
        m_connections.emplace_back(
            [this, fd, s = std::move(script)]() mutable { RunScript(fd, std::move(s)); });
    }
}

void FakeHttpServer::RunScript(int fd, FakeScript script) {
    bool alive = true;
    for (const auto& step : script) {
        if (!alive) {
            break;
        }
        switch (step.kind) {
            case FakeStep::Kind::ReadRequest: {
                std::string request;
                char c = 0;
                // Reads one byte at a time so that no byte after the blank line is consumed; any
                // body stays in the socket for later steps.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    if (ReceiveSome(fd, &c, 1) != 1) {
                        alive = false;
                        break;
                    }
                    request.push_back(c);
                }
                // The text is recorded even when the peer closed before the blank line, so a
                // partial header also appears in Requests().
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                break;
            }
            case FakeStep::Kind::Send: {
                std::size_t sent = 0;
                while (sent < step.data.size()) {
                    const long n = SendSome(fd, step.data.data() + sent, step.data.size() - sent);
                    if (n <= 0) {
                        alive = false;
                        break;
                    }
                    sent += static_cast<std::size_t>(n);
                }
                break;
            }
            case FakeStep::Kind::Trickle: {
                for (const char c : step.data) {
                    {
                        std::unique_lock lock(m_mutex);
                        // The predicate makes the wait end early on a stop. Example: 5 bytes at
                        // pauseMs 100 take at least 500 ms unless the server stops.
                        if (m_changed.wait_for(lock, std::chrono::milliseconds(step.pauseMs),
                                               [&] { return m_stopping; })) {
                            alive = false;
                            break;
                        }
                    }
                    if (SendSome(fd, &c, 1) != 1) {
                        alive = false;
                        break;
                    }
                }
                break;
            }
            case FakeStep::Kind::WaitGate: {
                std::unique_lock lock(m_mutex);
                // Gates are never removed, so once a name is open, every later WaitGate on it
                // passes at once.
                m_changed.wait(lock, [&] { return m_stopping || m_gates.count(step.data) != 0; });
                alive = !m_stopping;
                break;
            }
            case FakeStep::Kind::Mark: {
                {
                    std::lock_guard lock(m_mutex);
                    m_marks.insert(step.data);
                }
                m_changed.notify_all();
                break;
            }
            case FakeStep::Kind::StallUntilPeerCloses: {
                char buffer[256];
                // Reads and drops data until the peer closes or an error occurs; the destructor's
                // shutdown also ends this loop.
                while (ReceiveSome(fd, buffer, sizeof buffer) > 0) {
                }
                alive = false;
                break;
            }
            case FakeStep::Kind::Close:
                alive = false;
                break;
            case FakeStep::Kind::Reset: {
                ResetOnClose(fd);
                alive = false;
                break;
            }
        }
    }
    std::lock_guard lock(m_mutex);
    // Removed from the set before it is closed, under the lock, so the destructor never shuts a
    // descriptor number that is already closed and may have been reused.
    m_openFds.erase(fd);
    CloseSocket(fd);
}

}  // namespace kaldra::test
