/*
 * Implements the Blowfish key schedule, single-block encryption and decryption, and ECB, CBC and
 * CFB over whole buffers. Create checks the key, then the private constructor fills the P-array
 * and S-boxes. Encrypt and Decrypt walk the buffer in 8-byte blocks through EncryptBlock or
 * DecryptBlock. In CBC and CFB the running chaining block lives in m_chain between calls, so calls
 * on one object must follow the order of the message.
 */
#include "support/BlowfishCipher.h"

#include <string>

namespace kaldra {
namespace {

#include "support/BlowfishTables.inc"

// The constructor cuts longer keys to this many bytes.
constexpr std::size_t kMaxKeyLength = 56;
constexpr std::size_t kRounds = 16;

std::uint32_t LoadBigEndian(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

void StoreBigEndian(std::uint32_t v, unsigned char* p) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Zero is refused too, so an empty buffer is an error rather than a no-op.
bool WholeBlocks(std::size_t length) {
    return length != 0 && length % 8 == 0;
}

}  // namespace

Result<BlowfishCipher> BlowfishCipher::Create(std::string_view key, CipherBlock chain) {
    return Create(reinterpret_cast<const unsigned char*>(key.data()), key.size(), chain);
}

Result<BlowfishCipher> BlowfishCipher::Create(const unsigned char* key, std::size_t keyLength,
                                              CipherBlock chain) {
    // The constructor cycles through the key with at % keyLength, which needs a non-zero length;
    // this check is its only guard.
    if (keyLength == 0) {
        return Fail(std::string(kIncorrectKeyLength));
    }
    return BlowfishCipher(key, keyLength, chain);
}

BlowfishCipher::BlowfishCipher(const unsigned char* key, std::size_t keyLength, CipherBlock chain)
    : m_initialChain(chain), m_chain(chain) {
    if (keyLength > kMaxKeyLength) {
        keyLength = kMaxKeyLength;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        m_s[0][i] = kInitialS0[i];
        m_s[1][i] = kInitialS1[i];
        m_s[2][i] = kInitialS2[i];
        m_s[3][i] = kInitialS3[i];
    }
    // The key bytes, repeated cyclically, are folded into P.
    std::size_t at = 0;
    // With an 8-byte key the 18 words take 72 key bytes, so the key is read nine times over. The
    // bytes go in big-endian, so the first key byte lands in the top of P[0].
    for (std::size_t i = 0; i < m_p.size(); ++i) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | key[at];
            at = (at + 1) % keyLength;
        }
        m_p[i] = kInitialP[i] ^ word;
    }
    // Then the cipher, as it is being keyed, replaces P and S pairwise.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    // Starting from an all-zero block, each output is both stored and fed into the next
    // encryption: 9 calls for P, then 512 for the four S-boxes, 521 in all. P is replaced first,
    // so the S-box calls already use the new P.
    for (std::size_t i = 0; i < m_p.size(); i += 2) {
        EncryptBlock(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

void BlowfishCipher::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    const auto f = [this](std::uint32_t x) {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) +
               m_s[3][x & 0xFF];
    };
    std::uint32_t l = left;
    std::uint32_t r = right;
    // The rounds are taken in pairs, so the halves never need swapping inside the loop;
    // P[0]..P[15] are used in order.
    for (std::size_t i = 0; i < kRounds; i += 2) {
        l ^= m_p[i];
        r ^= f(l);
        r ^= m_p[i + 1];
        l ^= f(r);
    }
    // The final swap of the halves and the last two whitening words, P[16] and P[17], are folded
    // into these two assignments.
    left = r ^ m_p[17];
    right = l ^ m_p[16];
}

void BlowfishCipher::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const {
    const auto f = [this](std::uint32_t x) {
        return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) +
               m_s[3][x & 0xFF];
    };
    std::uint32_t l = left;
    std::uint32_t r = right;
    // The rounds run with P in reverse (i = 17, 15, ..., 3), so this exactly undoes EncryptBlock.
    for (std::size_t i = 17; i > 1; i -= 2) {
        l ^= m_p[i];
        r ^= f(l);
        r ^= m_p[i - 1];
        l ^= f(r);
    }
    left = r ^ m_p[0];
    right = l ^ m_p[1];
}

Status BlowfishCipher::Encrypt(unsigned char* buffer, std::size_t length, CipherMode mode) {
    if (!WholeBlocks(length)) {
        return Fail(std::string(kIncorrectBufferLength));
    }
    for (unsigned char* block = buffer; block != buffer + length; block += 8) {
        std::uint32_t l = LoadBigEndian(block);
        std::uint32_t r = LoadBigEndian(block + 4);
        switch (mode) {
            case CipherMode::ECB:
                EncryptBlock(l, r);
                break;
            // The plaintext is XORed with the previous ciphertext before encryption, and the
            // output becomes the next chain value.
            case CipherMode::CBC:
                l ^= m_chain.left;
                r ^= m_chain.right;
                EncryptBlock(l, r);
                m_chain = {l, r};
                break;
            // The chain block is encrypted into a keystream that is XORed in. Only the forward
            // direction is used, which is why Decrypt also calls EncryptBlock for CFB.
            case CipherMode::CFB: {
                std::uint32_t kl = m_chain.left;
                std::uint32_t kr = m_chain.right;
                EncryptBlock(kl, kr);
                l ^= kl;
                r ^= kr;
                m_chain = {l, r};
                break;
            }
        }
        StoreBigEndian(l, block);
        StoreBigEndian(r, block + 4);
    }
    return {};
}

Status BlowfishCipher::Decrypt(unsigned char* buffer, std::size_t length, CipherMode mode) {
    if (!WholeBlocks(length)) {
        return Fail(std::string(kIncorrectBufferLength));
    }
    for (unsigned char* block = buffer; block != buffer + length; block += 8) {
        std::uint32_t l = LoadBigEndian(block);
        std::uint32_t r = LoadBigEndian(block + 4);
        switch (mode) {
            case CipherMode::ECB:
                DecryptBlock(l, r);
                break;
            case CipherMode::CBC: {
                // The ciphertext is saved before DecryptBlock overwrites l and r, because it
                // becomes the next block's chain value.
                const CipherBlock cipherText{l, r};
                DecryptBlock(l, r);
                l ^= m_chain.left;
                r ^= m_chain.right;
                m_chain = cipherText;
                break;
            }
            case CipherMode::CFB: {
                const CipherBlock cipherText{l, r};
                std::uint32_t kl = m_chain.left;
                std::uint32_t kr = m_chain.right;
                EncryptBlock(kl, kr);
                l ^= kl;
                r ^= kr;
                m_chain = cipherText;
                break;
            }
        }
        StoreBigEndian(l, block);
        StoreBigEndian(r, block + 4);
    }
    return {};
}

}  // namespace kaldra
