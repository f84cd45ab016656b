#pragma once
// The one reader of "the decimal number at the start of a text". Its readers
// differ on purpose, each keeping what the files and peers it reads have
// always meant (what may stand before the number, whether it carries a sign,
// what a number beyond 32 bits gives), so every read names its rules, and
// the rules of every reader are written here once. Pure text: no file or OS
// call; it lives in the lowest layer that reads numbers (the settings files).

#include <cstdint>
#include <string_view>

namespace kaldra::platform {

struct LeadingIntegerRules {
    // What may stand before the number and is skipped.
    enum class Blanks {
        None,      // nothing: the text must start with the number
        SpaceTab,  // blanks and tabs
        CSpace,    // the C library's white space: blank, \t, \n, \v, \f, \r
        Control,   // every byte up to and including the blank (0x00-0x20)
    };
    // A magnitude beyond the 32-bit range.
    enum class Overflow {
        Saturate,  // stops at 2147483647 (so -2147483647 with a '-')
        Wrap,      // wraps modulo 2^32, as a 32-bit accumulator does
        Zero,      // gives 0, as does -2147483648
    };
    Blanks blanks = Blanks::None;
    bool sign = false;  // one '+' or '-' may come first
    Overflow overflow = Overflow::Saturate;
};

// The value of the digits that follow the skipped blanks and the sign, up to
// the first other character; 0 when no digit follows.
std::int32_t ParseLeadingInteger(std::string_view text, const LeadingIntegerRules& rules);
// The same read into 64 bits, for sizes beyond 2 GiB; the overflow rules
// apply at the 64-bit range.
std::int64_t ParseLeadingInteger64(std::string_view text, const LeadingIntegerRules& rules);

// The readers.
// Settings files: the Windows profile functions' reading.
inline constexpr LeadingIntegerRules kProfileIntegerRules{
    LeadingIntegerRules::Blanks::Control, true, LeadingIntegerRules::Overflow::Wrap};
// Catalogue and version list fields: nothing before the digits, no sign.
inline constexpr LeadingIntegerRules kListNumberRules{LeadingIntegerRules::Blanks::None, false,
                                                      LeadingIntegerRules::Overflow::Saturate};
// The client version file's build number (and the client's own build).
inline constexpr LeadingIntegerRules kBuildNumberRules{LeadingIntegerRules::Blanks::SpaceTab, true,
                                                       LeadingIntegerRules::Overflow::Saturate};
// The reply code at the start of an account server reply ("101 ok").
inline constexpr LeadingIntegerRules kReplyCodeRules{LeadingIntegerRules::Blanks::CSpace, true,
                                                     LeadingIntegerRules::Overflow::Zero};
// HTTP answers and URLs: status codes, lengths, ports, date fields.
inline constexpr LeadingIntegerRules kHttpNumberRules{LeadingIntegerRules::Blanks::SpaceTab, true,
                                                      LeadingIntegerRules::Overflow::Saturate};

}  // namespace kaldra::platform
