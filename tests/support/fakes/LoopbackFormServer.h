#pragma once
// A small scripted HTTP server on 127.0.0.1 for the form-post and text-read
// tests: it records every request and answers from a handler, so a test can
// send what real servers would not (a dropped connection, a redirect, a huge
// body). One connection at a time, one request per connection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kaldra::test {

struct RecordedRequest {
    std::string method;
    std::string target;   // path and query as sent
    std::string headers;  // the raw header block, lines ending with CRLF
    std::string body;

    // The value of a header (name compared without case), "" when absent.
    std::string Header(std::string_view name) const;
};

class LoopbackFormServer {
public:
    // Returns the raw bytes to send back; an empty string closes the
    // connection without a reply.
    using Handler = std::function<std::string(const RecordedRequest&)>;

    explicit LoopbackFormServer(Handler handler);
    ~LoopbackFormServer();
    LoopbackFormServer(const LoopbackFormServer&) = delete;
    LoopbackFormServer& operator=(const LoopbackFormServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(std::string_view path) const;
    std::vector<RecordedRequest> Requests() const;

    // A complete "200 OK" response with the given body.
    static std::string Ok(std::string_view body, std::string_view contentType = "text/html");
    static std::string Status(int code, std::string_view reason, std::string_view extraHeaders,
                              std::string_view body);

private:
    void Run();

    Handler m_handler;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

}  // namespace kaldra::test
