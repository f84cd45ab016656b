/*
 * Parses an INI file line by line into "Section/Key" entries. It trims blanks and skips empty
 * lines, ';' comments and lines without '='.
 */
#include "support/IniKeys.h"

#include <sstream>

#include "platform/FileSystem.h"

namespace kaldra::test {
namespace {

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    // A line made only of spaces, tabs or carriage returns trims to an empty string.
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

IniKeys ReadIniKeys(const std::string& file) {
    IniKeys keys;
    const auto text = platform::ReadWholeFile(file);
    if (!text) {
        return keys;
    }
    std::istringstream lines(*text);
    std::string line;
    std::string section;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        // Only ';' starts a comment line.
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            // "[]" gives an empty section name. Keys that come before any section header get the
            // form "/Key".
            section = Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        // A key that appears twice keeps the value of its last occurrence. Only the first '='
        // splits the line, so "a=b=c" maps a to "b=c".
        keys[section + "/" + Trimmed(line.substr(0, eq))] = Trimmed(line.substr(eq + 1));
    }
    return keys;
}

}  // namespace kaldra::test
