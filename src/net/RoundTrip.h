#pragma once
// The round trip to a download host, measured the way a download meets it:
// a new connection and a small request cost two round trips (the connect,
// then the request and the first byte of its answer).

#include <cstdint>
#include <optional>
#include <string>

#include "net/DownloadOptions.h"

namespace kaldra {

// Sends a HEAD request for url on a new connection, twice, and gives half
// the shorter time from connecting to the answer's first byte, in
// milliseconds. Nullopt when the URL is no http URL, a proxy is set (its
// own connect says nothing about the line behind it) or no answer came.
std::optional<std::uint32_t> MeasureRoundTripMs(const std::string& url,
                                                const DownloadOptions& options);

}  // namespace kaldra
