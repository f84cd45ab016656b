/*
 * Serves each accepted socket of the reference HTTP server with its own request loop, and bounds
 * how long and how large a request's headers may be. process_and_close_socket registers the socket
 * with the connection watch, then loops over keep-alive requests, moving the watch entry from Idle
 * to Headers. HeadersRead later moves the entry to Working. A thread-local context links the
 * socket's stream to the handlers on the same thread, so HeadersRead and CloseAfterThisAnswer act
 * only on the current connection. The socket is shut down and closed only after its watch entry is
 * gone.
 */
#include "refserver/BoundedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kaldra::refserver {
namespace {

using Clock = std::chrono::steady_clock;

// What the handlers of one connection's thread may change about it.
struct ConnectionContext {
    ConnectionWatch::Entry* entry = nullptr;
    bool inHeaders = false;
    Clock::time_point headerDeadline;
    std::size_t headerBytes = 0;
    bool closeAfterAnswer = false;
};

// Set only while process_and_close_socket serves a socket on this thread; elsewhere it is null,
// and the two hooks then do nothing.
thread_local ConnectionContext* tlsConnection = nullptr;

int Milliseconds(time_t sec, time_t usec) {
    // Example: 5 s and 250000 us give 5250 ms; anything past 24 hours is cut to 86400000 ms, so
    // the int cannot overflow.
    return static_cast<int>(
        std::min<long long>(static_cast<long long>(sec) * 1000 + usec / 1000, 24LL * 3600 * 1000));
}

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    // An unknown address family leaves the text empty and the port unchanged.
    ip = text;
}

// A socket read through a buffer, with the read and write timeouts of the
// library and, while a request's headers come in, their deadline and size.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int fd, int readTimeoutMs, int writeTimeoutMs, ConnectionContext& context,
                     const ConnectionLimits& limits)
        : m_fd(fd),
          m_readTimeoutMs(readTimeoutMs),
          m_writeTimeoutMs(writeTimeoutMs),
          m_context(context),
          m_limits(limits) {}

    bool is_readable() const override {
        const int wait = ReadWaitMs();
        // Buffered bytes count as readable without polling; once the header deadline has passed,
        // nothing else does.
        return m_begin < m_end || (wait >= 0 && Wait(POLLIN, wait));
    }
    bool is_writable() const override { return Wait(POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_begin == m_end) {
            const int wait = ReadWaitMs();
            if (wait < 0 || !Wait(POLLIN, wait)) {
                return -1;
            }
            ssize_t n = 0;
            do {
                n = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
            } while (n < 0 && errno == EINTR);
            // Zero (the peer closed) or a recv error is passed up as it is, and the buffer stays
            // empty.
            if (n <= 0) {
                return n;
            }
            m_begin = 0;
            m_end = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, m_end - m_begin);
        // Bytes are counted as they are handed out, not as they are received, so the limit covers
        // only what the parser takes before HeadersRead ends the phase.
        if (m_context.inHeaders) {
            m_context.headerBytes += n;
            if (m_context.headerBytes > m_limits.maxHeaderBytes) {
                return -1;
            }
        }
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t n = 0;
        do {
            // MSG_NOSIGNAL stops a peer that has gone away from raising SIGPIPE; the failure comes
            // back as -1 instead.
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            AddressOf(address, ip, port);
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            AddressOf(address, ip, port);
        }
    }
    socket_t socket() const override { return m_fd; }

    // Waits for the first byte of the next request; false when none came.
    bool WaitForRequest(int ms) const { return m_begin < m_end || Wait(POLLIN, ms); }

private:
    // How long a read may wait now; -1 once the header deadline has passed.
    int ReadWaitMs() const {
        if (!m_context.inHeaders) {
            return m_readTimeoutMs;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              m_context.headerDeadline - Clock::now())
                              .count();
        // Example: 300 ms left and a 5000 ms read timeout give 300; at or past the deadline, -1
        // makes reads fail at once.
        return left <= 0 ? -1 : static_cast<int>(std::min<long long>(left, m_readTimeoutMs));
    }

    bool Wait(short events, int ms) const {
        pollfd pfd{m_fd, events, 0};
        int rc = 0;
        do {
            rc = ::poll(&pfd, 1, ms);
        } while (rc < 0 && errno == EINTR);
        // A timeout and any poll error other than EINTR both come out as false.
        return rc > 0;
    }

    int m_fd;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    ConnectionContext& m_context;
    const ConnectionLimits& m_limits;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace

void BoundedServer::HeadersRead() {
    if (tlsConnection != nullptr && tlsConnection->inHeaders) {
        tlsConnection->inHeaders = false;
        tlsConnection->entry->SetPhase(ConnectionWatch::Phase::Working);
    }
}

void BoundedServer::CloseAfterThisAnswer() {
    if (tlsConnection != nullptr) {
        tlsConnection->closeAfterAnswer = true;
    }
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    bool ret = false;
    {
        ConnectionWatch::Entry entry(m_watch, sock);
        ConnectionContext context;
        context.entry = &entry;
        ConnectionStream stream(sock, Milliseconds(read_timeout_sec_, read_timeout_usec_),
                                Milliseconds(write_timeout_sec_, write_timeout_usec_), context,
                                m_limits);
        tlsConnection = &context;
        // left counts down the requests allowed on this connection; the loop also stops once the
        // listening socket is closed.
        for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
             --left) {
            entry.SetPhase(ConnectionWatch::Phase::Idle);
            if (!stream.WaitForRequest(Milliseconds(keep_alive_timeout_sec_, 0))) {
                break;
            }
            entry.SetPhase(ConnectionWatch::Phase::Headers);
            // The header clock starts at the request's first byte, not when the connection opened.
            context.inHeaders = true;
            context.headerBytes = 0;
            context.headerDeadline =
                Clock::now() + std::chrono::milliseconds(m_limits.headerTimeoutMs);
            bool closed = false;
            // left == 1 tells the library that this is the last request allowed on the connection.
            ret = process_request(stream, left == 1, closed, nullptr);
            context.inHeaders = false;
            // The loop ends on a failed request, on a close asked for by the peer or the library,
            // or on one asked for by a handler through CloseAfterThisAnswer.
            if (!ret || closed || context.closeAfterAnswer) {
                break;
            }
        }
        // Cleared before the context goes out of scope, so no hook on this thread can reach a dead
        // context.
        tlsConnection = nullptr;
    }
    // The watch has let go of the socket: nobody else shuts it down now.
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ret;
}

}  // namespace kaldra::refserver
