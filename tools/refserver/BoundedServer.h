#pragma once
// The library's server with its connection loop replaced by ours, so that no
// client can hold a connection's thread for free: the request line and
// headers must arrive within a deadline and a size (the library's own read
// timeout restarts with every byte, so a client sending one byte a second
// was never dropped), and a handler can end the connection after its answer
// when it leaves a body unread. The connections are watched: when every
// thread is taken, the one that has waited longest for a request goes.

#include <httplib.h>

#include <cstddef>

#include "refserver/ConnectionWatch.h"

namespace kaldra::refserver {

struct ConnectionLimits {
    int headerTimeoutMs = 5000;              // from a request's first byte to its last header
    std::size_t maxHeaderBytes = 64 * 1024;  // request line and headers together
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(ConnectionLimits limits) : m_limits(limits) {}

    ConnectionWatch& Watch() { return m_watch; }

    // For handlers, on the connection's own thread (the pre-routing handler
    // runs once the headers are in): the header deadline is met.
    static void HeadersRead();
    // The connection ends after this answer: what is left of the request
    // is never read.
    static void CloseAfterThisAnswer();

private:
    bool process_and_close_socket(socket_t sock) override;

    ConnectionLimits m_limits;
    ConnectionWatch m_watch;
};

}  // namespace kaldra::refserver
