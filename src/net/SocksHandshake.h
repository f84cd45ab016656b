#pragma once
// Asking a SOCKS 4, 4a or 5 proxy for a connection to the server: connects
// to the proxy, logs in where SOCKS 5 asks for it, and leaves the connection
// ready for the HTTP request.

#include <cstdint>
#include <string>

#include "net/DownloadOptions.h"

namespace kaldra {

class HttpConnection;

enum class SocksOutcome {
    Connected,
    NetworkFailure,
    // The proxy wants a login we do not have or cannot send.
    Refused,
};

SocksOutcome ConnectThroughSocks(HttpConnection& connection, const ProxyOptions& proxy,
                                 const std::string& host, std::uint16_t port,
                                 const DownloadTimeouts& timeouts);

}  // namespace kaldra
