#pragma once
// Private-profile INI files with the semantics of the Windows functions that
// wrote the players' existing settings files: case-insensitive section and
// key names, blanks trimmed, one pair of enclosing quotes dropped, first
// duplicate wins, buffer cut at n - 1 bytes. Bytes pass unchanged (GBK).
// Every write goes straight to disk through a temp file and a rename.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kaldra::platform {

// Settings files hold a few kilobytes; anything far beyond is not ours to
// parse (a runaway file once made every read cost seconds and hundreds of
// megabytes). Beyond this size a file reads as missing and is never written.
inline constexpr std::uint64_t kMaxProfileFileSize = 1u << 20;

enum class ProfileFileState { Missing, Ok, TooLarge, Unreadable };

// What a read of the file would find, without reading it.
ProfileFileState CheckProfileFile(const std::string& file);

// What is wrong with the file, as a sentence naming it (for the user or the
// terminal); nullopt when it is missing or usable.
std::optional<std::string> DescribeProfileProblem(const std::string& file);

// One read of a settings file, answering any number of lookups: an operation
// that needs several keys reads the file once. Lookups behave as the
// functions below; a file that is missing, too large or unreadable answers
// every default.
class ProfileSnapshot {
public:
    static ProfileSnapshot Load(const std::string& file);
    ProfileFileState State() const { return m_state; }
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          std::size_t bufferSize) const;
    int GetInt(std::string_view section, std::string_view key, int def) const;
    bool HasSection(std::string_view section) const;
    // Every key of the section with its value, in file order.
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

private:
    ProfileFileState m_state = ProfileFileState::Missing;
    std::string m_text;
};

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
// file could not be written (or is too large to be a settings file).
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file);

// Removes one key; true when the file is as asked afterwards.
bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& file);

// Removes a whole section with its keys.
bool DeletePrivateProfileSection(std::string_view section, const std::string& file);

}  // namespace kaldra::platform
