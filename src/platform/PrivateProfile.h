#pragma once
// Private-profile INI files with the semantics of the Windows functions that
// wrote the players' existing settings files: case-insensitive section and
// key names, blanks trimmed, one pair of enclosing quotes dropped, first
// duplicate wins, buffer cut at n - 1 bytes. Bytes pass unchanged (GBK).
// Every write goes straight to disk through a temp file and a rename.

#include <cstddef>
#include <string>
#include <string_view>

namespace kaldra::platform {

// Reads a text value into a buffer of bufferSize bytes: at most
// bufferSize - 1 bytes come back. A missing key (or file) yields def, with
// trailing blanks removed, cut the same way.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, std::size_t bufferSize,
                                    const std::string& file);

// Leading decimal digits with an optional sign; def only when the key is
// missing.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::string& file);

// Writes key = value, creating the file and section as needed. False when the
// file could not be written.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file);

// Removes one key; true when the file is as asked afterwards.
bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& file);

// Removes a whole section with its keys.
bool DeletePrivateProfileSection(std::string_view section, const std::string& file);

}  // namespace kaldra::platform
