/*
 * Owns one socket and the read-ahead SockReader built over it. Open replaces whatever was open,
 * and Close frees the reader before closing the socket. The handle is stored and cleared under
 * m_mutex, so Shutdown from another thread only acts on a handle that is still open. Connect,
 * SendAll, ReadExactly and Reader expect a successful Open first.
 */
#include "net/HttpConnection.h"

namespace kaldra {

HttpConnection::~HttpConnection() {
    Close();
}

bool HttpConnection::Open(std::int32_t readerCapacity) {
    // Closing first keeps a second Open from leaving the previous socket and reader behind.
    Close();
    {
        // The socket is created outside the lock; only the store is guarded, so Shutdown never
        // waits on socket creation.
        const int socket = platform::SockCreate(platform::kSockAfInet, platform::kSockStream, 0);
        std::lock_guard lock(m_mutex);
        m_socket = socket;
    }
    if (m_socket == -1) {
        return false;
    }
    m_reader = SockReaderCreate(m_socket, readerCapacity);
    if (!m_reader) {
        // Close also releases the socket created just above, so a failed Open leaves nothing open.
        Close();
        return false;
    }
    return true;
}

void HttpConnection::Close() {
    if (m_reader) {
        // The reader is freed while the socket it reads from is still open.
        SockReaderFree(std::move(m_reader), false);
    }
    std::lock_guard lock(m_mutex);
    if (m_socket != -1) {
        platform::SockClose(m_socket, true);
        m_socket = -1;
    }
}

bool HttpConnection::IsQuiet() const {
    return m_reader != nullptr && m_reader->unread == 0 && platform::SockIsQuiet(m_socket);
}

void HttpConnection::Shutdown() {
    std::lock_guard lock(m_mutex);
    if (m_socket != -1) {
        platform::SockShutdown(m_socket);
    }
}

bool HttpConnection::Connect(const std::string& host, std::uint16_t port, std::uint32_t timeoutMs) {
    return platform::SockConnectHost(m_socket, host, port, timeoutMs, true) == 0;
}

bool HttpConnection::SendAll(std::string_view bytes, std::uint32_t timeoutMs) {
    return platform::SockSendAll(m_socket, bytes.data(), bytes.size(), timeoutMs) == bytes.size();
}

bool HttpConnection::ReadExactly(unsigned char* out, std::size_t count, std::uint32_t timeoutMs) {
    for (std::size_t i = 0; i < count; ++i) {
        // Bytes already buffered in the reader are used before the socket is read again, and each
        // byte's read gets the full timeoutMs.
        const int c = SockReaderGetChar(*m_reader, timeoutMs);
        if (c == kSockReaderEnd) {
            return false;
        }
        out[i] = static_cast<unsigned char>(c);
    }
    return true;
}

}  // namespace kaldra
