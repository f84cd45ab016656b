/*
 * Serves HTTP form posts on loopback from a single thread, one connection at a time: Run accepts a
 * socket, ReadRequest reads the header and as much body as Content-Length names, and the request
 * is recorded. The handler's returned text is then sent and the socket is closed. Ok and Status
 * build complete responses with Content-Length and Connection: close. A handler that blocks holds
 * up every later connection.
 */
#include "support/fakes/LoopbackFormServer.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

#include "support/ServerProcess.h"

namespace kaldra::test {
namespace {

// ASCII case-insensitive compare, used for header names.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Returns the value of the first CRLF-separated line whose name before the colon matches name,
// ignoring case. Only leading spaces are stripped. Example: "content-length:  12" looked up as
// "Content-Length" gives "12"; a missing header gives "".
std::string HeaderValue(const std::string& headers, std::string_view name) {
    std::size_t pos = 0;
    while (pos < headers.size()) {
        std::size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos) {
            end = headers.size();
        }
        const std::string_view line(headers.data() + pos, end - pos);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && SameNoCase(line.substr(0, colon), name)) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') {
                value.remove_prefix(1);
            }
            return std::string(value);
        }
        pos = end + 2;
    }
    return {};
}

// Reads one request; false when the peer went away first.
bool ReadRequest(int fd, RecordedRequest& request) {
    std::string data;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
        const long n = ReceiveSome(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        data.append(buffer, static_cast<std::size_t>(n));
        headerEnd = data.find("\r\n\r\n");
    }
    // Request line split at spaces. Example: "POST /form HTTP/1.1" gives method "POST" and target
    // "/form".
    const auto firstLineEnd = data.find("\r\n");
    const std::string firstLine = data.substr(0, firstLineEnd);
    const auto sp1 = firstLine.find(' ');
    const auto sp2 = firstLine.find(' ', sp1 + 1);
    request.method = firstLine.substr(0, sp1);
    request.target = firstLine.substr(sp1 + 1, sp2 - sp1 - 1);
    // Headers run from after the request line up to and including the last header's CRLF, and stop
    // before the blank line; a request with no headers gives "".
    request.headers = data.substr(firstLineEnd + 2, headerEnd + 2 - (firstLineEnd + 2));
    const std::string length = HeaderValue(request.headers, "Content-Length");
    // Without Content-Length, the body is whatever arrived in the same reads as the header, and
    // nothing more is awaited.
    const std::size_t want = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    request.body = data.substr(headerEnd + 4);
    // Reads until at least the declared length has arrived; bytes past it are kept in body, not
    // trimmed.
    while (request.body.size() < want) {
        const long n = ReceiveSome(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void SendAll(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        const long n = SendSome(fd, data.data() + sent, data.size() - sent);
        // A failed send drops the rest of the reply silently; the caller closes the socket anyway.
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
    return HeaderValue(headers, name);
}

LoopbackFormServer::LoopbackFormServer(Handler handler) : m_handler(std::move(handler)) {
    m_listenFd = ListenOnLoopback(m_port);
    if (m_listenFd < 0) {
        // Unlike the other fakes, failure to listen throws, so a constructed server is always
        // listening.
        throw std::runtime_error("cannot listen on loopback");
    }
    m_thread = std::thread([this] { Run(); });
}

LoopbackFormServer::~LoopbackFormServer() {
    m_stop = true;
    // Wakes the accept.
    ShutdownSocket(m_listenFd);
    // The listener is closed only after Run has returned, so accept never runs on a closed
    // descriptor.
    m_thread.join();
    CloseSocket(m_listenFd);
}

std::string LoopbackFormServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<RecordedRequest> LoopbackFormServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string LoopbackFormServer::Ok(std::string_view body, std::string_view contentType) {
    return Status(200, "OK", "Content-Type: " + std::string(contentType) + "\r\n", body);
}

std::string LoopbackFormServer::Status(int code, std::string_view reason,
                                       std::string_view extraHeaders, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
    out += extraHeaders;
    // Content-Length always comes from the body given. Example: Status(404, "Not Found", "", "no")
    // ends its header with "Content-Length: 2\r\nConnection: close\r\n\r\n".
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

void LoopbackFormServer::Run() {
    while (!m_stop) {
        // Fails once the destructor shut the listener.
        const int fd = AcceptLoopback(m_listenFd);
        if (fd < 0) {
            return;
        }
        RecordedRequest request;
        if (ReadRequest(fd, request)) {
            {
                // The request is recorded before the handler runs, and the lock is released first,
                // so the handler can call Requests() and see it.
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            const std::string reply = m_handler(request);
            SendAll(fd, reply);
        }
        // A request read only in part gets no reply: the socket is shut down and closed at once.
        ShutdownSocket(fd);
        CloseSocket(fd);
    }
}

}  // namespace kaldra::test
