#include "net/RoundTrip.h"

#include <algorithm>

#include "net/HttpConnection.h"
#include "net/HttpText.h"
#include "platform/Clock.h"

namespace kaldra {
namespace {

// The shortest of a few connects: the first one may pay for a name lookup
// or a cold route.
constexpr int kConnects = 3;
// Enough for any line a player has; a longer connect is no round trip.
constexpr std::uint32_t kConnectLimitMs = 3000;

}  // namespace

std::optional<std::uint32_t> MeasureRoundTripMs(const std::string& url,
                                                const DownloadOptions& options) {
    const auto parsed = ParseHttpUrl(url);
    if (!parsed) {
        return std::nullopt;
    }
    const bool viaProxy = options.proxy.enabled && options.proxy.type != kProxyDirect;
    const std::string& host = viaProxy ? options.proxy.host : parsed->host;
    const std::uint16_t port = viaProxy ? options.proxy.port : parsed->port;
    const std::uint32_t limit = std::min(options.timeouts.connectMs, kConnectLimitMs);
    std::optional<std::uint32_t> best;
    for (int i = 0; i < kConnects; ++i) {
        HttpConnection connection;
        if (!connection.Open(1)) {
            break;
        }
        const std::uint64_t start = platform::MonotonicMilliseconds();
        if (!connection.Connect(host, port, limit)) {
            continue;
        }
        const auto took = static_cast<std::uint32_t>(platform::MonotonicMilliseconds() - start);
        best = best ? std::min(*best, took) : took;
    }
    return best;
}

}  // namespace kaldra
