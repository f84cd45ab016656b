#pragma once
// Hexadecimal text of bytes, both ways.

#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

std::string HexLower(std::string_view bytes);
std::string HexUpper(std::string_view bytes);
// Strict: an even number of hex digits of either case, nothing else.
std::optional<std::string> HexToBytes(std::string_view hex);

}  // namespace kaldra
