/*
 * Holds the HTTP-free rules for serving a published tree. ResolveTreeFile maps a request path to a
 * real file kept inside the root, even across symbolic links. ChooseRange interprets a single
 * Range header against a file size, and HttpDate and ParseHttpDate write and read Last-Modified
 * style dates. ContentTypeFor picks a type from the file suffix. All of these functions are
 * independent of one another, and the two date functions share the day and month name tables.
 */
#include "refserver/TreeFiles.h"

#include <array>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <vector>

#include "support/CivilDate.h"

namespace kaldra::refserver {
namespace {

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Compares whole path components, not text, so root "/srv/tree" does not contain "/srv/treex/a".
// The empty last component that a trailing slash adds to the root is skipped.
bool IsUnder(const std::filesystem::path& root, const std::filesystem::path& candidate) {
    auto r = root.begin();
    auto c = candidate.begin();
    for (; r != root.end(); ++r, ++c) {
        if (r->empty()) {
            continue;  // trailing separator of the root
        }
        if (c == candidate.end() || *r != *c) {
            return false;
        }
    }
    return true;
}

// Accepts only unsigned decimal digits filling the whole text. Signs, spaces and overflow all give
// nullopt.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Segments are appended one at a time, so "/a//b/" becomes root/a/b, and any segment starting with
// '.' ends the lookup. The result is the canonical path, which is the real file after links are
// followed.
std::optional<std::string> ResolveTreeFile(const std::string& root, std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/' ||
        requestPath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path path(root);
    std::size_t pos = 0;
    while (pos < requestPath.size()) {
        std::size_t next = requestPath.find('/', pos);
        if (next == std::string_view::npos) {
            next = requestPath.size();
        }
        const std::string_view segment = requestPath.substr(pos, next - pos);
        pos = next + 1;
        if (segment.empty()) {
            continue;
        }
        if (segment.front() == '.') {
            return std::nullopt;
        }
        path /= std::string(segment);
    }
    std::error_code ec;
    // The error_code overloads never throw. A failed check counts as false, and the lookup then
    // ends in nullopt.
    if (std::filesystem::is_directory(path, ec)) {
        path /= "index.html";
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    // A link inside the tree must not lead out of it.
    const auto realRoot = std::filesystem::canonical(root, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto realPath = std::filesystem::canonical(path, ec);
    if (ec || !IsUnder(realRoot, realPath)) {
        return std::nullopt;
    }
    return realPath.string();
}

// Worked cases for size 1000: "bytes=100-" gives 100 with length 900, "bytes=100-5000" is clamped
// to 100 with length 900, "bytes=-300" gives 700 with length 300, "bytes=-0" and "bytes=1000-" are
// unsatisfiable, and "bytes=500-100" returns the whole file.
ByteRange ChooseRange(std::string_view rangeHeader, std::uint64_t size) {
    ByteRange whole{ByteRange::Kind::Whole, 0, size};
    constexpr std::string_view kPrefix = "bytes=";
    if (rangeHeader.substr(0, kPrefix.size()) != kPrefix) {
        return whole;
    }
    const std::string_view range = rangeHeader.substr(kPrefix.size());
    if (range.find(',') != std::string_view::npos) {
        return whole;
    }
    const std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    const auto first = ParseNumber(range.substr(0, dash));
    const auto last = ParseNumber(range.substr(dash + 1));
    if (!first && !last) {
        return whole;
    }
    if (!first) {
        // Suffix form: the last n bytes.
        if (*last == 0 || size == 0) {
            return {ByteRange::Kind::Unsatisfiable, 0, 0};
        }
        const std::uint64_t n = std::min(*last, size);
        return {ByteRange::Kind::Part, size - n, n};
    }
    if (last && *last < *first) {
        return whole;  // syntactically invalid: ignore the header
    }
    if (*first >= size) {
        return {ByteRange::Kind::Unsatisfiable, 0, 0};
    }
    // The last byte is inclusive, so the length is end - first + 1. The first >= size check above
    // keeps size - 1 from wrapping for an empty file.
    const std::uint64_t end = last ? std::min(*last, size - 1) : size - 1;
    return {ByteRange::Kind::Part, *first, end - *first + 1};
}

std::string HttpDate(std::int64_t secondsSinceEpoch) {
    const auto [days, rest] = SplitUnixTime(secondsSinceEpoch);
    const CivilDate date = CivilFromDays(days);
    // Day 0 gives (0 + 11) % 7 = 4, which is Thursday. Adding 11 keeps a negative remainder, down
    // to -6, from going below zero, so day -1 gives 3, which is Wednesday.
    const auto weekday = static_cast<unsigned>(((days % 7) + 11) % 7);  // 1970-01-01 was Thursday
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04lld %02lld:%02lld:%02lld GMT",
                  kDays[weekday], date.day, kMonths[date.month - 1],
                  static_cast<long long>(date.year), static_cast<long long>(rest / 3600),
                  static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
    return buffer;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    // "Sun, 06 Jun 2010 10:00:00 GMT" only: what we send, what browsers echo.
    const std::size_t comma = text.find(", ");
    // Exactly 24 characters, "06 Jun 2010 10:00:00 GMT", must follow the comma and space. The
    // weekday before them and anything after "GMT" are not read.
    if (comma == std::string_view::npos || text.size() < comma + 2 + 24) {
        return std::nullopt;
    }
    const std::string_view s = text.substr(comma + 2);
    const auto day = ParseNumber(s.substr(0, 2));
    unsigned month = 0;
    for (unsigned i = 0; i < kMonths.size(); ++i) {
        if (s.substr(3, 3) == kMonths[i]) {
            month = i + 1;
        }
    }
    const auto year = ParseNumber(s.substr(7, 4));
    const auto hh = ParseNumber(s.substr(12, 2));
    const auto mm = ParseNumber(s.substr(15, 2));
    const auto ss = ParseNumber(s.substr(18, 2));
    if (!day || month == 0 || !year || !hh || !mm || !ss || s.substr(20, 4) != " GMT") {
        return std::nullopt;
    }
    // For "Sun, 06 Jun 2010 10:00:00 GMT", this is DaysFromCivil(2010, 6, 6) * 86400 + 36000.
    return DaysFromCivil(static_cast<std::int64_t>(*year), month, static_cast<unsigned>(*day)) *
               86400 +
           static_cast<std::int64_t>(*hh * 3600 + *mm * 60 + *ss);
}

// The suffix match is case-sensitive and takes the first table entry that fits, so "page.HTML"
// falls back to octet-stream.
std::string ContentTypeFor(std::string_view path) {
    struct Type {
        std::string_view suffix;
        std::string_view type;
    };
    static constexpr Type kTypes[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".zip", "application/zip"},           {".txt", "text/plain"},
        {".sig", "application/octet-stream"},
    };
    for (const auto& t : kTypes) {
        if (path.size() >= t.suffix.size() &&
            path.substr(path.size() - t.suffix.size()) == t.suffix) {
            return std::string(t.type);
        }
    }
    return "application/octet-stream";
}

}  // namespace kaldra::refserver
