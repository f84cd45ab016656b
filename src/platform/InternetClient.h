#pragma once
// The internet client (the stand-in for the Windows internet session classes):
// read a URL as text, post one form. Only http and https URLs are accepted;
// every call has a time-out. Nothing here logs or traces: request bodies may
// carry account data.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaldra::platform {

// Replies larger than this are refused rather than held in memory.
inline constexpr std::size_t kInternetMaxReplyBytes = 256u * 1024u * 1024u;

struct InternetReply {
    bool ok = false;    // a complete HTTP response arrived (whatever its status)
    long status = 0;    // HTTP status code, 0 when no response arrived
    std::string body;   // the response body as received (bytes, not converted)
    std::string error;  // short reason when !ok; never holds the URL or the body
};

// GET; follows up to five redirects, to http/https only. The status is
// reported, not judged: callers decide what a 404 page means to them.
InternetReply ReadUrlText(const std::string& url, std::uint32_t timeoutMs,
                          std::size_t maxBytes = kInternetMaxReplyBytes);

// One POST of body with the given Content-Type; redirects are not followed,
// so the body never travels to a host the caller did not name.
// stop: once set (from any thread), the request gives up within about a
// second instead of waiting for its time-out; null for none.
InternetReply PostForm(const std::string& url, std::string_view body, std::string_view contentType,
                       std::uint32_t timeoutMs, std::size_t maxBytes = kInternetMaxReplyBytes,
                       const std::atomic<bool>* stop = nullptr);

// True for "http://..." and "https://..." (scheme in any case) with a host.
bool IsHttpUrl(std::string_view url);

}  // namespace kaldra::platform
