/*
 * Tests that EncryptFile and DecryptFile turn a file into whole 1,000-byte chunks of Blowfish ECB
 * and back. They cover the size rule, openssl deciphering the files, a cut-short ciphertext,
 * source and target as the same path, and failures that leave the disk untouched. SetUp reads the
 * key from the fixture install settings before each test. Each test then writes its inputs into
 * its own TempDir m_dir and reads the results back from there.
 */
#include "support/FileCipher.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/BlowfishCipher.h"
#include "support/CipherKeys.h"
#include "support/HostTools.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// Builds bytes that depend only on their position, each below 251: index 0 gives 7, index 1 gives
// 138, and index 2 gives 269 % 251 = 18. A run of the same size always has the same content.
std::string Pattern(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    return out;
}

class FileCipherTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = test::FixtureInstallSetting(install::kPluginListKey);
        // An ASSERT in SetUp stops the test before its body runs, so every test body may use m_key
        // as a non-empty key.
        ASSERT_FALSE(m_key.empty()) << "fixture InstallSet.ini has no plugin list key";
    }
    test::TempDir m_dir;
    std::string m_key;
};

// The size law: n bytes encipher to (n / 1000 + 1) * 1000, decipher to the
// same length, and give back the source followed by zeros.
TEST_F(FileCipherTest, RoundTripSizes) {
    struct Case {
        std::size_t source;
        std::size_t cipher;
    };
    // Traced through the rule: 0 bytes still give one chunk of 1000, 999 / 1000 + 1 = 1 chunk, and
    // 1000 / 1000 + 1 = 2 chunks, so an exact multiple gains a whole zero chunk.
    const Case cases[] = {{0, 1000},    {1, 1000},    {999, 1000},
                          {1000, 2000}, {1001, 2000}, {5000, 6000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string plain = Pattern(c.source);
        const std::string src = m_dir.WriteFile("plain.bin", plain);
        ASSERT_TRUE(EncryptFile(src, m_dir / "cipher.bin", m_key));
        const std::string cipher = m_dir.ReadFile("cipher.bin");
        ASSERT_EQ(cipher.size(), c.cipher);

        // Each 1,000-byte chunk is plain ECB of the zero-padded source.
        std::string padded = plain;
        padded.resize(c.cipher, '\0');
        // A fresh cipher from the same key enciphers the whole padded buffer in one call. Equal
        // output shows the file adds no header and carries nothing from one chunk to the next.
        auto reference = BlowfishCipher::Create(m_key);
        ASSERT_TRUE(reference.ok());
        ASSERT_TRUE(
            reference->Encrypt(reinterpret_cast<unsigned char*>(padded.data()), padded.size()));
        EXPECT_TRUE(cipher == padded);

        ASSERT_TRUE(DecryptFile(m_dir / "cipher.bin", m_dir / "back.bin", m_key));
        std::string expected = plain;
        // Deciphering keeps the padding: a 1-byte source comes back as 1000 bytes, the source byte
        // followed by 999 zeros.
        expected.resize(c.cipher, '\0');
        EXPECT_TRUE(m_dir.ReadFile("back.bin") == expected);
    }
}

// Any standard Blowfish reads our files: openssl deciphers them to the same
// bytes.
TEST_F(FileCipherTest, OpensslDeciphersTheSameBytes) {
    KALDRA_SKIP_ON_WINDOWS("openssl of the host deciphers");
    ASSERT_TRUE(platform::FindInPath("openssl")) << "scripts/install-deps.sh installs openssl";
    const std::string plain = Pattern(2345);
    const std::string src = m_dir.WriteFile("plain.bin", plain);
    ASSERT_TRUE(EncryptFile(src, m_dir / "cipher.bin", m_key));
    // openssl enc takes a 16-byte key; the key schedule repeats the key
    // bytes, so a key that divides 16 gives the same cipher repeated.
    ASSERT_EQ(16 % m_key.size(), 0u);
    std::string repeated;
    // Because the key length divides 16, the loop stops at exactly 16 bytes. A 4-byte key is
    // appended four times, and an 8-byte key twice.
    while (repeated.size() < 16) {
        repeated += m_key;
    }
    std::string hexKey;
    for (const char c : repeated) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // Lowercase hex, high nibble first, giving the 32 hex digits that -K takes.
        hexKey.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        hexKey.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
    }
    // -nopad is used because the chunks end in zero fill, not block-cipher padding. Naming
    // -provider replaces openssl's default provider set, so default is listed next to legacy,
    // which holds Blowfish.
    const int status = test::RunProgram({"openssl", "enc", "-d", "-bf-ecb", "-provider", "legacy",
                                         "-provider", "default", "-nopad", "-K", hexKey, "-in",
                                         m_dir / "cipher.bin", "-out", m_dir / "openssl.bin"});
    ASSERT_EQ(status, 0) << "openssl could not decipher (legacy provider missing?)";
    std::string expected = plain;
    // 2345 / 1000 + 1 = 3 chunks, so openssl gives 3000 bytes.
    expected.resize(3000, '\0');
    EXPECT_TRUE(m_dir.ReadFile("openssl.bin") == expected);
}

// A ciphertext that is not whole chunks (cut in transfer) still deciphers
// chunk by chunk to its own length; whole blocks come back exactly.
TEST_F(FileCipherTest, ShortCiphertextKeepsItsLength) {
    const std::string plain = Pattern(1500);
    const std::string src = m_dir.WriteFile("plain.bin", plain);
    ASSERT_TRUE(EncryptFile(src, m_dir / "cipher.bin", m_key));
    // 1203 bytes are one whole chunk plus 203 bytes. Those 203 bytes are 25 Blowfish blocks of 8
    // plus 3 stray bytes, so bytes 0 to 1199 must match and the last 3 are only counted.
    const std::string cut = m_dir.ReadFile("cipher.bin").substr(0, 1203);
    m_dir.WriteFile("cut.bin", cut);
    ASSERT_TRUE(DecryptFile(m_dir / "cut.bin", m_dir / "back.bin", m_key));
    const std::string back = m_dir.ReadFile("back.bin");
    ASSERT_EQ(back.size(), 1203u);
    EXPECT_TRUE(back.substr(0, 1200) == plain.substr(0, 1200));
}

TEST_F(FileCipherTest, SourceMayBeTheTarget) {
    const std::string plain = Pattern(1234);
    const std::string path = m_dir.WriteFile("list.txt", plain);
    // The same path is both input and output in both directions. 1234 bytes grow to 2000 and
    // decipher back to 2000.
    ASSERT_TRUE(EncryptFile(path, path, m_key));
    ASSERT_TRUE(DecryptFile(path, path, m_key));
    std::string expected = plain;
    expected.resize(2000, '\0');
    EXPECT_TRUE(m_dir.ReadFile("list.txt") == expected);
}

// Failures return 0, say why, leave an existing target as it was and leave
// no temporary file behind.
TEST_F(FileCipherTest, FailuresChangeNothing) {
    const std::string src = m_dir.WriteFile("plain.bin", Pattern(10));
    const std::string target = m_dir.WriteFile("target.bin", "keep me");
    // Writing sub/.keep creates the folder sub, so the directory holds exactly plain.bin,
    // target.bin and sub.
    m_dir.WriteFile("sub/.keep", "");
    struct Case {
        const char* name;
        std::string src;
        std::string dst;
        std::string key;
        const char* encryptError;
        const char* decryptError;
    };
    // Decryption reports the same cases with the roles swapped: the source is the ciphertext file
    // and the target is the plaintext file.
    const Case cases[] = {
        {"missing source", m_dir / "missing.bin", target, m_key,
         "Error opening source plaintext file!", "Error opening ciphertext file!"},
        {"source is a folder", m_dir / "sub", target, m_key, "Error opening source plaintext file!",
         "Error opening ciphertext file!"},
        {"target folder missing", src, m_dir / "nowhere/out.bin", m_key,
         "Error opening destination ciphertext file!", "Error opening plaintext file!"},
        {"empty key", src, target, "", "Incorrect key length", "Incorrect key length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Status encrypted = EncryptFile(c.src, c.dst, c.key);
        EXPECT_FALSE(encrypted.ok());
        EXPECT_EQ(encrypted.error(), c.encryptError);
        const Status decrypted = DecryptFile(c.src, c.dst, c.key);
        EXPECT_FALSE(decrypted.ok());
        EXPECT_EQ(decrypted.error(), c.decryptError);
        EXPECT_EQ(m_dir.ReadFile("target.bin"), "keep me");
        const auto entries = platform::ListDirectory(m_dir.Path());
        ASSERT_TRUE(entries);
        // Three entries after each case mean no temporary file was left and the folder nowhere was
        // not created.
        EXPECT_EQ(entries->size(), 3u);  // plain.bin, target.bin, sub
    }
}

}  // namespace
}  // namespace kaldra
