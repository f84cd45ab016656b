#pragma once
// Where the reference server answers the account forms. The publisher writes
// the same paths into the remote settings, so both sides agree by default.

#include <string_view>

namespace kaldra::refserver {

inline constexpr std::string_view kLoginPath = "/account/login.php";
inline constexpr std::string_view kDataPath = "/account/data.php";
inline constexpr std::string_view kRegisterPath = "/account/register.php";

}  // namespace kaldra::refserver
