#include "support/Hex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kaldra {
namespace {

TEST(Hex, EncodesBothCases) {
    EXPECT_EQ(HexUpper(std::string("\x00\x0F\xA5\xFF", 4)), "000FA5FF");
    EXPECT_EQ(HexLower(std::string("\x00\x0F\xA5\xFF", 4)), "000fa5ff");
    EXPECT_EQ(HexUpper(""), "");
}

// One decoder for keys and signatures (strict) and for the backup reply,
// which has always taken an odd last digit as a high nibble. The rows pin
// both readings.
TEST(Hex, DecodesByTheReadersRuleForAnOddDigit) {
    const struct {
        std::string text;
        std::optional<std::string> strict;
        std::optional<std::string> highNibble;
    } cases[] = {
        {"000FA5FF", std::string("\x00\x0F\xA5\xFF", 4), std::string("\x00\x0F\xA5\xFF", 4)},
        {"a5fF", std::string("\xA5\xFF"), std::string("\xA5\xFF")},
        {"ABC", std::nullopt, std::string("\xAB\xC0")},
        {"A", std::nullopt, std::string("\xA0")},
        {"", std::string(), std::string()},
        {"0G", std::nullopt, std::nullopt},
        {"12 4", std::nullopt, std::nullopt},
        {"12\r", std::nullopt, std::nullopt},
        {"G", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HexToBytes(c.text), c.strict);
        EXPECT_EQ(HexToBytes(c.text, OddHexDigit::HighNibbleOnly), c.highNibble);
    }
}

}  // namespace
}  // namespace kaldra
