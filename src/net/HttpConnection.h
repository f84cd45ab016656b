#pragma once
// One TCP connection of the download engine: the socket, the read-ahead
// reader bound to it, and the lock that lets Stop end a wait on it from
// another thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "net/SockReader.h"
#include "platform/Socket.h"

namespace kaldra {

class HttpConnection {
public:
    HttpConnection() = default;
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // A new socket and reader in place of any open one; false when either
    // cannot be had (nothing stays open then).
    bool Open(std::int32_t readerCapacity);
    // Closes at once; a no-op when nothing is open.
    void Close();
    // From any thread: a wait on the socket returns now.
    void Shutdown();
    bool IsOpen() const { return m_reader != nullptr; }
    // Open, nothing unread in the reader or on the socket, and not closed
    // by the peer: fit to carry the next request.
    bool IsQuiet() const;

    // Connects the open socket to host:port.
    bool Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs);
    // Whether all of bytes went out.
    bool SendAll(std::string_view bytes, std::uint32_t timeoutMs);
    // Exactly count bytes, or false.
    bool ReadExactly(unsigned char* out, std::size_t count, std::uint32_t timeoutMs);
    SockReader& Reader() { return *m_reader; }

private:
    // Written only by the owning thread, under m_mutex so that Shutdown
    // never sees a socket being closed.
    platform::SockHandle m_socket = -1;
    std::mutex m_mutex;
    std::unique_ptr<SockReader> m_reader;
};

}  // namespace kaldra
