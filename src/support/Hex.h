#pragma once
// Hexadecimal text of bytes, both ways: the one codec of the client (digests,
// signatures, keys, the configuration backup on the wire).

#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

std::string HexLower(std::string_view bytes);
std::string HexUpper(std::string_view bytes);

// What a last digit without its pair means.
enum class OddHexDigit {
    Refuse,         // the text is not hex (keys, signatures)
    HighNibbleOnly  // it is a byte's high nibble, the low one 0 (the backup reply)
};

// Two digits of either case per byte, high nibble first; nullopt when the
// text holds anything but hex digits, or an odd digit the rule refuses.
std::optional<std::string> HexToBytes(std::string_view hex, OddHexDigit odd = OddHexDigit::Refuse);

}  // namespace kaldra
