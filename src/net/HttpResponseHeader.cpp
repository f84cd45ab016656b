/*
 * Reads an answer's header from a SockReader into text, then judges it and answers field queries
 * from that text. Read collects lines until the blank line, joining the pieces of lines longer
 * than its buffer. Judge lowers a copy of the text and reads the status, then either resolves
 * Location for a 3xx or settles the body length. It fills the status, length, chunked, date and
 * redirect fields that the accessors return. Find and FindAll match names in the lowered copy but
 * cut values from the original text, so values keep their letter case.
 */
#include "net/HttpResponseHeader.h"

#include <algorithm>
#include <climits>

#include "net/HttpText.h"
#include "net/SockReader.h"
#include "platform/Clock.h"

namespace kaldra {
namespace {

// A line that does not fit this buffer comes from the reader in several pieces, which Read joins
// into one line of m_text.
constexpr std::size_t kHeaderLineBuffer = 1024;
// A header this long is no answer of a web server; reading on would only
// grow memory while the peer keeps talking.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;

// "bytes first-last/total" (total may be "*").
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
};

std::optional<ContentRange> ParseContentRange(std::string_view value) {
    // Consumes the leading digits of value. It returns false on no digit, or before out * 10 + 9
    // could pass UINT64_MAX, so an oversized total is refused rather than wrapped.
    const auto number = [&value](std::uint64_t& out) {
        std::size_t i = 0;
        out = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            if (out > (UINT64_MAX - 9) / 10) {
                return false;
            }
            out = out * 10 + static_cast<std::uint64_t>(value[i] - '0');
        }
        value.remove_prefix(i);
        return i > 0;
    };
    // Consumes exactly one expected character, or consumes nothing and returns false.
    const auto take = [&value](char c) {
        if (value.empty() || value.front() != c) {
            return false;
        }
        value.remove_prefix(1);
        return true;
    };
    // The unit is matched in any letter case, and blanks after it are skipped.
    if (value.size() < 6 || LowerHttpText(value.substr(0, 6)) != "bytes ") {
        return std::nullopt;
    }
    value.remove_prefix(6);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    ContentRange range;
    // "bytes 100-199/1000" gives first 100, last 199 and total 1000. Anything left after the total
    // makes the range unreadable.
    if (!number(range.first) || !take('-') || !number(range.last) || !take('/')) {
        return std::nullopt;
    }
    // A "*" total (size unknown) leaves total empty.
    if (value == "*") {
        return range;
    }
    std::uint64_t size = 0;
    if (!number(size) || !value.empty()) {
        return std::nullopt;
    }
    range.total = size;
    return range;
}

// A Location that is neither absolute nor rooted counts from the current
// URL's folder, each leading "../" one folder further up.
std::string RelativeTarget(const std::string& currentUrl, std::string rest) {
    int upLevels = 0;
    for (std::size_t up = rest.find("../"); up != std::string::npos; up = rest.find("../")) {
        rest = rest.substr(up + 3);
        ++upLevels;
    }
    std::string base = currentUrl;
    for (int i = 0; i <= upLevels; ++i) {
        const std::size_t slash = base.rfind('/');
        if (slash != std::string::npos) {
            base.resize(slash);
        }
    }
    return base + "/" + rest;
}

}  // namespace

HttpResponseHeader::ReadOutcome HttpResponseHeader::Read(SockReader& reader,
                                                         std::uint32_t timeoutMs) {
    // Clearing first keeps fields of an earlier answer from mixing with this one.
    Clear();
    char line[kHeaderLineBuffer];
    bool previousCut = false;
    for (;;) {
        int lineStatus = 0;
        // A nonzero return means the connection ended or timed out before the header was complete.
        if (SockReaderGetLine(reader, line, sizeof line, lineStatus, timeoutMs) != 0) {
            return ReadOutcome::NetworkFailure;
        }
        const std::string_view piece(line);
        // An empty piece that ends its line is the blank line closing the header, unless the piece
        // before it was cut.
        if (piece.empty() && lineStatus == 0) {
            if (!previousCut) {
                return ReadOutcome::Complete;
            }
            // The line end of a line that filled the buffer exactly (its CR
            // may have come with the cut piece), not the blank line that
            // ends the header.
            if (!m_text.empty() && m_text.back() == '\r') {
                m_text.pop_back();
            }
            m_text += "\r\n";
            previousCut = false;
            continue;
        }
        // A cut piece gets no CR LF, so the next piece continues the same line in m_text.
        m_text += piece;
        if (lineStatus == 0) {
            m_text += "\r\n";
        }
        previousCut = lineStatus == 1;
        // Checked after each piece, so the text may pass the limit by at most one piece before
        // TooLong.
        if (m_text.size() > kMaxHeaderBytes) {
            return ReadOutcome::TooLong;
        }
    }
}

void HttpResponseHeader::SetText(std::string text) {
    Clear();
    m_text = std::move(text);
}

void HttpResponseHeader::Clear() {
    m_text.clear();
    m_lower.clear();
    m_statusCode = 0;
    m_contentLength = 0;
    m_chunked = false;
    m_twoLengths = false;
    m_lastModified = 0;
    m_redirectUrl.reset();
}

HttpResponseHeader::Verdict HttpResponseHeader::Judge(const std::string& currentUrl) {
    // The lowered copy serves FindAll, Find and KeepsConnection afterwards. The date starts as the
    // time of judging and stays so unless a readable Last-Modified replaces it.
    m_lower = LowerHttpText(m_text);
    m_lastModified = platform::CurrentUnixTime();
    m_statusCode = 0;
    m_contentLength = 0;
    m_chunked = false;
    m_twoLengths = false;
    m_redirectUrl.reset();

    // The status line is the first line. The status is the text between its first two blanks:
    // "http/1.1 206 partial content" gives "206".
    const std::size_t lineEnd = m_lower.find("\r\n");
    if (lineEnd == std::string::npos) {
        return Verdict::Malformed;
    }
    const std::string_view statusLine = std::string_view(m_lower).substr(0, lineEnd);
    const std::size_t first = statusLine.find(' ');
    if (first == std::string_view::npos) {
        return Verdict::Malformed;
    }
    const std::size_t second = statusLine.find(' ', first + 1);
    // A status line without a reason phrase, such as "HTTP/1.1 200", has no second blank and is
    // Malformed.
    if (second == std::string_view::npos) {
        return Verdict::Malformed;
    }
    const auto status = HttpNumber(statusLine.substr(first + 1, second - first - 1));
    // Clamping keeps an oversized status number within int for StatusCode.
    m_statusCode = static_cast<int>(std::clamp<std::int64_t>(status, INT_MIN, INT_MAX));
    // 5xx and above are tested first, then 3xx, then 4xx. Everything else, 1xx, 2xx and a status
    // that reads as 0 included, goes on to the length rules.
    if (status > 499) {
        return Verdict::ServerError;
    }
    if (status >= 300 && status <= 399) {
        return JudgeRedirect(currentUrl);
    }
    if (status >= 400 && status <= 499) {
        return Verdict::ClientError;
    }
    return JudgeLength();
}

HttpResponseHeader::Verdict HttpResponseHeader::JudgeRedirect(const std::string& currentUrl) {
    // The name is matched in the lowered copy, but the value comes from the original text, so the
    // Location keeps its case.
    auto location = Find("location:");
    if (!location) {
        return Verdict::Malformed;
    }
    if (LowerHttpText(*location).find("http://") != std::string::npos) {
        m_redirectUrl = *location;
    } else {
        // Backslashes become slashes for rooted and relative targets alike.
        std::replace(location->begin(), location->end(), '\\', '/');
        if (!location->empty() && location->front() == '/') {
            // Same host and port, new path.
            const std::size_t scheme = currentUrl.find("://");
            const std::size_t pathAt =
                scheme == std::string::npos ? std::string::npos : currentUrl.find('/', scheme + 3);
            m_redirectUrl =
                pathAt == std::string::npos ? *location : currentUrl.substr(0, pathAt) + *location;
        } else {
            m_redirectUrl = RelativeTarget(currentUrl, *location);
        }
    }
    // m_redirectUrl stays set even when it is not an http URL, so a Malformed verdict can still
    // report where it pointed.
    return ParseHttpUrl(*m_redirectUrl) ? Verdict::Redirect : Verdict::Malformed;
}

HttpResponseHeader::Verdict HttpResponseHeader::JudgeLength() {
    // Lengths are collected before the coding check because a chunked answer that also has a
    // length sets m_twoLengths.
    const auto lengths = FindAll("content-length:");
    if (const auto coding = Find("transfer-encoding:")) {
        // Only plain chunks are read; any other coding would leave bytes
        // that are not the file's.
        if (LowerHttpText(*coding) != "chunked") {
            // Find trims the value and it is lowered here, so "Chunked" passes while "gzip,
            // chunked" is refused.
            return Verdict::Malformed;
        }
        m_chunked = true;
        m_twoLengths = !lengths.empty();
        ReadLastModified();
        return Verdict::Accepted;
    }
    // An answer that is neither chunked nor gives a length is refused; no body is read up to the
    // connection's end.
    if (lengths.empty()) {
        return Verdict::Malformed;
    }
    // Two lengths that disagree leave no way to tell where the body ends.
    for (const auto& other : lengths) {
        // Compared as numbers, so "0100" and "100" agree.
        if (HttpNumber(other) != HttpNumber(lengths.front())) {
            return Verdict::Malformed;
        }
    }
    const std::int64_t announced = HttpNumber(lengths.front());
    // A negative or non-numeric length becomes 0.
    m_contentLength = announced > 0 ? static_cast<std::uint64_t>(announced) : 0;
    ReadLastModified();
    return Verdict::Accepted;
}

void HttpResponseHeader::ReadLastModified() {
    if (const auto modified = Find("last-modified:")) {
        // An unreadable date leaves the time of judging that Judge stored.
        if (const auto stamp = ParseHttpDate(*modified)) {
            m_lastModified = *stamp;
        }
    }
}

bool HttpResponseHeader::KeepsConnection() const {
    // Works before Judge too, by lowering the text on the spot.
    const std::string lower = m_lower.empty() ? LowerHttpText(m_text) : m_lower;
    // Only a status line starting "http/1.1 " can keep the connection. A chunked answer that also
    // named a length never does.
    if (lower.rfind("http/1.1 ", 0) != 0 || m_twoLengths) {
        return false;
    }
    for (const std::string_view name : {"connection:", "proxy-connection:"}) {
        for (const std::string& value : FindAll(name)) {
            // Any value containing "close", such as "keep-alive, close", ends the connection.
            if (LowerHttpText(value).find("close") != std::string::npos) {
                return false;
            }
        }
    }
    return true;
}

std::vector<std::string> HttpResponseHeader::FindAll(std::string_view name) const {
    const std::string lower = m_lower.empty() ? LowerHttpText(m_text) : m_lower;
    std::vector<std::string> values;
    // The search starts at the end of the status line, so the status line never matches. A line
    // counts only when a CR LF follows it, and Read adds one to every line.
    for (std::size_t at = lower.find("\r\n"); at != std::string::npos;) {
        const std::size_t line = at + 2;
        const std::size_t end = lower.find("\r\n", line);
        if (end == std::string::npos) {
            break;
        }
        // Offsets found in the lowered copy are used on m_text. This holds because LowerHttpText
        // changes each byte in place and keeps the length.
        if (lower.compare(line, name.size(), name) == 0) {
            const std::size_t from = line + name.size();
            values.push_back(TrimHttpText(std::string_view(m_text).substr(from, end - from)));
        }
        at = end;
    }
    return values;
}

std::optional<std::string> HttpResponseHeader::Find(std::string_view name) const {
    auto values = FindAll(name);
    if (values.empty()) {
        return std::nullopt;
    }
    return std::move(values.front());
}

bool HttpResponseHeader::RangeFits(std::uint64_t start) const {
    const auto value = Find("content-range:");
    // A missing or unreadable Content-Range fails the test.
    const auto range = value ? ParseContentRange(*value) : std::nullopt;
    if (!range) {
        return false;
    }
    // With start 1000 and Content-Length 1000, "bytes 1000-1999/2000" fits. "bytes 1000-1999/5000"
    // fails because it does not reach the end, while a "*" total passes the end test.
    return range->first == start && range->last >= range->first &&
           range->last - range->first + 1 == m_contentLength &&
           (!range->total || *range->total == range->last + 1);
}

PartialValidator HttpResponseHeader::Validator() const {
    PartialValidator validator;
    // A missing field is kept as an empty string.
    validator.etag = Find("etag:").value_or("");
    validator.lastModified = Find("last-modified:").value_or("");
    return validator;
}

}  // namespace kaldra
