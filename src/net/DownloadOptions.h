#pragma once
// Everything a caller sets on the download engine before a download: the
// proxy, the server's login, time-outs, retries, limits, the progress
// receiver. One value, so a caller can keep, copy or compare it whole.

#include <cstdint>
#include <string>

#include "net/ProgressSink.h"

namespace kaldra {

// Proxy kinds of SetProxy.
inline constexpr int kProxyDirect = 0;
inline constexpr int kProxyHttp = 1;
inline constexpr int kProxySocks4 = 3;
inline constexpr int kProxySocks4a = 4;
inline constexpr int kProxySocks5 = 5;

// Retry modes of SetRetry.
inline constexpr int kRetryNone = 0;
inline constexpr int kRetryBounded = 1;
inline constexpr int kRetryEndless = 2;

// Default pause before each written body piece; the installation settings
// file may change it (install::kDownloadPieceDelay, 0 = none).
inline constexpr std::uint32_t kDefaultPieceDelayMs = 10;

// Bounds of one Download call; the installation settings file may change
// them (DownloadSettings.h).
struct DownloadLimits {
    // An attempt whose bytes (header or body) come slower than this, averaged
    // over the window, fails as a network failure.
    std::uint32_t lowSpeedBytesPerSecond = 1024;
    std::uint32_t lowSpeedWindowMs = 60000;
    // Attempts after a broken body that made progress and resume; one more
    // break fails as a network failure.
    std::uint32_t maxResumes = 100;
    // No plugin file is larger: a bigger announced size is refused (6).
    std::uint64_t maxFileBytes = 1ULL << 30;
};

struct ProxyOptions {
    // Off: every other field is empty.
    bool enabled = false;
    std::string host;
    std::uint16_t port = 0;
    int type = kProxyDirect;
    // The credentials are kept only when auth is on.
    bool auth = false;
    std::string user;
    std::string password;
};

struct ServerLogin {
    // Off: "Authorization" is not sent and the credentials are empty.
    bool enabled = false;
    std::string user;
    std::string password;
};

struct DownloadTimeouts {
    std::uint32_t sendMs = 10000;
    std::uint32_t receiveMs = 10000;
    std::uint32_t connectMs = 10000;
};

struct RetryOptions {
    int mode = kRetryNone;
    // Pause before each retry.
    std::uint32_t delayMs = 0;
    // Retries of kRetryBounded.
    std::uint32_t max = 0;
};

struct ProgressOptions {
    // Null: no progress records.
    ProgressSink* sink = nullptr;
    // Copied into every record.
    std::int32_t user1 = -1;
    std::int32_t user2 = -1;
    std::int32_t user3 = -1;
};

inline constexpr const char* kDefaultUserAgent = "HttpDownload/2.0";

struct DownloadOptions {
    ProxyOptions proxy;
    ServerLogin serverLogin;
    DownloadTimeouts timeouts;
    std::string userAgent = kDefaultUserAgent;
    // Empty: no Referer line. A redirect sets it to the URL it came from.
    std::string referer;
    RetryOptions retry;
    std::uint32_t pieceDelayMs = kDefaultPieceDelayMs;
    DownloadLimits limits;
    // On: each finished file is flushed to disk before it takes its final
    // name. A caller that flushes many files at once later turns it off.
    bool syncEachFile = true;
    // On: the request leaves out "Connection: close" and the connection (or
    // the proxy tunnel) stays open for the next file from the same host.
    // Off for one-off fetches; an update run's lanes turn it on.
    bool keepAlive = false;
    ProgressOptions progress;
};

}  // namespace kaldra
