/*
 * Fill is the only place that receives; GetChar, GetLine and Read take bytes from readPos and
 * count unread down, so writePos stays at (readPos + unread) modulo capacity. Once the speed rule
 * trips, tooSlow makes every later fill fail, and all three readers then report the end.
 */
#include "net/SockReader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "net/LowSpeedRule.h"
#include "platform/Clock.h"

namespace kaldra {
namespace {

// Receives into the free part of the ring; the receive result.
int Fill(SockReader& reader, std::uint32_t timeoutMs) {
    if (reader.tooSlow) {
        return -1;
    }
    if (reader.unread == 0) {
        // Empty ring: start at the front so one receive can use all of it.
        reader.readPos = 0;
        reader.writePos = 0;
    }
    // Example: capacity 8, readPos 5 and unread 2 put writePos at 7; 6 bytes are free, but only 1
    // fits before the end this time.
    const std::int32_t freeBytes = reader.capacity - reader.unread;
    // Received straight into the ring, up to its end; the free part that
    // wraps to the front is used by the next fill.
    const std::int32_t contiguous = std::min(freeBytes, reader.capacity - reader.writePos);
    const int n = platform::SockRecvTimed(reader.socket, reader.data.get() + reader.writePos,
                                          static_cast<std::size_t>(contiguous), timeoutMs);
    // Bytes that trip the rule are not stored, so they are never handed out.
    if (n > 0 && reader.speedRule != nullptr &&
        !reader.speedRule->Received(static_cast<std::uint64_t>(n),
                                    platform::MonotonicMilliseconds())) {
        reader.tooSlow = true;
        return -1;
    }
    if (n > 0) {
        reader.writePos = (reader.writePos + n) % reader.capacity;
        reader.unread += n;
    }
    return n;
}

}  // namespace

std::unique_ptr<SockReader> SockReaderCreate(platform::SockHandle socket, std::int32_t capacity) {
    if (socket == -1 || capacity <= 0) {
        return nullptr;
    }
    auto reader = std::unique_ptr<SockReader>(new (std::nothrow) SockReader);
    if (!reader) {
        return nullptr;
    }
    reader->data.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]());
    if (!reader->data) {
        // Returning here drops the reader too; the caller still owns the socket.
        return nullptr;
    }
    reader->socket = socket;
    reader->capacity = capacity;
    return reader;
}

platform::SockHandle SockReaderFree(std::unique_ptr<SockReader> reader, bool closeSocket) {
    if (!reader) {
        return -1;
    }
    const platform::SockHandle socket = reader->socket;
    // Frees only the ring; the handle was copied out first.
    reader.reset();
    if (closeSocket) {
        platform::SockClose(socket, false);
        return -1;
    }
    return socket;
}

int SockReaderGetChar(SockReader& reader, std::uint32_t timeoutMs) {
    // A receive happens only on an empty ring, so buffered bytes never wait.
    if (reader.unread == 0 && Fill(reader, timeoutMs) <= 0) {
        return kSockReaderEnd;
    }
    const int byte = reader.data[static_cast<std::size_t>(reader.readPos)];
    reader.readPos = (reader.readPos + 1) % reader.capacity;
    --reader.unread;
    return byte;
}

int SockReaderGetLine(SockReader& reader, char* buffer, std::size_t size, int& lineStatus,
                      std::uint32_t timeoutMs) {
    lineStatus = 1;
    std::size_t stored = 0;
    // With size 0 nothing is read or written, and the status stays 1.
    while (size > 0 && stored < size - 1) {
        const int c = SockReaderGetChar(reader, timeoutMs);
        if (c == kSockReaderEnd) {
            lineStatus = -1;
            return -1;
        }
        if (c == '\n') {
            // The CR just before the LF is taken back, and the zero byte below overwrites it.
            if (stored > 0 && buffer[stored - 1] == '\r') {
                --stored;
            }
            lineStatus = 0;
            break;
        }
        buffer[stored++] = static_cast<char>(c);
    }
    // Example: size 4 and "abcdef\n" give "abc" with status 1; the next call continues with "def"
    // and status 0.
    if (size > 0) {
        buffer[stored] = '\0';
    }
    return 0;
}

std::int32_t SockReaderRead(SockReader& reader, void* destination, std::int32_t wanted,
                            std::uint32_t timeoutMs) {
    if (wanted <= 0) {
        return 0;
    }
    if (reader.unread == 0 && Fill(reader, timeoutMs) <= 0) {
        return 0;
    }
    const std::int32_t count = std::min(wanted, reader.unread);
    // Example: capacity 8, readPos 6, unread 5 and wanted 10 give count 5, two bytes from the end
    // and three from the front, and readPos ends at 3.
    const std::int32_t first = std::min(count, reader.capacity - reader.readPos);
    auto* out = static_cast<std::uint8_t*>(destination);
    std::memcpy(out, reader.data.get() + reader.readPos, static_cast<std::size_t>(first));
    if (count > first) {
        std::memcpy(out + first, reader.data.get(), static_cast<std::size_t>(count - first));
    }
    reader.readPos = (reader.readPos + count) % reader.capacity;
    reader.unread -= count;
    return count;
}

}  // namespace kaldra
