#include "support/SavedPassword.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "config/LocalSettings.h"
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
    BlowfishCipher(key).Encrypt(reinterpret_cast<unsigned char*>(buffer.data()), buffer.size());
    return buffer.substr(0, buffer.find('\0'));
}

// What older builds read back from such a value.
std::string OldDecode(std::string_view stored, std::string_view key) {
    std::string buffer(1024, '\0');
    buffer.replace(0, std::min<std::size_t>(stored.size(), 1023),
                   stored.substr(0, std::min<std::size_t>(stored.size(), 1023)));
    BlowfishCipher(key).Decrypt(reinterpret_cast<unsigned char*>(buffer.data()), buffer.size());
    return buffer.substr(0, buffer.find('\0'));
}

// What the settings file gives back of a raw value: the line ends at CR or
// LF, outer blanks go, then one pair of enclosing quotes.
std::string AsTheSettingsFileReturnsIt(std::string value) {
    value = value.substr(0, value.find_first_of("\r\n"));
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

bool SurvivesTheSettingsFile(std::string_view value) {
    return AsTheSettingsFileReturnsIt(std::string(value)) == value && value.size() <= 1023 &&
           value.find('\0') == std::string_view::npos;
}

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
    int checked = 0;
    for (const auto alphabet : {Alphabet::Ascii, Alphabet::Gbk}) {
        for (std::size_t length = 1; length <= 64; ++length) {
            for (int i = 0; i < 100; ++i) {
                const std::string password = RandomPassword(rng, length, alphabet);
                const std::string stored = EncodeSavedPassword(password, m_key);
                ASSERT_TRUE(SurvivesTheSettingsFile(stored)) << stored;
                ASSERT_EQ(DecodeSavedPassword(stored, m_key), password) << stored;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 2 * 64 * 100);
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
    for (const auto& password : cases) {
        SCOPED_TRACE(password);
        const std::string stored = EncodeSavedPassword(password, m_key);
        ASSERT_FALSE(stored.empty());
        EXPECT_TRUE(SurvivesTheSettingsFile(stored));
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
    int oldFailures = 0;
    int recovered = 0;
    int total = 0;
    for (const auto alphabet : {Alphabet::Ascii, Alphabet::Gbk}) {
        for (std::size_t length = 1; length <= 64; ++length) {
            for (int i = 0; i < 50; ++i) {
                const std::string password = RandomPassword(rng, length, alphabet);
                const std::string raw = OldEncode(password, m_key);
                const std::string stored = AsTheSettingsFileReturnsIt(raw);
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
