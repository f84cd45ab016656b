#pragma once
// The text side of private-profile INI files: finding a value and editing one
// key or section while every other byte of the file stays as it was (comments,
// blank lines, GBK names, odd line ends). No file access here; see
// PrivateProfile.h for the calls the client makes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kaldra::platform::profile {

// Section and key names match without regard to ASCII letter case. Both bytes
// of a GBK double-byte character compare exactly: their trail byte may look
// like an ASCII letter, and folding it would make two Chinese names equal.
bool NamesEqual(std::string_view a, std::string_view b);

// The value of key in the first section of that name, blanks trimmed and one
// pair of enclosing quotes dropped. nullopt when the section, the key or its
// '=' is missing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key);

// The keys of the first section of that name with their values (as
// FindValue gives them), in file order, each key once.
std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view text,
                                                                std::string_view section);

// True when the text has a section of that name.
bool HasSection(std::string_view text, std::string_view section);

// What a read into a buffer of bufferSize bytes returns: at most
// bufferSize - 1 bytes, never half of a GBK double-byte character.
std::string CutToBuffer(std::string_view value, std::size_t bufferSize);

// A default as the reads apply it: trailing spaces dropped.
std::string_view TrimDefault(std::string_view def);

// Leading blanks, an optional sign, then decimal digits up to the first other
// character; wraps modulo 2^32 as the 32-bit original does. "" gives 0.
int ParseLeadingInt(std::string_view value);

// The text with key set to value: the first such key is rewritten in place, a
// new key goes after the last line of its section, a new section to the end.
// nullopt when a name or the value would not read back as written (line
// breaks, '=' in a key, empty names).
std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value);

// The text without key in the first section of that name (every copy of the
// key there, so the key reads as missing afterwards).
std::string RemoveKey(std::string_view text, std::string_view section, std::string_view key);

// The text without any section of that name and the lines under it.
std::string RemoveSection(std::string_view text, std::string_view section);

}  // namespace kaldra::platform::profile
