#include "net/RoundTrip.h"

#include <algorithm>

#include "net/HttpConnection.h"
#include "net/HttpText.h"
#include "net/SockReader.h"
#include "platform/Clock.h"

namespace kaldra {
namespace {

// The shorter of two: the first may pay for a name lookup or a cold route.
constexpr int kTries = 2;
// Enough for any line a player has; a slower answer is no round trip.
constexpr std::uint32_t kWaitLimitMs = 3000;

}  // namespace

std::optional<std::uint32_t> MeasureRoundTripMs(const std::string& url,
                                                const DownloadOptions& options) {
    const auto parsed = ParseHttpUrl(url);
    if (!parsed || (options.proxy.enabled && options.proxy.type != kProxyDirect)) {
        return std::nullopt;
    }
    const std::string request = "HEAD " + parsed->path + " HTTP/1.1\r\nHost: " + parsed->host +
                                "\r\nUser-Agent: " + options.userAgent +
                                "\r\nConnection: close\r\n\r\n";
    const std::uint32_t limit = std::min(options.timeouts.connectMs, kWaitLimitMs);
    std::optional<std::uint32_t> best;
    for (int i = 0; i < kTries; ++i) {
        HttpConnection connection;
        if (!connection.Open(64)) {
            break;
        }
        const std::uint64_t start = platform::MonotonicMilliseconds();
        if (!connection.Connect(parsed->host, parsed->port, limit) ||
            !connection.SendAll(request, limit) ||
            SockReaderGetChar(connection.Reader(), limit) == kSockReaderEnd) {
            continue;
        }
        const auto took = static_cast<std::uint32_t>(platform::MonotonicMilliseconds() - start);
        best = std::min(best.value_or(took), took / 2);
    }
    return best;
}

}  // namespace kaldra
