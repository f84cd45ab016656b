#pragma once
// Where an answer's body ends: after its Content-Length, or at the last
// chunk of a chunked body. A kept connection is only good for the next
// request when the body ended exactly where the framing says.

#include <cstdint>
#include <optional>

namespace kaldra {

struct SockReader;

class BodyFraming {
public:
    // A body of exactly length bytes.
    static BodyFraming Length(std::uint64_t length);
    // A chunked body; more than maxBytes of data in all is refused.
    static BodyFraming Chunked(std::uint64_t maxBytes);

    // How many body bytes may be read now: more than 0, or 0 once the body
    // is complete (a chunked body's closing chunk and trailer are read
    // here). Nullopt: the body is broken (the connection ended, a chunk line
    // is no chunk line, or the chunks go past the largest size).
    std::optional<std::uint64_t> Next(SockReader& reader, std::uint32_t timeoutMs);
    // count body bytes (at most what Next allowed) were read.
    void Took(std::uint64_t count);

    bool IsChunked() const { return m_chunked; }
    // Whether the body got to its end.
    bool Complete() const { return m_complete; }

private:
    BodyFraming(bool chunked, std::uint64_t left, std::uint64_t maxBytes)
        : m_chunked(chunked), m_left(left), m_maxBytes(maxBytes) {}
    // Reads the next chunk's size line (and the line end of the chunk
    // before); false when it is broken.
    bool NextChunk(SockReader& reader, std::uint32_t timeoutMs);
    bool ReadTrailer(SockReader& reader, std::uint32_t timeoutMs);

    bool m_chunked = false;
    // Bytes left in the body (length) or in the current chunk (chunked).
    std::uint64_t m_left = 0;
    std::uint64_t m_maxBytes = 0;
    std::uint64_t m_total = 0;
    bool m_started = false;
    bool m_complete = false;
};

}  // namespace kaldra
