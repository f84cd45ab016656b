/*
 * Converts between hex text and bytes so test tables can write byte strings as hex.
 */
#pragma once
// Hex text <-> bytes for tables of published vectors.

#include <cstdlib>
#include <string>
#include <string_view>

namespace kaldra::test {

// Reads two digits per byte, so a trailing odd digit is dropped: "ABC" gives the single byte 0xAB.
inline std::string FromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(
            static_cast<char>(std::strtoul(std::string(hex.substr(i, 2)).c_str(), nullptr, 16)));
    }
    return out;
}

// Uppercase digits, two per byte, high nibble first: the bytes 0x0F 0xA5 give "0FA5".
inline std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
    }
    return out;
}

}  // namespace kaldra::test
