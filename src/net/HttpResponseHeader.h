#pragma once
// One answer's header: read from the connection line by line, then judged
// (status, length, date, where a redirect points) and asked for its fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/PartialValidator.h"

namespace kaldra {

struct SockReader;

class HttpResponseHeader {
public:
    enum class ReadOutcome {
        Complete,
        NetworkFailure,  // the connection ended or timed out first
        TooLong,         // no web server sends a header this long
    };
    enum class Verdict {
        Accepted,     // 2xx with one Content-Length, or chunked
        ServerError,  // 5xx and above
        Redirect,     // 3xx with a Location that gives a URL
        Malformed,
        ClientError,  // 4xx
    };

    // Reads up to and including the blank line; the text is kept as it came
    // with every line ended by CR LF.
    ReadOutcome Read(SockReader& reader, std::uint32_t timeoutMs);
    // For an answer read elsewhere (and the tests).
    void SetText(std::string text);
    void Clear();

    // Judges the answer to a request for currentUrl. A redirect gives the URL
    // to follow in RedirectUrl; a Malformed one may still name the Location.
    Verdict Judge(const std::string& currentUrl);

    const std::string& Text() const { return m_text; }
    // 0 when the status line could not be read.
    int StatusCode() const { return m_statusCode; }
    std::uint64_t ContentLength() const { return m_contentLength; }
    // An accepted answer whose body comes in chunks (its length is unknown
    // until the last one).
    bool Chunked() const { return m_chunked; }
    // Whether the server lets the connection serve another request after
    // this answer: HTTP/1.1, no "Connection: close", and one way only to
    // tell where the body ends.
    bool KeepsConnection() const;
    // Last-Modified, or the time of judging when the answer has none.
    std::int64_t LastModified() const { return m_lastModified; }
    // After a 3xx with a Location: where it points (set even when the URL
    // made of it is no URL).
    const std::optional<std::string>& RedirectUrl() const { return m_redirectUrl; }

    // The value of the first line with this name (lower case, colon
    // included), matched only at the start of a line after the status line:
    // "X-Note: content-length: 3" is not a Content-Length.
    std::optional<std::string> Find(std::string_view name) const;
    std::vector<std::string> FindAll(std::string_view name) const;
    // Whether a 206 answer's Content-Range starts at `start` and covers
    // exactly the announced length up to the end of the file.
    bool RangeFits(std::uint64_t start) const;
    // The answer's ETag and Last-Modified as a partial file keeps them.
    PartialValidator Validator() const;

private:
    Verdict JudgeRedirect(const std::string& currentUrl);
    Verdict JudgeLength();
    void ReadLastModified();

    std::string m_text;
    std::string m_lower;
    int m_statusCode = 0;
    std::uint64_t m_contentLength = 0;
    bool m_chunked = false;
    // A chunked answer that also gave a Content-Length.
    bool m_twoLengths = false;
    std::int64_t m_lastModified = 0;
    std::optional<std::string> m_redirectUrl;
};

}  // namespace kaldra
