/*
 * Parses the plugin catalogue, the server version lists and the map checksum list from text into
 * records, with one line splitter shared by all. The list parsers stop at the first empty line or
 * zero byte. TextLines and the checksum parser read to the end. Numeric fields are read with
 * platform::ParseLeadingInteger under the list number rules.
 */
#include "update/ListFormats.h"

#include "platform/LeadingInteger.h"

namespace kaldra {
namespace {

// Splits text into lines ended by LF, dropping one CR before it; a last line
// without LF counts when it is not empty.
template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    // The loop stops once start reaches the end, so a text ending in LF gives no trailing empty
    // line. "a\r\nb" gives "a" and "b"; "a\n\n" gives "a" and "".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool hasEnd = end != std::string_view::npos;
        if (!hasEnd) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // Only one CR is dropped, so "a\r\r\n" yields "a\r".
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The callback returns false to stop early, as ListLines does at an empty line.
        if (!fn(line)) {
            return;
        }
        // Without an LF, end already equals the text size, so this was the last line.
        start = hasEnd ? end + 1 : end;
    }
}

}  // namespace

std::vector<std::string_view> ListLines(std::string_view text) {
    // A zero byte ends the text: the file cipher pads its last chunk with them.
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) {
        text = text.substr(0, zero);
    }
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](std::string_view line) {
        // An empty line ends the list, so "a\n\nb" gives only "a".
        if (line.empty()) {
            return false;
        }
        lines.push_back(line);
        return true;
    });
    return lines;
}

std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    ForEachLine(text, [&](std::string_view line) {
        // Empty lines are kept, so "a\n\nb" gives three lines.
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

std::int32_t LeadingNumber(std::string_view text) {
    return platform::ParseLeadingInteger(text, platform::kListNumberRules);
}

PluginInfo ParseCatalogueLine(std::string_view line) {
    PluginInfo info;
    if (line.find('=') == std::string_view::npos) {
        // The main interface plugin: always updated unless deselected.
        info.folder = std::string(line);
        info.defaultSelected = 1;
        return info;
    }
    // Fields fill left to right, one per '=', up to four, and whatever follows the last '=' used
    // is read as the default number. "ui=Name=3MB=desc=1" fills all four and gives 1. "ui=Name"
    // fills only folder, and the default is read from "Name". "a=b=c=d=e=f" reads it from "e=f".
    std::string* const fields[] = {&info.folder, &info.name, &info.size, &info.description};
    std::string_view rest = line;
    for (std::string* field : fields) {
        const std::size_t eq = rest.find('=');
        if (eq == std::string_view::npos) {
            break;
        }
        *field = std::string(rest.substr(0, eq));
        rest.remove_prefix(eq + 1);
    }
    info.defaultSelected = LeadingNumber(rest);
    return info;
}

std::vector<PluginInfo> ParseCatalogue(std::string_view text) {
    std::vector<PluginInfo> out;
    for (const std::string_view line : ListLines(text)) {
        out.push_back(ParseCatalogueLine(line));
    }
    return out;
}

ParsedVersionLine ParseVersionLine(std::string_view line) {
    ParsedVersionLine out;
    // The id comes from before the first '=', the folder from between the first two, and the
    // version from everything after the second. "12=ui=305+" gives id 12, folder "ui", version
    // 305, forced.
    const std::size_t first = line.find('=');
    if (first == std::string_view::npos) {
        return out;
    }
    const std::size_t second = line.find('=', first + 1);
    if (second == std::string_view::npos) {
        return out;
    }
    const std::string_view rest = line.substr(second + 1);
    out.valid = true;
    out.entry.id = LeadingNumber(line.substr(0, first));
    out.entry.folder = std::string(line.substr(first + 1, second - first - 1));
    out.entry.version = LeadingNumber(rest);
    // A '+' anywhere after the second '=' marks the entry forced, even after further '=' signs.
    out.forced = rest.find('+') != std::string_view::npos;
    return out;
}

ParsedVersionList ParseVersionList(std::string_view text) {
    ParsedVersionList out;
    for (const std::string_view line : ListLines(text)) {
        ParsedVersionLine parsed = ParseVersionLine(line);
        // A line with fewer than two '=' is skipped and does not end the list.
        if (!parsed.valid) {
            continue;
        }
        // A forced entry is listed both in forced and in entries.
        if (parsed.forced) {
            out.forced.push_back(parsed.entry);
        }
        out.entries.push_back(std::move(parsed.entry));
    }
    return out;
}

std::vector<MapChecksum> ParseMapChecksums(std::string_view text) {
    std::vector<MapChecksum> out;
    // Unlike the lists, every line counts, so an empty line gives an entry with an empty name and
    // checksum. Only the first '=' splits, so a checksum may itself contain '='.
    ForEachLine(text, [&](std::string_view line) {
        const std::size_t eq = line.find('=');
        MapChecksum entry;
        if (eq == std::string_view::npos) {
            entry.name = std::string(line);
        } else {
            entry.name = std::string(line.substr(0, eq));
            entry.checksum = std::string(line.substr(eq + 1));
        }
        out.push_back(std::move(entry));
        return true;
    });
    return out;
}

}  // namespace kaldra
