#include "support/fakes/FakeSocksServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/ServerProcess.h"

namespace kaldra::test {
namespace {

// Loops until exactly size bytes have arrived; false on an orderly close or any receive error,
// even part way through.
bool ReadExact(int fd, void* out, std::size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The NUL ends the string and is not stored; a close before it gives false.
bool ReadZeroEnded(int fd, std::string& out) {
    for (char c = 0;;) {
        if (!ReadExact(fd, &c, 1)) {
            return false;
        }
        if (c == '\0') {
            return true;
        }
        out.push_back(c);
    }
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a peer that has gone away give an error here instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Copies both ways until either side is done.
void Relay(int a, int b) {
    // Copies from whichever side is readable to the other. It ends when a side closes or errors
    // (including POLLHUP or POLLERR, where recv returns 0 or less) or a send fails.
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 ||
                !SendAll(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) {
                return;
            }
        }
    }
}

std::string Dotted(const unsigned char* bytes) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

}  // namespace

FakeSocksServer::FakeSocksServer(SocksOptions options) : m_options(std::move(options)) {
    m_listenFd = ListenOnLoopback(m_port);
    if (m_listenFd < 0) {
        return;
    }
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

FakeSocksServer::~FakeSocksServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Shutdown wakes the threads blocked in ReadExact or Relay on these sockets; they close
        // the sockets themselves in finish().
        for (int fd : m_openFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
        if (m_listenFd >= 0) {
            ::shutdown(m_listenFd, SHUT_RDWR);
        }
    }
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    for (auto& t : m_connections) {
        t.join();
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
    }
}

std::vector<SocksRequest> FakeSocksServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void FakeSocksServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors are retried; any other error, such as the one after the destructor
            // shuts the listener, ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_openFds.insert(fd);
        m_connections.emplace_back([this, fd] { Serve(fd); });
    }
}

void FakeSocksServer::Serve(int fd) {
    SocksRequest request;
    int upstream = -1;
    // The record is brought up to date before every reply, so a client that
    // has seen a reply finds its request recorded.
    std::size_t slot = 0;
    {
        std::lock_guard lock(m_mutex);
        slot = m_requests.size();
        // Every connection gets one slot in arrival order, so a client that sends nothing still
        // appears as a default SocksRequest.
        m_requests.emplace_back();
    }
    const auto record = [&] {
        std::lock_guard lock(m_mutex);
        m_requests[slot] = request;
    };
    const auto finish = [&] {
        // Each socket leaves m_openFds before it is closed, under the lock, so the destructor
        // never shuts a closed and possibly reused number.
        if (upstream >= 0) {
            std::lock_guard lock(m_mutex);
            m_openFds.erase(upstream);
            ::close(upstream);
        }
        std::lock_guard lock(m_mutex);
        m_openFds.erase(fd);
        ::close(fd);
    };
    const auto openUpstream = [&](std::uint16_t port) {
        // Connects to loopback at the requested port only; the requested address is never used for
        // the connection.
        upstream = ConnectLoopback(port);
        if (upstream >= 0) {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::shutdown(upstream, SHUT_RDWR);
            }
            m_openFds.insert(upstream);
        }
        return upstream >= 0;
    };

    unsigned char version = 0;
    if (!ReadExact(fd, &version, 1)) {
        return finish();
    }
    request.version = version;
    if (version == 4) {
        unsigned char head[7];
        if (!ReadExact(fd, head, sizeof head) || !ReadZeroEnded(fd, request.userId)) {
            return finish();
        }
        request.command = head[0];
        // The layout after the version byte is command, big-endian port, then 4 address bytes.
        // Example: head[1] 0x1F and head[2] 0x90 give port 8080.
        request.port = static_cast<std::uint16_t>(head[1] << 8 | head[2]);
        request.address = Dotted(head + 3);
        request.addressType = 1;
        // SOCKS4a form: address 0.0.0.x with x not 0 means a NUL-ended host name follows the user
        // ID, and that name replaces the dotted address.
        if (head[3] == 0 && head[4] == 0 && head[5] == 0 && head[6] != 0) {
            request.address.clear();
            request.addressType = 3;
            if (!ReadZeroEnded(fd, request.address)) {
                return finish();
            }
        }
        record();
        int code = m_options.socks4Reply;
        // A granted code becomes 91 when the upstream connect fails; any other configured code is
        // sent unchanged, and no connection is attempted.
        if (code == 90 && !openUpstream(request.port)) {
            code = 91;
        }
        // Eight bytes: a zero byte, the code, then six zero bytes where the bound port and address
        // would go.
        std::string reply = {'\0', static_cast<char>(code), '\0', '\0', '\0', '\0', '\0', '\0'};
        if (!SendAll(fd, reply) || code != 90) {
            return finish();
        }
        Relay(fd, upstream);
        return finish();
    }
    if (version != 5) {
        // Only the version is kept for an unknown version; nothing is sent back.
        record();
        return finish();
    }
    unsigned char count = 0;
    if (!ReadExact(fd, &count, 1)) {
        return finish();
    }
    std::string offered(count, '\0');
    if (!ReadExact(fd, offered.data(), offered.size())) {
        return finish();
    }
    for (char m : offered) {
        request.methods.push_back(static_cast<unsigned char>(m));
    }
    int method = m_options.method;
    if (method < 0) {
        const bool offers2 =
            std::find(request.methods.begin(), request.methods.end(), 2) != request.methods.end();
        // Example: offer {0, 2} with user "u" picks 2; the same offer with an empty user picks 0.
        // An explicit m_options.method is sent even when the client did not offer it.
        method = (offers2 && !m_options.user.empty()) ? 2 : 0;
    }
    record();
    if (!SendAll(fd, std::string{'\5', static_cast<char>(method)})) {
        return finish();
    }
    if (method == 2) {
        unsigned char head[2];
        if (!ReadExact(fd, head, 2)) {
            return finish();
        }
        // Sub-negotiation: head[0] is a version byte that is not checked, head[1] is the user
        // length, then the user, a password length byte and the password.
        request.user.resize(head[1]);
        unsigned char passLength = 0;
        if (!ReadExact(fd, request.user.data(), request.user.size()) ||
            !ReadExact(fd, &passLength, 1)) {
            return finish();
        }
        request.password.resize(passLength);
        if (!ReadExact(fd, request.password.data(), request.password.size())) {
            return finish();
        }
        const bool good = request.user == m_options.user && request.password == m_options.password;
        record();
        // On a failed login the status 1 reply is sent, and then the connection closes.
        if (!SendAll(fd, std::string{'\1', good ? '\0' : '\1'}) || !good) {
            record();
            return finish();
        }
    } else if (method != 0) {
        record();
        return finish();
    }
    // Request header: version, command, reserved byte, address type; the version and reserved
    // bytes are read but ignored.
    unsigned char head[4];
    if (!ReadExact(fd, head, 4)) {
        record();
        return finish();
    }
    request.command = head[1];
    request.addressType = head[3];
    if (head[3] == 1) {
        unsigned char ip[4];
        if (!ReadExact(fd, ip, 4)) {
            return finish();
        }
        request.address = Dotted(ip);
    } else if (head[3] == 3) {
        unsigned char length = 0;
        if (!ReadExact(fd, &length, 1)) {
            return finish();
        }
        request.address.resize(length);
        if (!ReadExact(fd, request.address.data(), length)) {
            return finish();
        }
    } else {
        // Any other type, IPv6 (4) included, is recorded and the connection closes without a
        // reply.
        record();
        return finish();
    }
    unsigned char port[2];
    if (!ReadExact(fd, port, 2)) {
        return finish();
    }
    request.port = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
    record();
    int code = m_options.socks5Reply;
    // A success code becomes 5 when the upstream connect fails; a configured non-zero code skips
    // the connect.
    if (code == 0 && !openUpstream(request.port)) {
        code = 5;
    }
    std::string reply = {'\5', static_cast<char>(code), '\0',
                         static_cast<char>(m_options.boundAddressType)};
    // Name type: a length byte of 9 and a 9-byte name; type 4: 16 zero bytes; any other value: 4
    // IPv4 bytes, whatever boundAddressType says.
    if (m_options.boundAddressType == 3) {
        reply += std::string("\x09proxy.box", 10);
    } else if (m_options.boundAddressType == 4) {
        reply += std::string(16, '\0');
    } else {
        reply += std::string("\x7f\0\0\x01", 4);
    }
    // Two bound-port bytes in network order close the reply.
    reply += std::string("\x04\x38", 2);
    if (!SendAll(fd, reply) || code != 0) {
        return finish();
    }
    Relay(fd, upstream);
    return finish();
}

}  // namespace kaldra::test
