#pragma once
// Every key of an INI file as "Section/Key" -> value, to compare what a
// writer left with exactly what it should have.

#include <map>
#include <string>

namespace kaldra::test {

using IniKeys = std::map<std::string, std::string>;

// Empty when the file is missing. Blanks around names and values are trimmed.
IniKeys ReadIniKeys(const std::string& file);

}  // namespace kaldra::test
