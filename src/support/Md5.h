#pragma once
// MD5 (RFC 1321) with lower-case hexadecimal output. Safe to call from any
// number of threads: every call owns its state and returns its own string.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaldra {

// Incremental digest for data that arrives in pieces.
class Md5 {
public:
    Md5();
    void Update(const void* data, std::size_t size);
    void Update(std::string_view data) { Update(data.data(), data.size()); }
    // Ends the digest; the object must not be updated afterwards.
    std::array<unsigned char, 16> Final();
    // The same as 32 lower-case hex digits.
    std::string FinalHex();

private:
    std::uint32_t m_state[4];
    std::uint64_t m_length = 0;  // bytes so far
    unsigned char m_buffer[64];
    std::size_t m_buffered = 0;
};

// 32 lower-case hex digits of the digest of the bytes.
std::string Md5Hex(std::string_view text);
// The same for a file's content, read in chunks; "" when the file cannot be
// read.
std::string Md5FileHex(const std::string& path);

}  // namespace kaldra
