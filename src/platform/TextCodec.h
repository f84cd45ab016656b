#pragma once
// GBK <-> UTF-8. Files and the wire carry GBK; the user and local paths see
// UTF-8.

#include <optional>
#include <string>
#include <string_view>

namespace kaldra::platform {

// nullopt when the input is not valid in its encoding.
std::optional<std::string> TryGbkToUtf8(std::string_view gbk);
std::optional<std::string> TryUtf8ToGbk(std::string_view utf8);

// Lossy forms for display: invalid bytes become '?'.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace kaldra::platform
