#pragma once
// Small readers of the texts HTTP puts on the wire: URLs, dates, numbers.
// Pure text, no socket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

struct HttpUrl {
    std::string host;
    std::uint16_t port = 80;
    std::string path;
};

// Blanks, tabs and line ends off both ends.
std::string TrimHttpText(std::string_view text);
std::string LowerHttpText(std::string_view text);
// The decimal number at the start of text (after blanks and tabs, with an
// optional sign); no digits give 0.
std::int64_t HttpNumber(std::string_view text);
// "http://host[:port]/path" (the scheme in any letter case).
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);
// A Last-Modified value (any letter case) as seconds since 1970, its six
// fields taken as local time; none when it has no comma.
std::optional<std::int64_t> ParseHttpDate(std::string_view value);

}  // namespace kaldra
