#pragma once
// The Blowfish block cipher: 16 rounds, P-array and S-boxes from the digits of
// pi, blocks of two big-endian 32-bit words (the byte order of the published
// test vectors, so any standard Blowfish gives the same bytes).
//
// Misuse (an empty key, a buffer that is not a non-zero multiple of 8 bytes)
// fails with the texts below, which callers show as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/Result.h"

namespace kaldra {

enum class CipherMode { ECB = 0, CBC = 1, CFB = 2 };

inline constexpr std::string_view kIncorrectKeyLength = "Incorrect key length";
inline constexpr std::string_view kIncorrectBufferLength = "Incorrect buffer length";

// One 8-byte chaining block as its two words.
struct CipherBlock {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
};

class BlowfishCipher {
public:
    // The key schedule of the key's bytes; keys longer than 56 bytes use
    // their first 56. Fails with kIncorrectKeyLength for an empty key.
    static Result<BlowfishCipher> Create(const unsigned char* key, std::size_t keyLength,
                                         CipherBlock chain = {});
    // The text's bytes, without any terminating zero.
    static Result<BlowfishCipher> Create(std::string_view key, CipherBlock chain = {});

    // In place over the whole buffer. CBC and CFB carry the running chaining
    // block from call to call, so a long message may be handled in parts;
    // ResetChain() goes back to the block given at construction. A length
    // that is not a non-zero multiple of 8 fails with kIncorrectBufferLength
    // and leaves the buffer untouched.
    Status Encrypt(unsigned char* buffer, std::size_t length, CipherMode mode = CipherMode::ECB);
    Status Decrypt(unsigned char* buffer, std::size_t length, CipherMode mode = CipherMode::ECB);
    void ResetChain() { m_chain = m_initialChain; }

    // One block, for callers that hold words rather than bytes.
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

private:
    BlowfishCipher(const unsigned char* key, std::size_t keyLength, CipherBlock chain);

    std::array<std::uint32_t, 18> m_p{};
    std::array<std::array<std::uint32_t, 256>, 4> m_s{};
    CipherBlock m_initialChain;
    CipherBlock m_chain;
};

}  // namespace kaldra
