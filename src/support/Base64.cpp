/*
 * Converts bytes to and from Base64 text with the standard alphabet and '=' padding. Encoding
 * packs three bytes at a time into a 24-bit value and emits four 6-bit digits. Decoding reverses
 * that one four-character group at a time and accepts only canonical text, so each byte string has
 * exactly one accepted encoding.
 */
#include "support/Base64.h"

namespace kaldra {

std::string Base64Encode(std::string_view data) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes becomes four characters: 4 bytes reserve (4 + 2) / 3 * 4
    // = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                           (static_cast<unsigned char>(data[i + 1]) << 8) |
                           static_cast<unsigned char>(data[i + 2]);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    // rest is 0, 1 or 2. One byte "M" gives v = 0x4D0000, digits 19 and 16, so "TQ=="; two bytes
    // give three digits and a single '='.
    const std::size_t rest = data.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(data[i]) << 16;
        if (rest == 2) {
            v |= static_cast<unsigned char>(data[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace kaldra

namespace kaldra {

std::optional<std::string> Base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        if (c == '+') {
            return 62;
        }
        if (c == '/') {
            return 63;
        }
        return -1;
    };
    std::string out;
    out.reserve(text.size() / 4 * 3);
    // An empty text passes the length check and returns an empty string.
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is honoured only in the final group; an '=' in any earlier group reaches
        // value(), gets -1 and the text is refused.
        const int pads = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // A lone '=' in the third place with a digit after it would count as one pad here, so it
        // is refused explicitly.
        if (pads == 1 && text[i + 2] == '=') {
            return std::nullopt;  // "x=y=" style
        }
        unsigned v = 0;
        // Only the 4 - pads real digits are packed, the first into bits 23..18; the places of
        // missing digits stay zero.
        for (int j = 0; j < 4 - pads; ++j) {
            const int d = value(text[i + j]);
            if (d < 0) {
                return std::nullopt;
            }
            v |= static_cast<unsigned>(d) << (18 - 6 * j);
        }
        // Bits beyond the last byte must be zero, or two texts would give
        // the same bytes.
        if ((pads == 1 && (v & 0xFF) != 0) || (pads == 2 && (v & 0xFFFF) != 0)) {
            return std::nullopt;
        }
        // Two pads leave one byte, one pad two bytes, none three.
        out.push_back(static_cast<char>(v >> 16));
        if (pads < 2) {
            out.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
        if (pads < 1) {
            out.push_back(static_cast<char>(v & 0xFF));
        }
    }
    return out;
}

}  // namespace kaldra
