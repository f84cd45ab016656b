#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

// Standard alphabet with '=' padding.
std::string Base64Encode(std::string_view data);
// The bytes of canonical padded Base64 (length a multiple of 4, unused bits
// zero); nullopt for anything else.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace kaldra
