#include "platform/LeadingInteger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kaldra::platform {
namespace {

// Four readers used to have four parsers of their own. They still differ on
// purpose, and these rows pin every difference: what may stand before the
// digits, the sign, and a number beyond 32 bits.
TEST(LeadingInteger, EachReaderKeepsItsOwnRules) {
    struct Case {
        std::string text;
        std::int32_t profile;  // settings files
        std::int32_t list;     // catalogue and version list fields
        std::int32_t build;    // client version file
        std::int32_t reply;    // account server reply code
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0},
        {"101", 101, 101, 101, 101},
        {"101 ok", 101, 101, 101, 101},
        {"103+", 103, 103, 103, 103},
        {"007", 7, 7, 7, 7},
        {"x1", 0, 0, 0, 0},
        // What may stand before the number.
        {" 5", 5, 0, 5, 5},
        {"\t5", 5, 0, 5, 5},
        {"\n5", 5, 0, 0, 5},
        {"\r\v\f5", 5, 0, 0, 5},
        {std::string("\x01"
                     "5"),
         5, 0, 0, 0},
        {std::string("\0"
                     "5",
                     2),
         5, 0, 0, 0},
        // The sign.
        {"-5", -5, 0, -5, -5},
        {"+5", 5, 0, 5, 5},
        {" -5", -5, 0, -5, -5},
        {"- 5", 0, 0, 0, 0},
        {"+-5", 0, 0, 0, 0},
        // The 32-bit edge.
        {"2147483647", 2147483647, 2147483647, 2147483647, 2147483647},
        {"-2147483647", -2147483647, 0, -2147483647, -2147483647},
        {"2147483648", -2147483647 - 1, 2147483647, 2147483647, 0},
        {"-2147483648", -2147483647 - 1, 0, -2147483647, 0},
        {"4294967296", 0, 2147483647, 2147483647, 0},
        {"4294967301", 5, 2147483647, 2147483647, 0},
        // Settings keep the low 32 bits (4135583743) as the 32-bit original did.
        {"99999999999999999999999", -159383553, 2147483647, 2147483647, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(ParseLeadingInteger(c.text, kProfileIntegerRules), c.profile);
        EXPECT_EQ(ParseLeadingInteger(c.text, kListNumberRules), c.list);
        EXPECT_EQ(ParseLeadingInteger(c.text, kBuildNumberRules), c.build);
        EXPECT_EQ(ParseLeadingInteger(c.text, kReplyCodeRules), c.reply);
    }
}

}  // namespace
}  // namespace kaldra::platform

namespace kaldra::platform {
namespace {

// The engine's reader of lengths and ports used to be a parser of its own
// that stopped short before 64 bits overflowed; the one reader now saturates
// there. Below that both agree, sizes beyond 2 GiB included.
TEST(LeadingInteger, HttpNumbersReadSixtyFourBits) {
    struct Case {
        std::string text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"  \t1024", 1024},
        {"+17 bytes", 17},
        {"-5", -5},
        {"\r\n5", 0},
        {"4294967296", 4294967296LL},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"123456789012345678901234567890", INT64_MAX},
        {"-9223372036854775807", -INT64_MAX},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.text);
        EXPECT_EQ(ParseLeadingInteger64(tc.text, kHttpNumberRules), tc.value);
    }
    // Wrap and Zero keep their meaning at 64 bits.
    EXPECT_EQ(ParseLeadingInteger64("18446744073709551617", kProfileIntegerRules), 1);
    EXPECT_EQ(ParseLeadingInteger64("9223372036854775808", kReplyCodeRules), 0);
}

}  // namespace
}  // namespace kaldra::platform
