#pragma once
// The line formats of the plugin catalogue, the server version lists and the
// map checksum list. Pure text in, records out; fetching lives elsewhere.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/PluginTypes.h"

namespace kaldra {

// The lines of a list up to its end, its first empty line or its first zero
// byte (deciphered lists carry zero padding), without their CR LF or LF.
std::vector<std::string_view> ListLines(std::string_view text);

// Every line of a text file to its end, empty lines included, without their
// CR LF or LF; a last line without an end counts, no empty line follows the
// last end.
std::vector<std::string> TextLines(std::string_view text);

// The decimal number at the start of text, 0 when it does not start with a
// digit; saturates at the int32 maximum.
std::int32_t LeadingNumber(std::string_view text);

// One catalogue line: folder=name=size=description=default, fewer fields
// filled in that order, or a folder-only line.
PluginInfo ParseCatalogueLine(std::string_view line);
std::vector<PluginInfo> ParseCatalogue(std::string_view text);

// One version list line: id=folder=version, forced when the version field or
// anything after it holds a '+'.
struct ParsedVersionLine {
    bool valid = false;  // false for a line without two '='
    VersionEntry entry;
    bool forced = false;
};
ParsedVersionLine ParseVersionLine(std::string_view line);

struct ParsedVersionList {
    VersionList entries;
    VersionList forced;
};
ParsedVersionList ParseVersionList(std::string_view text);

// One checksum list entry: name before the first '=', the checksum after it.
struct MapChecksum {
    std::string name;
    std::string checksum;
};
// Every line to the end of the text (an empty line gives an empty name).
std::vector<MapChecksum> ParseMapChecksums(std::string_view text);

}  // namespace kaldra
