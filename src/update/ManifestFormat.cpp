/*
 * Writes and reads the manifest's line-oriented text. FormatManifest emits the magic line, serial,
 * expiry, plugins, every line file followed by its unpacked files, then the site files and "end".
 * ParseManifest splits the text at "\n", checks the first line against the magic and feeds the
 * rest one by one to ManifestRecords. That class validates each record with ParseNumber, IsDigest,
 * IsSafePath and ParseUtcTime, remembers which records it has seen and collects the
 * SignedManifest. Any fault stops the parse and comes back with its line number.
 */
#include "update/ManifestFormat.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <set>

#include "support/CivilDate.h"

namespace kaldra {
namespace {

constexpr std::string_view kMagic = "kaldra-manifest 1";
// The longest path a file record may carry; a longer one fails IsSafePath.
constexpr std::size_t kMaxPathBytes = 1024;

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
    // Plain decimal digits only: no sign, no blank, no leading zero.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars skips no blanks and takes no '+', so those fail there; a value too large for T
    // sets ec; the '-' test catches a negative value that a signed T such as the plugin id would
    // accept. Example: "17" gives 17, while "017", "" and "-3" give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-') {
        return std::nullopt;
    }
    return value;
}

bool IsDigest(std::string_view text) {
    // Exactly 64 hex digits in lower case only, so an upper-case spelling of the same hash is
    // refused.
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// A relative name that stays below its folder: no empty part, no "." or
// "..", no leading separator, no control byte.
bool IsSafePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes) {
        return false;
    }
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes above 0x7F pass, which GBK names need; ':' is refused along with the control
        // bytes.
        if (b < 0x20 || b == 0x7F || c == ':') {
            return false;
        }
    }
    std::size_t start = 0;
    for (;;) {
        // Both "/" and "\" separate parts, so "a/../b" and "a\..\b" fail alike, as do "/a", "a/"
        // and "a//b" through their empty part.
        const std::size_t end = path.find_first_of("/\\", start);
        const std::string_view part = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// Splits at single blanks into at most count fields; the last takes the rest.
std::vector<std::string_view> Fields(std::string_view line, std::size_t count) {
    std::vector<std::string_view> out;
    // Stops one short of count so the last field keeps the remaining text, blanks included: "345
    // <sha> My Plug/a.zip" with count 3 gives the path "My Plug/a.zip". Two blanks in a row give
    // an empty field, which the later number, digest or path checks refuse.
    while (out.size() + 1 < count) {
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos) {
            break;
        }
        out.push_back(line.substr(0, blank));
        line.remove_prefix(blank + 1);
    }
    out.push_back(line);
    return out;
}

struct FileFields {
    std::uint64_t size = 0;
    std::string sha256;
    std::string path;
};

std::optional<FileFields> ParseFileFields(std::string_view rest) {
    const auto fields = Fields(rest, 3);
    // Fewer than three fields means a blank is missing; a path cannot add a fourth, since Fields
    // stops at three.
    if (fields.size() != 3) {
        return std::nullopt;
    }
    const auto size = ParseNumber<std::uint64_t>(fields[0]);
    if (!size || !IsDigest(fields[1]) || !IsSafePath(fields[2])) {
        return std::nullopt;
    }
    return FileFields{*size, std::string(fields[1]), std::string(fields[2])};
}

std::string FileLine(std::string_view kind, const ManifestFile& file) {
    // Writes size, digest and path in the order ParseFileFields reads them, so a written line
    // parses back.
    return std::string(kind) + " " + std::to_string(file.size) + " " + file.sha256 + " " +
           file.path + "\n";
}

}  // namespace

std::string FormatUtcTime(std::int64_t unixTime) {
    const auto [days, seconds] = SplitUnixTime(unixTime);
    const CivilDate date = CivilFromDays(days);
    char text[48];
    // The hour, minute and second come from the seconds part: 54000 gives 15:00:00.
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::optional<std::int64_t> ParseUtcTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SSZ, nothing else.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    // Reads count decimal digits at a fixed offset; any other character fails the whole time, so
    // blanks or signs cannot slip in.
    auto digits = [&](std::size_t at, std::size_t count) -> std::optional<unsigned> {
        unsigned value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        }
        return value;
    };
    const auto y = digits(0, 4);
    const auto mo = digits(5, 2);
    const auto d = digits(8, 2);
    const auto h = digits(11, 2);
    const auto mi = digits(14, 2);
    const auto s = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *h > 23 ||
        *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: 2024-02-29 and 2000-02-29 are accepted, 2023-02-29 and 1900-02-29 are
    // not.
    const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
    if (*d > kDays[*mo - 1] + (*mo == 2 && leap ? 1 : 0)) {
        return std::nullopt;
    }
    return DaysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *s;
}

std::string FormatManifest(const SignedManifest& manifest) {
    std::string out = std::string(kMagic) + "\n";
    out += "serial " + std::to_string(manifest.serial) + "\n";
    out += "expires " + FormatUtcTime(manifest.expires) + "\n";
    // Plugins come out in vector order, line and site files in the maps' key order.
    for (const ManifestPlugin& plugin : manifest.plugins) {
        out += "plugin " + std::to_string(plugin.id) + " " + std::to_string(plugin.version) + " " +
               plugin.folder + "\n";
    }
    for (const auto& [path, file] : manifest.lineFiles) {
        out += FileLine("line", file);
        // Each archive's unpacked entries must follow its own line record, because the parser
        // attaches unpacked records to the latest line record.
        for (const ManifestFile& entry : file.unpacked) {
            out += FileLine("unpacked", entry);
        }
    }
    for (const auto& [path, file] : manifest.siteFiles) {
        out += FileLine("site", file);
    }
    // The parser refuses a text without this record, so a cut-off manifest never reads as
    // complete.
    out += "end\n";
    return out;
}

namespace {

// Reads the records after the first line, one at a time, and remembers what
// a whole manifest must have had.
class ManifestRecords {
public:
    // Fails with the reason alone; the caller adds the line number.
    Status Read(std::string_view line) {
        // Once "end" is read, every further line fails, even an empty one.
        if (m_ended) {
            return Fail("text after the end");
        }
        const std::size_t blank = line.find(' ');
        const std::string_view kind = line.substr(0, blank);
        const std::string_view rest =
            blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        // "end" counts only alone on its line; "end x" falls through to the unknown-record
        // failure.
        if (kind == "end" && blank == std::string_view::npos) {
            m_ended = true;
            return {};
        }
        // A second serial or expiry fails as a repeated record instead of overwriting the first.
        if (kind == "serial" && !m_haveSerial) {
            return ReadSerial(rest);
        }
        if (kind == "expires" && !m_haveExpiry) {
            return ReadExpiry(rest);
        }
        if (kind == "plugin") {
            return ReadPlugin(rest);
        }
        if (kind == "line" || kind == "site" || kind == "unpacked") {
            return ReadFile(kind, rest);
        }
        return Fail("unknown or repeated record '" + std::string(kind) + "'");
    }

    bool Complete() const { return m_ended && m_haveSerial && m_haveExpiry; }
    // Callable only on an rvalue, as ParseManifest does with std::move, so the collected manifest
    // is moved out rather than copied.
    SignedManifest Take() && { return std::move(m_manifest); }

private:
    Status ReadSerial(std::string_view rest) {
        // A record with nothing after its kind arrives with an empty rest, which ParseNumber
        // refuses.
        const auto serial = ParseNumber<std::uint64_t>(rest);
        if (!serial) {
            return Fail("the serial is not a number");
        }
        m_manifest.serial = *serial;
        m_haveSerial = true;
        return {};
    }

    Status ReadExpiry(std::string_view rest) {
        const auto expires = ParseUtcTime(rest);
        if (!expires) {
            return Fail("the expiry is not a time like 2026-12-20T15:00:00Z");
        }
        m_manifest.expires = *expires;
        m_haveExpiry = true;
        return {};
    }

    Status ReadPlugin(std::string_view rest) {
        const auto fields = Fields(rest, 3);
        const auto id = fields.size() == 3 ? ParseNumber<std::int32_t>(fields[0]) : std::nullopt;
        const auto version =
            fields.size() == 3 ? ParseNumber<std::int32_t>(fields[1]) : std::nullopt;
        // The folder must be one plain name: IsSafePath alone would allow "a/b", so separators are
        // refused here too.
        if (!id || !version || !IsSafePath(fields[2]) ||
            fields[2].find_first_of("/\\") != std::string_view::npos) {
            return Fail("a plugin needs a number, a version and a plain folder name");
        }
        // Both the id and the folder must be new; a repeat of either fails the whole parse.
        if (!m_ids.insert(*id).second || !m_folders.insert(std::string(fields[2])).second) {
            return Fail("the plugin " + std::string(fields[2]) + " is listed twice");
        }
        m_manifest.plugins.push_back({*id, *version, std::string(fields[2])});
        return {};
    }

    Status ReadFile(std::string_view kind, std::string_view rest) {
        const auto fields = ParseFileFields(rest);
        if (!fields) {
            return Fail("a file needs a size, a SHA-256 in lower-case hex and a relative name");
        }
        ManifestFile file{fields->path, fields->size, fields->sha256, {}};
        if (kind == "unpacked") {
            // m_archive starts null, is set by each line record and cleared by each site record,
            // so an unpacked record fails before any line record or after a site record.
            if (m_archive == nullptr) {
                return Fail("an unpacked file follows no archive");
            }
            m_archive->unpacked.push_back(std::move(file));
            return {};
        }
        auto& files = kind == "line" ? m_manifest.lineFiles : m_manifest.siteFiles;
        const auto [it, added] = files.emplace(file.path, std::move(file));
        if (!added) {
            return Fail("the file " + it->first + " is listed twice");
        }
        // The pointer into the std::map stays valid as more files are added, since map insertion
        // moves no existing element.
        m_archive = kind == "line" ? &it->second : nullptr;
        return {};
    }

    SignedManifest m_manifest;
    bool m_haveSerial = false;
    bool m_haveExpiry = false;
    bool m_ended = false;
    ManifestFile* m_archive = nullptr;  // the line record unpacked records belong to
    std::set<std::int32_t> m_ids;
    std::set<std::string> m_folders;
};

}  // namespace

Result<SignedManifest> ParseManifest(std::string_view text) {
    // The size cap is checked before any line is read.
    if (text.size() > kMaxManifestBytes) {
        return Fail("the manifest is larger than " + std::to_string(kMaxManifestBytes) + " bytes");
    }
    ManifestRecords records;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        // Every line, the last included, must end in "\n"; a final line without it fails.
        if (end == std::string_view::npos) {
            return Fail("manifest line " + std::to_string(number) + " has no line end");
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const Status read = number == 1
                                ? (line == kMagic ? Status{} : Fail("not a manifest of this kind"))
                                : records.Read(line);
        if (!read) {
            return Fail("manifest line " + std::to_string(number) + ": " + read.error());
        }
    }
    // Only an empty text reaches here without reading a line.
    if (number == 0) {
        return Fail("the manifest is empty");
    }
    // Plugins and files are optional; the serial, the expiry and the end record are not.
    if (!records.Complete()) {
        return Fail("the manifest is cut short (no serial, expiry or end)");
    }
    return std::move(records).Take();
}

}  // namespace kaldra
