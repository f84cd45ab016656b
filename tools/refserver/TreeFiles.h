#pragma once
// Static answers from a published tree: which file a request path names,
// which byte range to send, and the HTTP dates. No HTTP library here, so the
// rules can be tested without a socket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra::refserver {

// Maps a decoded request path ("/a//b/c") to a regular file below root.
// Empty segments merge (the client forms doubled slashes); ".", ".." and
// segments starting with "." are refused, so nothing outside the tree and no
// publisher state is served. A backslash is an ordinary character of a name.
// A folder answers with its index.html when it has one.
std::optional<std::string> ResolveTreeFile(const std::string& root, std::string_view requestPath);

struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// One "bytes=" range of a file of the given size. Several ranges or a header
// we do not understand give the whole file, which HTTP allows.
ByteRange ChooseRange(std::string_view rangeHeader, std::uint64_t size);

// RFC 1123 date in GMT, as in Last-Modified.
std::string HttpDate(std::int64_t secondsSinceEpoch);
std::optional<std::int64_t> ParseHttpDate(std::string_view text);

std::string ContentTypeFor(std::string_view path);

}  // namespace kaldra::refserver
