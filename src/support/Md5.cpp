/*
 * Computes MD5 digests of memory or of files, as raw bytes or lowercase hex. Md5 holds the
 * four-word chaining state, a byte count and a partial 64-byte block. Update buffers input and
 * hands whole blocks to Transform; Final adds the padding and length, then reads the state out
 * little-endian. Md5Hex and Md5FileHex are one-shot wrappers over that object.
 */
#include "support/Md5.h"

#include "support/Hex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/File.h"

namespace kaldra {
namespace {

// Read size for files: large enough that the digest, not the calls, sets the
// pace.
constexpr std::size_t kFileChunk = 1 << 20;

// memcpy reads four bytes at any address without alignment demands. On big-endian hosts the word
// is byte-swapped, so message words are always read little-endian.
inline std::uint32_t LoadLittleEndian(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) {
        v = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
    }
    return v;
}

inline std::uint32_t Rotl(std::uint32_t x, int s) {
    return std::rotl(x, s);
}

// Each step is a = b + rotl(a + f(b, c, d) + m + k, s). Only b is fresh from
// the step before, so everything that does not need it is added first, and
// the auxiliary functions are written to touch b last: F and G as selects by
// xor-and-xor, G even as a sum of two disjoint masks, H with c ^ d first.
#define KALDRA_MD5_STEP(f, a, b, c, d, m, k, s) \
    a += (m) + (k);                             \
    f(a, b, c, d);                              \
    a = Rotl(a, s) + (b)
#define KALDRA_MD5_F(a, b, c, d) a += (d) ^ ((b) & ((c) ^ (d)))
#define KALDRA_MD5_G(a, b, c, d) \
    a += (c) & ~(d);             \
    a += (b) & (d)
#define KALDRA_MD5_H(a, b, c, d) a += (b) ^ ((c) ^ (d))
#define KALDRA_MD5_I(a, b, c, d) a += (c) ^ ((b) | ~(d))

// Digests count 64-byte blocks from data into state.
void Transform(std::uint32_t state[4], const unsigned char* data, std::size_t count) {
    // The four words stay in locals across all count blocks and are written back to state once, at
    // the end.
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];
    for (; count > 0; --count, data += 64) {
        std::uint32_t m[16];
        for (int i = 0; i < 16; ++i) {
            m[i] = LoadLittleEndian(data + 4 * i);
        }
        // The block's input state, added back after the 64 steps.
        const std::uint32_t aa = a;
        const std::uint32_t bb = b;
        const std::uint32_t cc = c;
        const std::uint32_t dd = d;

        // Round one takes the message words in order 0..15 with shifts 7, 12, 17, 22. Each step
        // writes the next of a, d, c, b in turn, so every word is updated every fourth step.
        KALDRA_MD5_STEP(KALDRA_MD5_F, a, b, c, d, m[0], 0xd76aa478, 7);
        KALDRA_MD5_STEP(KALDRA_MD5_F, d, a, b, c, m[1], 0xe8c7b756, 12);
        KALDRA_MD5_STEP(KALDRA_MD5_F, c, d, a, b, m[2], 0x242070db, 17);
        KALDRA_MD5_STEP(KALDRA_MD5_F, b, c, d, a, m[3], 0xc1bdceee, 22);
        KALDRA_MD5_STEP(KALDRA_MD5_F, a, b, c, d, m[4], 0xf57c0faf, 7);
        KALDRA_MD5_STEP(KALDRA_MD5_F, d, a, b, c, m[5], 0x4787c62a, 12);
        KALDRA_MD5_STEP(KALDRA_MD5_F, c, d, a, b, m[6], 0xa8304613, 17);
        KALDRA_MD5_STEP(KALDRA_MD5_F, b, c, d, a, m[7], 0xfd469501, 22);
        KALDRA_MD5_STEP(KALDRA_MD5_F, a, b, c, d, m[8], 0x698098d8, 7);
        KALDRA_MD5_STEP(KALDRA_MD5_F, d, a, b, c, m[9], 0x8b44f7af, 12);
        KALDRA_MD5_STEP(KALDRA_MD5_F, c, d, a, b, m[10], 0xffff5bb1, 17);
        KALDRA_MD5_STEP(KALDRA_MD5_F, b, c, d, a, m[11], 0x895cd7be, 22);
        KALDRA_MD5_STEP(KALDRA_MD5_F, a, b, c, d, m[12], 0x6b901122, 7);
        KALDRA_MD5_STEP(KALDRA_MD5_F, d, a, b, c, m[13], 0xfd987193, 12);
        KALDRA_MD5_STEP(KALDRA_MD5_F, c, d, a, b, m[14], 0xa679438e, 17);
        KALDRA_MD5_STEP(KALDRA_MD5_F, b, c, d, a, m[15], 0x49b40821, 22);

        // Round two starts at word 1 and steps by 5 mod 16 (1, 6, 11, 0, ...), with shifts 5, 9,
        // 14, 20.
        KALDRA_MD5_STEP(KALDRA_MD5_G, a, b, c, d, m[1], 0xf61e2562, 5);
        KALDRA_MD5_STEP(KALDRA_MD5_G, d, a, b, c, m[6], 0xc040b340, 9);
        KALDRA_MD5_STEP(KALDRA_MD5_G, c, d, a, b, m[11], 0x265e5a51, 14);
        KALDRA_MD5_STEP(KALDRA_MD5_G, b, c, d, a, m[0], 0xe9b6c7aa, 20);
        KALDRA_MD5_STEP(KALDRA_MD5_G, a, b, c, d, m[5], 0xd62f105d, 5);
        KALDRA_MD5_STEP(KALDRA_MD5_G, d, a, b, c, m[10], 0x02441453, 9);
        KALDRA_MD5_STEP(KALDRA_MD5_G, c, d, a, b, m[15], 0xd8a1e681, 14);
        KALDRA_MD5_STEP(KALDRA_MD5_G, b, c, d, a, m[4], 0xe7d3fbc8, 20);
        KALDRA_MD5_STEP(KALDRA_MD5_G, a, b, c, d, m[9], 0x21e1cde6, 5);
        KALDRA_MD5_STEP(KALDRA_MD5_G, d, a, b, c, m[14], 0xc33707d6, 9);
        KALDRA_MD5_STEP(KALDRA_MD5_G, c, d, a, b, m[3], 0xf4d50d87, 14);
        KALDRA_MD5_STEP(KALDRA_MD5_G, b, c, d, a, m[8], 0x455a14ed, 20);
        KALDRA_MD5_STEP(KALDRA_MD5_G, a, b, c, d, m[13], 0xa9e3e905, 5);
        KALDRA_MD5_STEP(KALDRA_MD5_G, d, a, b, c, m[2], 0xfcefa3f8, 9);
        KALDRA_MD5_STEP(KALDRA_MD5_G, c, d, a, b, m[7], 0x676f02d9, 14);
        KALDRA_MD5_STEP(KALDRA_MD5_G, b, c, d, a, m[12], 0x8d2a4c8a, 20);

        // Round three starts at word 5 and steps by 3 mod 16, with shifts 4, 11, 16, 23.
        KALDRA_MD5_STEP(KALDRA_MD5_H, a, b, c, d, m[5], 0xfffa3942, 4);
        KALDRA_MD5_STEP(KALDRA_MD5_H, d, a, b, c, m[8], 0x8771f681, 11);
        KALDRA_MD5_STEP(KALDRA_MD5_H, c, d, a, b, m[11], 0x6d9d6122, 16);
        KALDRA_MD5_STEP(KALDRA_MD5_H, b, c, d, a, m[14], 0xfde5380c, 23);
        KALDRA_MD5_STEP(KALDRA_MD5_H, a, b, c, d, m[1], 0xa4beea44, 4);
        KALDRA_MD5_STEP(KALDRA_MD5_H, d, a, b, c, m[4], 0x4bdecfa9, 11);
        KALDRA_MD5_STEP(KALDRA_MD5_H, c, d, a, b, m[7], 0xf6bb4b60, 16);
        KALDRA_MD5_STEP(KALDRA_MD5_H, b, c, d, a, m[10], 0xbebfbc70, 23);
        KALDRA_MD5_STEP(KALDRA_MD5_H, a, b, c, d, m[13], 0x289b7ec6, 4);
        KALDRA_MD5_STEP(KALDRA_MD5_H, d, a, b, c, m[0], 0xeaa127fa, 11);
        KALDRA_MD5_STEP(KALDRA_MD5_H, c, d, a, b, m[3], 0xd4ef3085, 16);
        KALDRA_MD5_STEP(KALDRA_MD5_H, b, c, d, a, m[6], 0x04881d05, 23);
        KALDRA_MD5_STEP(KALDRA_MD5_H, a, b, c, d, m[9], 0xd9d4d039, 4);
        KALDRA_MD5_STEP(KALDRA_MD5_H, d, a, b, c, m[12], 0xe6db99e5, 11);
        KALDRA_MD5_STEP(KALDRA_MD5_H, c, d, a, b, m[15], 0x1fa27cf8, 16);
        KALDRA_MD5_STEP(KALDRA_MD5_H, b, c, d, a, m[2], 0xc4ac5665, 23);

        // Round four starts at word 0 and steps by 7 mod 16, with shifts 6, 10, 15, 21.
        KALDRA_MD5_STEP(KALDRA_MD5_I, a, b, c, d, m[0], 0xf4292244, 6);
        KALDRA_MD5_STEP(KALDRA_MD5_I, d, a, b, c, m[7], 0x432aff97, 10);
        KALDRA_MD5_STEP(KALDRA_MD5_I, c, d, a, b, m[14], 0xab9423a7, 15);
        KALDRA_MD5_STEP(KALDRA_MD5_I, b, c, d, a, m[5], 0xfc93a039, 21);
        KALDRA_MD5_STEP(KALDRA_MD5_I, a, b, c, d, m[12], 0x655b59c3, 6);
        KALDRA_MD5_STEP(KALDRA_MD5_I, d, a, b, c, m[3], 0x8f0ccc92, 10);
        KALDRA_MD5_STEP(KALDRA_MD5_I, c, d, a, b, m[10], 0xffeff47d, 15);
        KALDRA_MD5_STEP(KALDRA_MD5_I, b, c, d, a, m[1], 0x85845dd1, 21);
        KALDRA_MD5_STEP(KALDRA_MD5_I, a, b, c, d, m[8], 0x6fa87e4f, 6);
        KALDRA_MD5_STEP(KALDRA_MD5_I, d, a, b, c, m[15], 0xfe2ce6e0, 10);
        KALDRA_MD5_STEP(KALDRA_MD5_I, c, d, a, b, m[6], 0xa3014314, 15);
        KALDRA_MD5_STEP(KALDRA_MD5_I, b, c, d, a, m[13], 0x4e0811a1, 21);
        KALDRA_MD5_STEP(KALDRA_MD5_I, a, b, c, d, m[4], 0xf7537e82, 6);
        KALDRA_MD5_STEP(KALDRA_MD5_I, d, a, b, c, m[11], 0xbd3af235, 10);
        KALDRA_MD5_STEP(KALDRA_MD5_I, c, d, a, b, m[2], 0x2ad7d2bb, 15);
        KALDRA_MD5_STEP(KALDRA_MD5_I, b, c, d, a, m[9], 0xeb86d391, 21);

        // Adding the input state back makes each block's result depend on the state before it as
        // well as on the block.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef KALDRA_MD5_F
#undef KALDRA_MD5_G
#undef KALDRA_MD5_H
#undef KALDRA_MD5_I
#undef KALDRA_MD5_STEP

}  // namespace

// The four fixed starting words; the partial block starts zeroed.
Md5::Md5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, m_buffer{} {}

void Md5::Update(const void* data, std::size_t size) {
    // Empty data may come as a null pointer, which memcpy must never see.
    if (size == 0) {
        return;
    }
    const auto* in = static_cast<const unsigned char*>(data);
    // The total in bytes is kept for Final, which appends it in bits.
    m_length += size;
    if (m_buffered > 0) {
        // With 60 bytes buffered and 10 arriving, 4 complete the block, which is digested, and the
        // other 6 go on below.
        const std::size_t take = std::min(size, sizeof m_buffer - m_buffered);
        std::memcpy(m_buffer + m_buffered, in, take);
        m_buffered += take;
        in += take;
        size -= take;
        if (m_buffered < sizeof m_buffer) {
            return;
        }
        Transform(m_state, m_buffer, 1);
        m_buffered = 0;
    }
    const std::size_t blocks = size / 64;
    if (blocks > 0) {
        // Whole blocks are digested straight from the caller's memory, without copying.
        Transform(m_state, in, blocks);
        in += blocks * 64;
        size -= blocks * 64;
    }
    if (size > 0) {
        // Fewer than 64 bytes remain here, and the buffer is empty at this point, so they go to
        // its start.
        std::memcpy(m_buffer, in, size);
        m_buffered = size;
    }
}

std::array<unsigned char, 16> Md5::Final() {
    // 0x80, zeros up to 56 mod 64, then the length in bits, little-endian.
    const std::uint64_t bits = m_length * 8;
    // 72 bytes cover the largest case: with 56 bytes buffered, 64 padding bytes plus the 8-byte
    // length.
    unsigned char pad[72] = {0x80};
    // Counts the 0x80 byte and the zeros after it. With 10 bytes buffered it is 46, and 10 + 46 +
    // 8 = 64 fill one block; with 60 buffered it is 60, and 128 bytes fill two.
    const std::size_t padLength = (m_buffered < 56 ? 56 : 120) - m_buffered;
    for (int i = 0; i < 8; ++i) {
        pad[padLength + i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    // The padding goes through the running state, so each object yields one digest; another digest
    // needs a fresh Md5.
    Update(pad, padLength + 8);
    std::array<unsigned char, 16> digest{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Each state word is written low byte first, starting with state[0].
            digest[4 * i + j] = static_cast<unsigned char>(m_state[i] >> (8 * j));
        }
    }
    return digest;
}

std::string Md5::FinalHex() {
    const auto digest = Final();
    return HexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string Md5Hex(std::string_view text) {
    Md5 md5;
    md5.Update(text);
    return md5.FinalHex();
}

std::string Md5FileHex(const std::string& path) {
    auto file = platform::File::Open(path, platform::File::Mode::Read);
    // Open and read failures both return an empty string, which never equals a 32-character
    // digest. An empty file gives the digest of no data.
    if (!file) {
        return {};
    }
    // A heap buffer reused for every read.
    std::vector<unsigned char> chunk(kFileChunk);
    Md5 md5;
    for (;;) {
        const std::int64_t n = file->Read(chunk.data(), chunk.size());
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        md5.Update(chunk.data(), static_cast<std::size_t>(n));
    }
    return md5.FinalHex();
}

}  // namespace kaldra
