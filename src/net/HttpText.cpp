/*
 * Text helpers for the HTTP code: trimming, lower-casing, reading a leading number, splitting an
 * http URL into host, port and path, and turning a Last-Modified value into a Unix time. None
 * keeps state between calls.
 */
#include "net/HttpText.h"

#include <cctype>
#include <ctime>

#include "platform/LeadingInteger.h"

namespace kaldra {
namespace {

std::string_view TrimLeftBlanks(std::string_view text) {
    std::size_t begin = 0;
    // Only blanks and tabs, narrower than TrimHttpText's set.
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    return text.substr(begin);
}

}  // namespace

std::string TrimHttpText(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string LowerHttpText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Each byte goes through unsigned char, so bytes above 127 reach tolower as non-negative
        // values. The result always has the input's length.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::int64_t HttpNumber(std::string_view text) {
    return platform::ParseLeadingInteger64(text, platform::kHttpNumberRules);
}

std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
    // Trimming lets a header value with blanks or line ends around it still parse.
    const std::string text = TrimHttpText(url);
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        return std::nullopt;
    }
    if (LowerHttpText(std::string_view(text).substr(0, scheme + 3)) != "http://") {
        return std::nullopt;
    }
    const std::string rest = text.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    HttpUrl parsed;
    parsed.path = rest.substr(slash);
    const std::string hostPort = rest.substr(0, slash);
    const std::size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        parsed.host = hostPort.substr(0, colon);
        // "host:8080" gives port 8080, and a colon with no digits after it gives 0.
        parsed.port = static_cast<std::uint16_t>(HttpNumber(hostPort.substr(colon + 1)));
    } else {
        parsed.host = hostPort;
    }
    return parsed;
}

std::optional<std::int64_t> ParseHttpDate(std::string_view value) {
    const std::string text = LowerHttpText(value);
    // Everything up to the comma, normally the weekday, is skipped.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const std::string rest(TrimLeftBlanks(std::string_view(text).substr(comma + 1)));
    const auto part = [&rest](std::size_t from, std::size_t count) -> std::string_view {
        return from < rest.size() ? std::string_view(rest).substr(from, count) : std::string_view();
    };
    // Fields sit at fixed offsets after the comma and blanks. "wed, 21 oct 2015 07:28:00 gmt"
    // leaves "21 oct 2015 07:28:00 gmt": day from offset 0, month from 3, year and time from 6.
    const int day = static_cast<int>(HttpNumber(part(0, 2)));
    constexpr std::string_view kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
    const std::size_t monthAt = kMonths.find(part(3, 3));
    // The month is its offset over 4 plus 1: "oct" at 36 gives 10. A month not in the list gives
    // January.
    const int month = monthAt == std::string_view::npos ? 1 : static_cast<int>(monthAt / 4 + 1);
    const std::string_view yearAndTime = TrimLeftBlanks(part(6, std::string::npos));
    const std::size_t blank = yearAndTime.find_first_of(" \t");
    // Without a blank after the year, the year stays 2000 and the whole rest is read as the time.
    int year = 2000;
    std::string_view time = yearAndTime;
    if (blank != std::string::npos) {
        year = static_cast<int>(HttpNumber(yearAndTime.substr(0, blank)));
        time = yearAndTime.substr(blank + 1);
    }
    const auto timePart = [&time](std::size_t from) {
        // "07:28:00" gives 7, 28 and 0; fields past the end of the text are 0.
        return from < time.size() ? HttpNumber(time.substr(from, 2)) : 0;
    };
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = static_cast<int>(timePart(0));
    fields.tm_min = static_cast<int>(timePart(3));
    fields.tm_sec = static_cast<int>(timePart(6));
    // Local time of this machine, daylight saving decided by the system; the
    // zone text is not read.
    fields.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&fields);
    // A date mktime cannot represent gives no value.
    if (stamp == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(stamp);
}

}  // namespace kaldra
