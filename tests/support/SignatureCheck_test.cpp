/*
 * Tests detached libsodium signatures. Fresh key pairs sign test messages, and
 * VerifyDetachedSignature and VerifyFileSignature must tell a valid signature from a mismatch, a
 * malformed signature, a malformed key or an unreadable file. The helpers give a key's public half
 * as hex text, the form the checks take, and sign bytes with its secret half.
 */
#include "support/SignatureCheck.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cctype>
#include <string>

#include "support/TempDir.h"

namespace kaldra {
namespace {

// The public key is held as hex text, as the checks take it, while the secret key stays raw bytes
// for signing.
struct KeyPair {
    std::string publicHex;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

KeyPair MakeKeyPair() {
    // sodium_init must run before any key is made; it returns 1 when already set up, so only a
    // negative value means failure.
    EXPECT_GE(sodium_init(), 0);
    KeyPair pair;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
    crypto_sign_keypair(pub.data(), pair.secret.data());
    // Two hex digits per key byte plus the terminator that sodium_bin2hex writes.
    char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
    sodium_bin2hex(hex, sizeof hex, pub.data(), pub.size());
    pair.publicHex = hex;
    return pair;
}

std::string Sign(const KeyPair& pair, std::string_view message) {
    // A detached signature is always crypto_sign_BYTES long and kept apart from the message;
    // nullptr skips reporting its length.
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         pair.secret.data());
    return sig;
}

std::string ToHex(std::string_view bytes) {
    std::string hex(2 * bytes.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    // Drops the terminator sodium_bin2hex wrote into the extra byte, so the string holds only the
    // digits.
    hex.pop_back();
    return hex;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

TEST(SignatureCheck, AcceptsOnlyTheMakersSignatureOfTheseBytes) {
    const KeyPair maker = MakeKeyPair();
    const KeyPair other = MakeKeyPair();
    // The literal's size, so the embedded zero byte is part of the message.
    constexpr char kBytes[] = "PK\x03\x04 scanner package\0bytes";
    const std::string message(kBytes, sizeof kBytes - 1);
    const std::string sig = Sign(maker, message);
    std::string flipped = message;
    // Byte 5 is the first letter after the header bytes and the blank, so the message differs from
    // the signed bytes by one bit.
    flipped[5] ^= 0x01;
    std::string badSig = sig;
    badSig[0] ^= 0x01;

    struct Case {
        const char* name;
        std::string message;
        std::string signature;
        std::string key;
        SignatureStatus expected;
    };
    // A 63-byte signature is one byte short, and dropping two hex digits leaves a 31-byte key, so
    // both are rejected as malformed rather than as a mismatch.
    const Case cases[] = {
        {"raw signature", message, sig, maker.publicHex, SignatureStatus::Valid},
        {"hex signature with line end", message, ToHex(sig) + "\r\n", maker.publicHex,
         SignatureStatus::Valid},
        {"upper-case key with blanks", message, sig, " " + Upper(maker.publicHex) + "\n",
         SignatureStatus::Valid},
        {"one bit of the file changed", flipped, sig, maker.publicHex, SignatureStatus::Mismatch},
        {"one bit of the signature changed", message, badSig, maker.publicHex,
         SignatureStatus::Mismatch},
        {"signed by another key", message, Sign(other, message), maker.publicHex,
         SignatureStatus::Mismatch},
        {"empty signature", message, "", maker.publicHex, SignatureStatus::BadSignature},
        {"cut signature", message, sig.substr(0, 63), maker.publicHex,
         SignatureStatus::BadSignature},
        {"hex signature with a bad digit", message, "zz" + ToHex(sig).substr(2), maker.publicHex,
         SignatureStatus::BadSignature},
        {"no key configured", message, sig, "", SignatureStatus::BadKey},
        {"short key", message, sig, maker.publicHex.substr(2), SignatureStatus::BadKey},
        {"key with a bad digit", message, sig, "g" + maker.publicHex.substr(1),
         SignatureStatus::BadKey},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VerifyDetachedSignature(c.message, c.signature, c.key), c.expected) << c.name;
    }
}

TEST(SignatureCheck, FilesOnDisk) {
    const KeyPair maker = MakeKeyPair();
    test::TempDir dir;
    const std::string content(300000, 'x');
    const auto file = dir.WriteFile("update.exe", content);
    const auto sig = dir.WriteFile("update.exe.sig", Sign(maker, content));
    EXPECT_EQ(VerifyFileSignature(file, sig, maker.publicHex), SignatureStatus::Valid);
    EXPECT_EQ(VerifyFileSignature(file, dir / "missing.sig", maker.publicHex),
              SignatureStatus::Unreadable);
    EXPECT_EQ(VerifyFileSignature(dir / "missing.exe", sig, maker.publicHex),
              SignatureStatus::Unreadable);
    // Rewrites the same path with one byte more, so the earlier signature no longer matches its
    // content.
    dir.WriteFile("update.exe", content + "!");
    EXPECT_EQ(VerifyFileSignature(file, sig, maker.publicHex), SignatureStatus::Mismatch);
}

}  // namespace
}  // namespace kaldra
