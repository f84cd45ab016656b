#include "support/SavedPassword.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/LocalSettings.h"
#include "platform/PrivateProfile.h"
#include "support/BlowfishCipher.h"
#include "support/CipherKeys.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// What older builds stored: the password and its terminator in a zeroed
// 1,024-byte buffer, enciphered whole, kept up to the first zero byte.
std::string OldEncode(std::string_view password, std::string_view key) {
    std::string buffer(1024, '\0');
    buffer.replace(0, password.size(), password);
    EXPECT_TRUE(BlowfishCipher::Create(key)->Encrypt(
        reinterpret_cast<unsigned char*>(buffer.data()), buffer.size()));
    return buffer.substr(0, buffer.find('\0'));
}

// What older builds read back from such a value.
std::string OldDecode(std::string_view stored, std::string_view key) {
    std::string buffer(1024, '\0');
    buffer.replace(0, std::min<std::size_t>(stored.size(), 1023),
                   stored.substr(0, std::min<std::size_t>(stored.size(), 1023)));
    EXPECT_TRUE(BlowfishCipher::Create(key)->Decrypt(
        reinterpret_cast<unsigned char*>(buffer.data()), buffer.size()));
    return buffer.substr(0, buffer.find('\0'));
}

// GameSet.ini as the Windows settings functions leave it: each value's
// bytes written raw on its key's line. Reading goes through our settings
// engine with the login reader's buffer, so line breaks, outer blanks and
// quotes are lost exactly as they are for the player. Values go in batches,
// one section each, so that a broken-off rest of one value cannot land in
// the next one's section.
class RawGameSet {
public:
    std::vector<std::string> StoreAndReadBack(const std::vector<std::string>& values) const {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < values.size(); ++i) {
            out << "[Login" << i << "]\r\nLastUserName=player\r\nLastUserPwd=" << values[i]
                << "\r\n";
        }
        out.close();
        std::vector<std::string> back;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto& read = settings::kLoginLastUserPwd;
            back.push_back(platform::GetPrivateProfileString(
                "Login" + std::to_string(i), read.key.key, read.def, read.buffer, m_path));
        }
        return back;
    }
    std::string StoreAndReadBack(const std::string& value) const {
        return StoreAndReadBack(std::vector<std::string>{value}).front();
    }

private:
    test::TempDir m_dir;
    std::string m_path = m_dir / "GameSet.ini";
};

enum class Alphabet { Ascii, Gbk };

// Printable ASCII (blanks and quotes included), or GBK double-byte
// characters with an ASCII byte to make up odd lengths.
std::string RandomPassword(std::mt19937& rng, std::size_t length, Alphabet alphabet) {
    std::uniform_int_distribution<int> ascii(0x20, 0x7E);
    std::uniform_int_distribution<int> lead(0x81, 0xFE);
    std::uniform_int_distribution<int> trail(0x40, 0xFE);
    std::string out;
    while (out.size() < length) {
        if (alphabet == Alphabet::Gbk && length - out.size() >= 2) {
            int t = trail(rng);
            if (t == 0x7F) {
                t = 0x80;
            }
            out.push_back(static_cast<char>(lead(rng)));
            out.push_back(static_cast<char>(t));
        } else {
            out.push_back(static_cast<char>(ascii(rng)));
        }
    }
    return out;
}

class SavedPasswordTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_key = test::FixtureInstallSetting(install::kSavedPasswordKey);
        ASSERT_FALSE(m_key.empty()) << "fixture InstallSet.ini has no saved password key";
    }
    std::string m_key;
};

// Every new value survives the settings file and decodes to exactly the
// password, for every length 1..64, ASCII and GBK.
TEST_F(SavedPasswordTest, NewValuesRoundTripForEveryPassword) {
    std::mt19937 rng(20261213);
    const RawGameSet file;
    int checked = 0;
    for (const auto alphabet : {Alphabet::Ascii, Alphabet::Gbk}) {
        for (std::size_t length = 1; length <= 64; ++length) {
            std::vector<std::string> passwords;
            std::vector<std::string> values;
            for (int i = 0; i < 50; ++i) {
                passwords.push_back(RandomPassword(rng, length, alphabet));
                values.push_back(EncodeSavedPassword(passwords.back(), m_key));
            }
            const auto back = file.StoreAndReadBack(values);
            for (std::size_t i = 0; i < values.size(); ++i) {
                ASSERT_EQ(back[i], values[i]) << length;
                ASSERT_TRUE(DecodeSavedPassword(back[i], m_key) == passwords[i]) << length;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 2 * 64 * 50);
}

// The boundary cases of the old scheme: a terminator alone in its block,
// blanks and quotes at the ends, and the longest password that fits.
TEST_F(SavedPasswordTest, NewValuesRoundTripAtTheEdges) {
    const std::string cases[] = {
        "",
        "1234567",
        "12345678",
        "1234567812345678",
        " leading blank",
        "trailing blank ",
        "\"quoted\"",
        "'single'",
        "line\r\nbreak",
        "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7",  // GBK, 8 bytes
        std::string(kMaxSavedPasswordLength, 'x'),
    };
    const RawGameSet file;
    for (const auto& password : cases) {
        SCOPED_TRACE(password);
        const std::string stored = EncodeSavedPassword(password, m_key);
        ASSERT_FALSE(stored.empty());
        EXPECT_LE(stored.size(), 1023u);
        EXPECT_EQ(file.StoreAndReadBack(stored), stored);
        EXPECT_EQ(DecodeSavedPassword(stored, m_key), password);
    }
}

// Nothing is stored rather than something that would come back wrong.
TEST_F(SavedPasswordTest, RefusesWhatCannotComeBackWhole) {
    EXPECT_EQ(EncodeSavedPassword(std::string(kMaxSavedPasswordLength + 1, 'x'), m_key), "");
    EXPECT_EQ(EncodeSavedPassword(std::string("a\0b", 3), m_key), "");
    EXPECT_EQ(EncodeSavedPassword("secret", ""), "");
    EXPECT_EQ(DecodeSavedPassword(EncodeSavedPassword("secret", m_key), ""), "");
    EXPECT_EQ(DecodeSavedPassword("", m_key), "");
    // A value saved under another key does not decode to the password.
    EXPECT_NE(DecodeSavedPassword(EncodeSavedPassword("secret", m_key), m_key + "x"), "secret");
}

// Values of older builds keep decoding as they always did; the ones whose
// terminator filled a whole block now come back whole.
TEST_F(SavedPasswordTest, OldValuesKeepDecodingAndCutZeroBlocksAreRecovered) {
    std::mt19937 rng(3253);
    const RawGameSet file;
    int oldFailures = 0;
    int recovered = 0;
    int total = 0;
    for (const auto alphabet : {Alphabet::Ascii, Alphabet::Gbk}) {
        for (std::size_t length = 1; length <= 64; ++length) {
            std::vector<std::string> passwords;
            std::vector<std::string> raws;
            for (int i = 0; i < 30; ++i) {
                passwords.push_back(RandomPassword(rng, length, alphabet));
                raws.push_back(OldEncode(passwords.back(), m_key));
            }
            const auto back = file.StoreAndReadBack(raws);
            for (std::size_t i = 0; i < raws.size(); ++i) {
                const std::string& password = passwords[i];
                const std::string& raw = raws[i];
                const std::string& stored = back[i];
                const std::string old = OldDecode(stored, m_key);
                const std::string now = DecodeSavedPassword(stored, m_key);
                ++total;
                if (old != password) {
                    ++oldFailures;
                }
                if (stored.empty()) {
                    // Older builds read garbage from an empty value; it
                    // means nothing is saved.
                    EXPECT_EQ(now, "");
                } else if (old == password) {
                    EXPECT_EQ(now, password);
                } else if (length % 8 == 0 && stored == raw && raw.size() >= length) {
                    // All the password's blocks are there; only the block of
                    // zeros was cut.
                    EXPECT_TRUE(now == password) << length;
                    ++recovered;
                } else {
                    EXPECT_TRUE(now == old) << length;
                }
            }
        }
    }
    // The old scheme loses a large share of passwords, and every one of the
    // multiples of 8 with intact blocks is now recovered.
    EXPECT_GT(oldFailures, total / 4);
    EXPECT_GT(recovered, 0);
}

// Passwords of 8 and 16 bytes are the case users met most: with this key
// the enciphered zero block holds a zero byte, so the old value is always
// cut there.
TEST_F(SavedPasswordTest, OldValuesOfEightAndSixteenBytes) {
    for (const std::string password : {"abcdefgh", "Passw0rdPassw0rd", "12345678"}) {
        SCOPED_TRACE(password);
        const std::string raw = OldEncode(password, m_key);
        ASSERT_GE(raw.size(), password.size());
        EXPECT_NE(OldDecode(raw, m_key), password);
        EXPECT_EQ(DecodeSavedPassword(raw, m_key), password);
    }
}

// A settings file holding values of older builds, written byte for byte as
// the Windows settings functions wrote them (made with openssl, not with our
// cipher). The last one holds a line feed in its ciphertext: the settings
// file cut it, nothing can bring that password back, and it reads as before.
TEST_F(SavedPasswordTest, OldSettingsFileFixture) {
    const std::string file = KALDRA_TEST_DATA "/GameSet-old-passwords.ini";
    struct Case {
        const char* section;
        std::string password;
        bool readable;
    };
    const Case cases[] = {
        {"Player1", "abcdefgh", true},
        {"Player2", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7", true},
        {"Player3", "1234567", true},
        {"Player4", "Passw0rdPassw0rd", true},
        {"Player5", "\xCD\xE6\xBC\xD2\xD2\xBB\xBA\xC5pw", true},
        {"Player6", "kaldra2008", false},
    };
    const auto& read = settings::kLoginLastUserPwd;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        const std::string stored =
            platform::GetPrivateProfileString(c.section, read.key.key, read.def, read.buffer, file);
        ASSERT_FALSE(stored.empty());
        if (c.readable) {
            EXPECT_EQ(DecodeSavedPassword(stored, m_key), c.password);
        } else {
            EXPECT_TRUE(DecodeSavedPassword(stored, m_key) == OldDecode(stored, m_key));
        }
    }
}

// With some keys the enciphered zero block ends in a blank before its first
// zero byte; the settings file trims that blank from the old value, and the
// password still comes back. "key7229" is such a key: its zero block
// enciphers to e9 16 5e 20 00 ...
TEST(SavedPassword, OldValueWithTrimmedBlankIsRecovered) {
    const std::string key = "key7229";
    const RawGameSet file;
    for (const std::string password : {"abcdefgh", "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7longer!!"}) {
        SCOPED_TRACE(password);
        const std::string raw = OldEncode(password, key);
        ASSERT_EQ(raw.size(), password.size() + 4);
        ASSERT_EQ(raw.back(), ' ');
        const std::string stored = file.StoreAndReadBack(raw);
        ASSERT_EQ(stored.size(), password.size() + 3);
        EXPECT_NE(OldDecode(stored, key), password);
        EXPECT_EQ(DecodeSavedPassword(stored, key), password);
    }
}

// A damaged new value is not trusted: it is read as an old value would be,
// without a crash and without a wrong "success" from the new form.
TEST_F(SavedPasswordTest, DamagedNewValuesFallBackToTheOldReading) {
    const std::string good = EncodeSavedPassword("secret", m_key);
    std::string flipped = good;
    flipped[6] = flipped[6] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        good.substr(0, good.size() - 1),  // not whole Base64
        good.substr(0, 4),                // tag only
        good.substr(0, 4) + "AAAA",       // not whole blocks
        flipped,                          // deciphers to garbage, no zero padding
    };
    for (const auto& stored : cases) {
        SCOPED_TRACE(stored);
        EXPECT_TRUE(DecodeSavedPassword(stored, m_key) == OldDecode(stored, m_key));
    }
}

// Through the real settings file: GameSet.ini, section Login, read with the
// login reader's buffer.
TEST_F(SavedPasswordTest, RoundTripThroughGameSetIni) {
    test::TempDir dir;
    const std::string file = dir / "GameSet.ini";
    const auto& read = settings::kLoginLastUserPwd;
    std::mt19937 rng(1033);
    for (const auto alphabet : {Alphabet::Ascii, Alphabet::Gbk}) {
        for (std::size_t length = 1; length <= 64; ++length) {
            const std::string password = RandomPassword(rng, length, alphabet);
            ASSERT_TRUE(settings::WriteText(file, read.key, EncodeSavedPassword(password, m_key)));
            const std::string stored = settings::ReadText(file, read);
            EXPECT_EQ(DecodeSavedPassword(stored, m_key), password) << length;
        }
    }
}

}  // namespace
}  // namespace kaldra
