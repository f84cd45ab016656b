#pragma once
// A read-ahead ring bound to one connected socket: single bytes, lines and
// blocks out of one buffer, so header lines and the body bytes that came with
// them share it and nothing is lost between the two.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Socket.h"

namespace kaldra {

class LowSpeedRule;

// What SockReaderGetChar gives when no further byte can be had.
inline constexpr int kSockReaderEnd = 256;

struct SockReader {
    platform::SockHandle socket = -1;
    std::int32_t capacity = 0;
    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t unread = 0;    // received, not yet handed out
    std::int32_t readPos = 0;   // next byte to hand out
    std::int32_t writePos = 0;  // where the next received byte goes
    // When set, every receive is counted against it; once the bytes come too
    // slowly the reader gives nothing more and tooSlow tells why.
    LowSpeedRule* speedRule = nullptr;
    bool tooSlow = false;
};

// None when the socket is -1, the capacity is not positive or memory is short.
std::unique_ptr<SockReader> SockReaderCreate(platform::SockHandle socket, std::int32_t capacity);
// Releases the reader. closeSocket: closes the socket in the orderly way and
// gives -1; otherwise gives the socket, still open.
platform::SockHandle SockReaderFree(std::unique_ptr<SockReader> reader, bool closeSocket);
// A byte 0..255, or kSockReaderEnd (time-out, error or the peer closed).
int SockReaderGetChar(SockReader& reader, std::uint32_t timeoutMs);
// Reads one line ended by a line feed into buffer (at most size - 1 bytes,
// then a zero byte). lineStatus: 0 a whole line (its CR LF or LF removed), 1
// cut by the buffer size (the rest comes with the next call), -1 the data
// ended first (returns -1; the bytes taken are lost).
int SockReaderGetLine(SockReader& reader, char* buffer, std::size_t size, int& lineStatus,
                      std::uint32_t timeoutMs);
// Copies 1..wanted buffered bytes (receiving once when none are buffered);
// 0 when nothing could be had. Never waits once some bytes are buffered.
std::int32_t SockReaderRead(SockReader& reader, void* destination, std::int32_t wanted,
                            std::uint32_t timeoutMs);

}  // namespace kaldra
