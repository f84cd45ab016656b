#pragma once
// A scripted HTTP server on 127.0.0.1 (free port) for what real servers rarely
// do: cut bodies, stalls, odd status lines, resets. Each accepted connection
// runs the next script in the order they were added; a connection without a
// script is closed at once. Runs in the test's process.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kaldra::test {

struct FakeStep {
    enum class Kind {
        ReadRequest,           // read up to the blank line after the header; recorded
        Send,                  // send bytes
        WaitGate,              // block until OpenGate(name) (or the server stops)
        Mark,                  // note that the script got here (WaitMark)
        StallUntilPeerCloses,  // send nothing, read until the client gives up
        Close,                 // orderly close (FIN)
        Reset,                 // abortive close (RST)
        Trickle,               // send bytes one at a time, a pause before each
    };
    Kind kind;
    std::string data;  // bytes to send, or the gate / mark name
    int pauseMs = 0;   // Trickle: the pause before each byte

    static FakeStep ReadRequest() { return {Kind::ReadRequest, {}}; }
    static FakeStep Send(std::string bytes) { return {Kind::Send, std::move(bytes)}; }
    static FakeStep WaitGate(std::string name) { return {Kind::WaitGate, std::move(name)}; }
    static FakeStep Mark(std::string name) { return {Kind::Mark, std::move(name)}; }
    static FakeStep StallUntilPeerCloses() { return {Kind::StallUntilPeerCloses, {}}; }
    static FakeStep Close() { return {Kind::Close, {}}; }
    static FakeStep Reset() { return {Kind::Reset, {}}; }
    // Ends early, like Send, when the peer has gone.
    static FakeStep Trickle(std::string bytes, int pauseMs) {
        return {Kind::Trickle, std::move(bytes), pauseMs};
    }
};

using FakeScript = std::vector<FakeStep>;

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    bool Running() const { return m_listenFd >= 0; }
    std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:PORT" + path.
    std::string Url(std::string_view path) const;

    // Queues the script of the next connection.
    void AddConnection(FakeScript script);
    // The common case: read the request, send the text, close.
    void AddReply(std::string responseText);

    void OpenGate(const std::string& name);
    // Blocks until some script passed Mark(name); false when the server
    // stopped first.
    bool WaitMark(const std::string& name);

    // Request headers received so far, in arrival order.
    std::vector<std::string> Requests() const;
    int ConnectionsAccepted() const;

    // A response text: status line, the headers as given, blank line, body.
    static std::string Response(std::string_view statusLine,
                                const std::vector<std::string>& headers, std::string_view body);

private:
    void AcceptLoop();
    void RunScript(int fd, FakeScript script);

    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<FakeScript> m_scripts;
    std::size_t m_nextScript = 0;
    std::vector<std::string> m_requests;
    int m_accepted = 0;
    std::set<std::string> m_gates;
    std::set<std::string> m_marks;
    std::set<int> m_openFds;
    std::vector<std::thread> m_connections;
};

}  // namespace kaldra::test
