#pragma once
// The round trip to a download host, measured the way a download meets it:
// a TCP connect takes one round trip (to the proxy when one is set).

#include <cstdint>
#include <optional>
#include <string>

#include "net/DownloadOptions.h"

namespace kaldra {

// Connects a few times to the host of url (or the proxy) and gives the
// shortest time in milliseconds; nullopt when the URL is no http URL or no
// connect succeeded.
std::optional<std::uint32_t> MeasureRoundTripMs(const std::string& url,
                                                const DownloadOptions& options);

}  // namespace kaldra
