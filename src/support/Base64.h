#pragma once

#include <string>
#include <string_view>

namespace kaldra {

// Standard alphabet with '=' padding.
std::string Base64Encode(std::string_view data);

}  // namespace kaldra
