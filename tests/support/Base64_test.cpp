/*
 * Checks Base64Encode and Base64Decode in both directions, on the RFC 4648 vectors plus byte
 * strings with zero and high bytes. It also checks that decoding returns an empty optional for any
 * text that is not the one canonical encoding.
 */
#include "support/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace kaldra {
namespace {

// RFC 4648, section 10, and bytes beyond ASCII.
TEST(Base64, Rfc4648VectorsBothWays) {
    struct Case {
        std::string data;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xFB\xFF\xBF", "+/+/"},
        {"user:p\xC3\xA4ss", "dXNlcjpww6Rzcw=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Base64Encode(c.data), c.text);
        EXPECT_EQ(Base64Decode(c.text), c.data);
    }
}

// Decoding is strict so that one byte string has exactly one text.
TEST(Base64, DecodeRefusesNonCanonicalText) {
    // Each text breaks one rule: missing or misplaced padding, nonzero leftover bits, a newline, a
    // space, or characters from the URL-safe alphabet.
    for (const char* text : {"Zg=", "Zg", "Zh==", "Zm9=", "Z===", "=Zg=", "Zg==Zg==", "Zm9v\n",
                             "Zm 9", "Zm-v", "Zm_v", "Zg=a"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Base64Decode(text).has_value());
    }
}

}  // namespace
}  // namespace kaldra
