/*
 * Reads the decimal integer at the front of a text under one of the header's rule sets.
 * SkipToDigits passes the allowed blanks and an optional sign. Each parser then walks the digits
 * and keeps two values at once: the wrapped low bits for Wrap, and a magnitude with a flag for
 * when it leaves the signed range, used by Saturate and Zero. The scan stops at the first
 * non-digit; no digits gives 0.
 */
#include "platform/LeadingInteger.h"

namespace kaldra::platform {
namespace {

bool Skipped(char c, LeadingIntegerRules::Blanks blanks) {
    const auto byte = static_cast<unsigned char>(c);
    switch (blanks) {
        case LeadingIntegerRules::Blanks::None:
            return false;
        case LeadingIntegerRules::Blanks::SpaceTab:
            return c == ' ' || c == '\t';
        case LeadingIntegerRules::Blanks::CSpace:
            return c == ' ' || (c >= '\t' && c <= '\r');
        case LeadingIntegerRules::Blanks::Control:
            // Compared unsigned, so bytes 0x80 and above are not blanks.
            return byte <= ' ';
    }
    return false;
}

// Skips the blanks and the sign; the position of the first digit.
std::size_t SkipToDigits(std::string_view text, const LeadingIntegerRules& rules, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && Skipped(text[i], rules.blanks)) {
        ++i;
    }
    negative = false;
    // Only one sign is taken, so "--5" stops at the second sign and gives 0.
    if (rules.sign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    return i;
}

}  // namespace

std::int32_t ParseLeadingInteger(std::string_view text, const LeadingIntegerRules& rules) {
    constexpr std::uint64_t kMax = 2147483647;
    bool negative = false;
    std::size_t i = SkipToDigits(text, rules, negative);
    // The low 32 bits for wrapping, and whether the magnitude left the range.
    std::uint32_t low = 0;
    std::uint64_t magnitude = 0;
    bool beyond = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint32_t>(text[i] - '0');
        low = low * 10u + digit;
        if (!beyond) {
            magnitude = magnitude * 10 + digit;
            // Once past kMax the magnitude stops growing, so a long digit run cannot overflow it.
            // For example, "2147483648" sets beyond.
            beyond = magnitude > kMax;
        }
    }
    switch (rules.overflow) {
        case LeadingIntegerRules::Overflow::Wrap:
            // Negates in unsigned arithmetic, then casts. "-5" gives 0u-5 = 4294967291, which
            // reads back as -5, and "4294967297" wraps to 1.
            return static_cast<std::int32_t>(negative ? 0u - low : low);
        case LeadingIntegerRules::Overflow::Zero:
            if (beyond) {
                return 0;
            }
            break;
        case LeadingIntegerRules::Overflow::Saturate:
            if (beyond) {
                // Pinned to kMax, so "-9999999999" gives -2147483647, not the 32-bit minimum.
                magnitude = kMax;
            }
            break;
    }
    const auto value = static_cast<std::int32_t>(magnitude);
    return negative ? -value : value;
}

std::int64_t ParseLeadingInteger64(std::string_view text, const LeadingIntegerRules& rules) {
    constexpr std::uint64_t kMax = 9223372036854775807ULL;
    bool negative = false;
    std::size_t i = SkipToDigits(text, rules, negative);
    std::uint64_t low = 0;
    std::uint64_t magnitude = 0;
    bool beyond = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        low = low * 10u + digit;
        if (!beyond) {
            // Tested before multiplying, so the magnitude itself never overflows. It is beyond
            // exactly when magnitude*10+digit would exceed kMax.
            beyond = magnitude > (kMax - digit) / 10;
            // Past the limit the magnitude is pinned at kMax, so Saturate needs no step of its own
            // below.
            magnitude = beyond ? kMax : magnitude * 10 + digit;
        }
    }
    switch (rules.overflow) {
        case LeadingIntegerRules::Overflow::Wrap:
            // low is 64-bit, so this wraps modulo 2^64.
            return static_cast<std::int64_t>(negative ? 0u - low : low);
        case LeadingIntegerRules::Overflow::Zero:
            if (beyond) {
                return 0;
            }
            break;
        case LeadingIntegerRules::Overflow::Saturate:
            break;
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

}  // namespace kaldra::platform
