#include "net/BodyFraming.h"

#include <string_view>

#include "net/SockReader.h"

namespace kaldra {
namespace {

// A chunk line longer than this (size plus extensions) is no chunk line.
constexpr std::size_t kChunkLineBuffer = 256;
// Trailer lines after the last chunk; a server that sends more is broken.
constexpr int kMaxTrailerLines = 64;

// The hexadecimal size at the start of a chunk line (extensions after ';'
// ignored); nullopt when there is none or it overflows.
std::optional<std::uint64_t> ChunkSize(std::string_view line) {
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (const char c : line) {
        int value = -1;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            break;
        }
        if (size > (UINT64_MAX >> 4)) {
            return std::nullopt;
        }
        size = (size << 4) | static_cast<std::uint64_t>(value);
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    const std::string_view rest = line.substr(digits);
    const std::size_t tail = rest.find_first_not_of(" \t");
    if (tail != std::string_view::npos && rest[tail] != ';') {
        return std::nullopt;
    }
    return size;
}

// One whole line; false when the data ended or the line is longer than the
// buffer.
bool ReadLine(SockReader& reader, char (&line)[kChunkLineBuffer], std::uint32_t timeoutMs) {
    int lineStatus = 0;
    return SockReaderGetLine(reader, line, sizeof line, lineStatus, timeoutMs) == 0 &&
           lineStatus == 0;
}

}  // namespace

BodyFraming BodyFraming::Length(std::uint64_t length) {
    return BodyFraming(false, length, length);
}

BodyFraming BodyFraming::Chunked(std::uint64_t maxBytes) {
    return BodyFraming(true, 0, maxBytes);
}

std::optional<std::uint64_t> BodyFraming::Next(SockReader& reader, std::uint32_t timeoutMs) {
    if (m_left == 0 && !m_complete) {
        if (!m_chunked) {
            m_complete = true;
        } else if (!NextChunk(reader, timeoutMs)) {
            return std::nullopt;
        }
    }
    return m_left;
}

void BodyFraming::Took(std::uint64_t count) {
    m_left -= count < m_left ? count : m_left;
}

bool BodyFraming::NextChunk(SockReader& reader, std::uint32_t timeoutMs) {
    char line[kChunkLineBuffer];
    // Every chunk's data ends with its own line end.
    if (m_started && (!ReadLine(reader, line, timeoutMs) || line[0] != '\0')) {
        return false;
    }
    m_started = true;
    if (!ReadLine(reader, line, timeoutMs)) {
        return false;
    }
    const auto size = ChunkSize(line);
    if (!size || *size > m_maxBytes - m_total) {
        return false;
    }
    if (*size == 0) {
        if (!ReadTrailer(reader, timeoutMs)) {
            return false;
        }
        m_complete = true;
        return true;
    }
    m_total += *size;
    m_left = *size;
    return true;
}

bool BodyFraming::ReadTrailer(SockReader& reader, std::uint32_t timeoutMs) {
    char line[kChunkLineBuffer];
    for (int i = 0; i < kMaxTrailerLines; ++i) {
        if (!ReadLine(reader, line, timeoutMs)) {
            return false;
        }
        if (line[0] == '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace kaldra
