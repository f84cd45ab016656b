/*
 * Encodes bytes as two hex digits each, high nibble first, in lower or upper case, and parses such
 * text back in either case.
 */
#include "support/Hex.h"

namespace kaldra {
namespace {

std::string Encode(std::string_view bytes, const char* digits) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

int Nibble(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string HexLower(std::string_view bytes) {
    return Encode(bytes, "0123456789abcdef");
}

std::string HexUpper(std::string_view bytes) {
    return Encode(bytes, "0123456789ABCDEF");
}

std::optional<std::string> HexToBytes(std::string_view hex, OddHexDigit odd) {
    // The odd length is checked before any digit is looked at: "abc" is refused under Refuse,
    // while under HighNibbleOnly it gives 0xAB, 0xC0.
    if (hex.size() % 2 != 0 && odd == OddHexDigit::Refuse) {
        return std::nullopt;
    }
    std::string out;
    out.reserve((hex.size() + 1) / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = Nibble(hex[i]);
        // A missing last digit counts as 0, so the final byte holds only its high nibble.
        const int low = i + 1 < hex.size() ? Nibble(hex[i + 1]) : 0;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "7f" gives 7 * 16 + 15 = 127. An empty text gives an empty string.
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

}  // namespace kaldra
