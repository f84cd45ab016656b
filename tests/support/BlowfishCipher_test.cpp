/*
 * Tests BlowfishCipher against published ECB, variable-key and chaining vectors, then its key
 * length cap and its refusals. Cipher builds a cipher from a key and an optional starting chain
 * block. Apply runs one Encrypt or Decrypt in place on a copy and returns it. Vectors are hex text
 * that FromHex and ToHex convert. In CBC and CFB the cipher keeps a running block between calls,
 * so a test uses ResetChain or a fresh cipher before starting over.
 */
#include "support/BlowfishCipher.h"

#include <gtest/gtest.h>

#include <string>

#include "support/HexBytes.h"

namespace kaldra {
namespace {

using test::FromHex;
using test::ToHex;

// The default chain block is a default-constructed CipherBlock; only the chaining test passes its
// own.
BlowfishCipher Cipher(std::string_view key, CipherBlock chain = {}) {
    return BlowfishCipher::Create(key, chain).value();
}

// Takes data by value and transforms that copy in place, so the caller's input stays intact for
// the other direction; a failed status is reported, but the buffer is still returned.
std::string Apply(BlowfishCipher& cipher, std::string data, CipherMode mode, bool encrypt) {
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    const Status done = encrypt ? cipher.Encrypt(bytes, data.size(), mode)
                                : cipher.Decrypt(bytes, data.size(), mode);
    EXPECT_TRUE(done.ok()) << done.error();
    return data;
}

// All three are 16 hex digits, one 8-byte key or block each.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published single-block ECB vectors.
constexpr Vector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(BlowfishCipher, PublishedEcbVectorsBothWays) {
    // The same cipher object decrypts after encrypting, which the vectors accept since ECB carries
    // no block from one call to the next.
    for (const auto& v : kEcbVectors) {
        SCOPED_TRACE(v.key);
        const std::string key = FromHex(v.key);
        BlowfishCipher cipher = Cipher(key);
        EXPECT_EQ(ToHex(Apply(cipher, FromHex(v.plain), CipherMode::ECB, true)), v.cipher);
        EXPECT_EQ(ToHex(Apply(cipher, FromHex(v.cipher), CipherMode::ECB, false)), v.plain);
    }
}

// The variable-key-length set: the first n bytes of one long key, one block.
TEST(BlowfishCipher, PublishedVariableKeyVectors) {
    // 24 bytes; the prefixes of length 1 to 24 each encrypt the same plaintext block, and
    // kExpected[n - 1] holds the result for length n.
    const std::string longKey = FromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    constexpr const char* kExpected[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
        "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
        "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
        "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
        "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
    };
    for (std::size_t n = 1; n <= longKey.size(); ++n) {
        SCOPED_TRACE(n);
        BlowfishCipher cipher = Cipher(std::string_view(longKey).substr(0, n));
        EXPECT_EQ(ToHex(Apply(cipher, FromHex("FEDCBA9876543210"), CipherMode::ECB, true)),
                  kExpected[n - 1]);
    }
}

// The published chaining-mode data: "7654321 Now is the time for " and its
// terminating zero, zero-filled to whole blocks.
TEST(BlowfishCipher, PublishedChainingVectors) {
    // A 16-byte key; the IV is given as two 32-bit words.
    const std::string key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    const CipherBlock iv{0xFEDCBA98, 0x76543210};
    // 28 text characters plus four zero bytes make 32 bytes, four whole blocks, since partial
    // blocks are refused.
    const std::string plain("7654321 Now is the time for \0\0\0\0", 32);
    struct Case {
        CipherMode mode;
        const char* cipher;
    };
    const Case cases[] = {
        {CipherMode::CBC, "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
        {CipherMode::CFB, "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3384ECE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        BlowfishCipher cipher = Cipher(key, iv);
        EXPECT_EQ(ToHex(Apply(cipher, plain, c.mode, true)), c.cipher);
        // Decryption must start from the same IV as encryption; without the reset it would chain
        // on from the last ciphertext block.
        cipher.ResetChain();
        EXPECT_EQ(Apply(cipher, FromHex(c.cipher), c.mode, false), plain);

        // The running block carries over between calls: two halves give the
        // same bytes as one call.
        BlowfishCipher parts = Cipher(key, iv);
        // 16 bytes is two whole blocks, so each half is block-aligned on its own.
        const std::string first = Apply(parts, plain.substr(0, 16), c.mode, true);
        const std::string second = Apply(parts, plain.substr(16), c.mode, true);
        EXPECT_EQ(ToHex(first + second), c.cipher);
    }
}

// Key bytes past the 56th are ignored, while dropping the 56th byte changes the result.
TEST(BlowfishCipher, KeyBeyond56BytesIsCut) {
    std::string key56;
    // The letters A to Z repeated to 56 bytes, so the three keys differ only in their tail.
    for (int i = 0; i < 56; ++i) {
        key56.push_back(static_cast<char>('A' + i % 26));
    }
    BlowfishCipher exact = Cipher(key56);
    BlowfishCipher longer = Cipher(key56 + "ignored tail");
    BlowfishCipher shorter = Cipher(key56.substr(0, 55));
    const std::string block = FromHex("0123456789ABCDEF");
    const std::string expected = Apply(exact, block, CipherMode::ECB, true);
    EXPECT_EQ(Apply(longer, block, CipherMode::ECB, true), expected);
    EXPECT_NE(Apply(shorter, block, CipherMode::ECB, true), expected);
}

TEST(BlowfishCipher, MisuseFailsWithItsText) {
    const auto message = [](const auto& result) -> std::string {
        return result.ok() ? "no failure" : result.error();
    };
    // An empty key and a zero length given with a pointer both fail with the same text.
    EXPECT_EQ(message(BlowfishCipher::Create(std::string_view{})), "Incorrect key length");
    const unsigned char key[1] = {1};
    EXPECT_EQ(message(BlowfishCipher::Create(key, 0)), "Incorrect key length");

    BlowfishCipher cipher = Cipher("key");
    // 0 is refused as well, and 1, 7, 12 and 1001 are not multiples of the 8-byte block; the
    // 1008-byte buffer covers the longest length, 1001.
    for (const std::size_t length : {0, 1, 7, 12, 1001}) {
        SCOPED_TRACE(length);
        for (const auto mode : {CipherMode::ECB, CipherMode::CBC, CipherMode::CFB}) {
            // Refilled for each mode, so the unchanged check covers each Encrypt and Decrypt pair.
            std::string buffer(1008, 'x');
            auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
            EXPECT_EQ(message(cipher.Encrypt(bytes, length, mode)), "Incorrect buffer length");
            EXPECT_EQ(message(cipher.Decrypt(bytes, length, mode)), "Incorrect buffer length");
            // Refused before touching anything.
            EXPECT_EQ(buffer, std::string(1008, 'x'));
        }
    }
}

}  // namespace
}  // namespace kaldra
