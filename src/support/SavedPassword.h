#pragma once
// The remembered login password, the value of LastUserPwd in GameSet.ini.
//
// Values written by older builds hold raw Blowfish ciphertext cut at its
// first zero byte; the settings file also drops line breaks, outer blanks and
// quotes from them, so some of those passwords never came back intact. New
// values are the ciphertext of the password's blocks in Base64 behind a short
// tag: only characters a settings value keeps, and the whole ciphertext.

#include <cstddef>
#include <string>
#include <string_view>

namespace kaldra {

// The longest password whose value still fits the 1,024-byte buffer the
// reader gives it (1,023 bytes of value).
inline constexpr std::size_t kMaxSavedPasswordLength = 759;

// The value to store; "" when nothing can be stored (an empty key, a password
// longer than kMaxSavedPasswordLength or holding a zero byte).
std::string EncodeSavedPassword(std::string_view password, std::string_view key);
// The password from a stored value of either form; "" for an empty value or
// an empty key. Old values are read as older builds read them, except that a
// password whose length is a multiple of 8 (its terminator filled a whole
// block that the old value cut) comes back whole.
std::string DecodeSavedPassword(std::string_view stored, std::string_view key);

}  // namespace kaldra
