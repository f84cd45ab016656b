/*
 * Parses INI text into line records that hold byte offsets into the original text, plus the index
 * of each section header. Each line is classed as blank, comment, section header, key entry, name
 * without '=', or other. Every query and edit parses afresh, finds the first section with the name
 * (RemoveSection takes all of them), then walks its lines up to the next header. Edits copy the
 * original text by offset around the lines they change, so every untouched byte comes through as
 * it was, a byte order mark included. Names compare with NamesEqual, which folds ASCII case but
 * keeps GBK double-byte characters exact.
 */
#include "platform/ProfileText.h"

#include <algorithm>

#include <cstdint>
#include <vector>

#include "platform/LeadingInteger.h"

namespace kaldra::platform::profile {
namespace {

// Ctrl-Z counts as a blank: old editors left it at the end of the file.
bool IsBlank(char c) {
    // '\r' counts too, so the CR of a CR LF line end is trimmed from names and values; '\n' never
    // gets here, since lines are cut before it.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsGbkLead(unsigned char c) {
    // Bytes 0x81 to 0xFE start a GBK double-byte character; the byte after one is taken as its
    // trail.
    return c >= 0x81 && c <= 0xFE;
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class Kind { Blank, Comment, Section, Entry, NameOnly, Other };

struct Line {
    std::size_t begin = 0;  // first byte of the line
    std::size_t next = 0;   // first byte after its line end
    bool hasEnd = false;    // ends with '\n'
    Kind kind = Kind::Blank;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // entry value, trimmed
};

struct Parsed {
    std::vector<Line> lines;
    // Index into lines of each section header, in file order.
    std::vector<std::size_t> sections;
};

// contentEnd is the line's '\n' or the end of the text. "  key = 1 \r" gives an Entry named key
// with value 1, "[a]b]" gives a section named a]b, and '[' with no ']' gives Other.
Line ClassifyLine(std::string_view text, std::size_t begin, std::size_t contentEnd) {
    Line line;
    line.begin = begin;
    const std::string_view content = Trim(text.substr(begin, contentEnd - begin));
    if (content.empty()) {
        line.kind = Kind::Blank;
    } else if (content.front() == ';') {
        line.kind = Kind::Comment;
    } else if (content.front() == '[') {
        // The last ']' closes the name, so a name may itself hold one.
        const auto close = content.rfind(']');
        if (close == std::string_view::npos || close == 0) {
            line.kind = Kind::Other;
        } else {
            line.kind = Kind::Section;
            line.name = Trim(content.substr(1, close - 1));
        }
    } else if (const auto eq = content.find('='); eq != std::string_view::npos) {
        line.kind = Kind::Entry;
        line.name = Trim(content.substr(0, eq));
        line.value = Trim(content.substr(eq + 1));
    } else {
        // A key without '=': found by name, but it has no value.
        line.kind = Kind::NameOnly;
        line.name = content;
    }
    return line;
}

// Empty text gives no lines; each line's next is where the following line begins, and only the
// last line can lack '\n'.
Parsed Parse(std::string_view text) {
    Parsed parsed;
    std::size_t pos = 0;
    // A UTF-8 byte order mark is not part of the first line; edits keep it.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        // Skipping the mark makes the first line begin at 3, so edits that copy text up to a
        // line's begin keep the mark.
        pos = 3;
    }
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        const std::size_t contentEnd = nl == std::string_view::npos ? text.size() : nl;
        Line line = ClassifyLine(text, pos, contentEnd);
        line.hasEnd = nl != std::string_view::npos;
        line.next = line.hasEnd ? nl + 1 : text.size();
        if (line.kind == Kind::Section) {
            parsed.sections.push_back(parsed.lines.size());
        }
        parsed.lines.push_back(line);
        pos = line.next;
    }
    return parsed;
}

// Header index of the first section named section, or npos.
std::size_t FindSection(const Parsed& parsed, std::string_view section) {
    for (const std::size_t index : parsed.sections) {
        if (NamesEqual(parsed.lines[index].name, section)) {
            return index;
        }
    }
    return std::string_view::npos;
}

// One past the last line that belongs to the section headed at header.
std::size_t SectionEnd(const Parsed& parsed, std::size_t header) {
    // The last section runs to the end of the lines.
    std::size_t i = header + 1;
    while (i < parsed.lines.size() && parsed.lines[i].kind != Kind::Section) {
        ++i;
    }
    return i;
}

bool IsKeyLine(const Line& line, std::string_view key) {
    return (line.kind == Kind::Entry || line.kind == Kind::NameOnly) && NamesEqual(line.name, key);
}

// The line end the file already uses; CR LF for a new or one-line file.
std::string_view LineEndOf(std::string_view text) {
    // Decided by the first line end only: "a\nb\r\n" gives "\n".
    const auto nl = text.find('\n');
    if (nl != std::string_view::npos && (nl == 0 || text[nl - 1] != '\r')) {
        return "\n";
    }
    return "\r\n";
}

bool HasLineBreakOrNul(std::string_view s) {
    // The explicit length keeps the NUL in the set; a plain literal would stop before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view Unquote(std::string_view value) {
    // One matching pair only: "x" loses its quotes, while "x' and a lone quote stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    // Sizes must match first. A lead byte is compared together with the next byte, both exactly,
    // so 0x81 'A' and 0x81 'a' differ; a lead byte in the last place is compared like any single
    // byte.
    if (a.size() != b.size()) {
        return false;
    }
    std::size_t i = 0;
    while (i < a.size()) {
        const auto c = static_cast<unsigned char>(a[i]);
        if (IsGbkLead(c) && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) {
                return false;
            }
            i += 2;
            continue;
        }
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
        ++i;
    }
    return true;
}

std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key) {
    // Names are trimmed as lines are, so " s " finds [s].
    section = Trim(section);
    key = Trim(key);
    const Parsed parsed = Parse(text);
    const std::size_t header = FindSection(parsed, section);
    if (header == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t end = SectionEnd(parsed, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const Line& line = parsed.lines[i];
        if (IsKeyLine(line, key)) {
            // The first copy wins, even when it has no value.
            if (line.kind == Kind::NameOnly) {
                return std::nullopt;
            }
            return std::string(Unquote(line.value));
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> SectionEntries(std::string_view text,
                                                                std::string_view section) {
    std::vector<std::pair<std::string, std::string>> out;
    // Only lines with '=' are listed; a later copy of a key already listed, matched with
    // NamesEqual, is skipped.
    const Parsed parsed = Parse(text);
    const std::size_t header = FindSection(parsed, Trim(section));
    if (header == std::string_view::npos) {
        return out;
    }
    const std::size_t end = SectionEnd(parsed, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const Line& line = parsed.lines[i];
        if (line.kind != Kind::Entry) {
            continue;
        }
        const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& entry) {
            return NamesEqual(entry.first, line.name);
        });
        if (!seen) {
            out.emplace_back(std::string(line.name), std::string(Unquote(line.value)));
        }
    }
    return out;
}

bool HasSection(std::string_view text, std::string_view section) {
    return FindSection(Parse(text), Trim(section)) != std::string_view::npos;
}

std::string CutToBuffer(std::string_view value, std::size_t bufferSize) {
    // A GBK pair that would cross the limit is left out whole: with bufferSize 4 and "ab" followed
    // by a pair, the limit is 3 and the result is "ab". bufferSize 0 gives "".
    if (bufferSize == 0) {
        return {};
    }
    const std::size_t limit = bufferSize - 1;
    if (value.size() <= limit) {
        return std::string(value);
    }
    std::size_t i = 0;
    while (i < limit) {
        const std::size_t width =
            (IsGbkLead(static_cast<unsigned char>(value[i])) && i + 1 < value.size()) ? 2 : 1;
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    return std::string(value.substr(0, i));
}

std::string_view TrimDefault(std::string_view def) {
    // Only spaces go; a trailing tab stays.
    while (!def.empty() && def.back() == ' ') {
        def.remove_suffix(1);
    }
    return def;
}

int ParseLeadingInt(std::string_view value) {
    return ParseLeadingInteger(value, kProfileIntegerRules);
}

std::optional<std::string> SetValue(std::string_view text, std::string_view section,
                                    std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // A key starting with ';' or '[' would read back as a comment or header, so it is refused; the
    // value may hold '=', since only the first '=' of a line splits it.
    if (section.empty() || key.empty() || HasLineBreakOrNul(section) || HasLineBreakOrNul(key) ||
        HasLineBreakOrNul(value) || key.find('=') != std::string_view::npos || key.front() == ';' ||
        key.front() == '[') {
        return std::nullopt;
    }
    const Parsed parsed = Parse(text);
    const std::string_view eol = LineEndOf(text);
    const std::size_t header = FindSection(parsed, section);

    std::string out;
    // The 8 covers the brackets, the '=' and the line ends added.
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

    // Without the section, the text gets a line end if it lacks one, then the header and key:
    // empty text becomes "[s]\r\nk=v\r\n".
    if (header == std::string_view::npos) {
        out.append(text);
        if (!out.empty() && out.back() != '\n') {
            out.append(eol);
        }
        out.append("[").append(section).append("]").append(eol);
        out.append(key).append("=").append(value).append(eol);
        return out;
    }

    const std::size_t end = SectionEnd(parsed, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const Line& line = parsed.lines[i];
        // A line of the key without '=' is rewritten too and so gains its value.
        if (!IsKeyLine(line, key)) {
            continue;
        }
        // Rewrite this line only; the name keeps the file's spelling.
        out.append(text.substr(0, line.begin));
        // A last line without an end gets one, as the Windows functions
        // write it: a later append must not run into this value.
        out.append(line.name).append("=").append(value).append(eol);
        // Copies of the key further down are left as they are; FindValue keeps returning this
        // first one.
        out.append(text.substr(line.next));
        return out;
    }

    // After the last line of the section that is not blank, so the blank
    // lines that part it from the next section stay where they are.
    std::size_t last = header;
    // Comments and names without '=' count as content; a section holding only its header gets the
    // key right under it.
    for (std::size_t i = header + 1; i < end; ++i) {
        if (parsed.lines[i].kind != Kind::Blank) {
            last = i;
        }
    }
    const Line& after = parsed.lines[last];
    out.append(text.substr(0, after.next));
    // Only the text's last line can lack an end; one is added so the new key starts its own line.
    if (!after.hasEnd) {
        out.append(eol);
    }
    out.append(key).append("=").append(value).append(eol);
    out.append(text.substr(after.next));
    return out;
}

// Whole lines go, line ends included, for every copy in the first matching section, with or
// without '='; a missing section returns the text unchanged.
std::string RemoveKey(std::string_view text, std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    const Parsed parsed = Parse(text);
    const std::size_t header = FindSection(parsed, section);
    if (header == std::string_view::npos) {
        return std::string(text);
    }
    const std::size_t end = SectionEnd(parsed, header);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = header + 1; i < end; ++i) {
        const Line& line = parsed.lines[i];
        if (IsKeyLine(line, key)) {
            out.append(text.substr(copied, line.begin - copied));
            copied = line.next;
        }
    }
    out.append(text.substr(copied));
    return out;
}

// Every section of that name goes, from its header to the next header or the end of the text, so
// comments and blank lines under it go too: removing a from "[a]\nx=1\n\n[b]\n" leaves "[b]\n".
std::string RemoveSection(std::string_view text, std::string_view section) {
    section = Trim(section);
    const Parsed parsed = Parse(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const std::size_t header : parsed.sections) {
        if (!NamesEqual(parsed.lines[header].name, section)) {
            continue;
        }
        const std::size_t end = SectionEnd(parsed, header);
        const std::size_t from = parsed.lines[header].begin;
        const std::size_t to = end < parsed.lines.size() ? parsed.lines[end].begin : text.size();
        out.append(text.substr(copied, from - copied));
        copied = to;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kaldra::platform::profile
