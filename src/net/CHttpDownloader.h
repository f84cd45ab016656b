#pragma once
// The resumable HTTP/1.1 download engine: one file per Download call, resumed
// from "<target>.down" with a Range request, redirects followed, skipped when
// the local copy is already current, stamped with the server's time. Blocks
// the calling thread; every byte goes through the timed socket layer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/DownloadProgress.h"
#include "frontend/ProgressSink.h"
#include "net/LowSpeedRule.h"
#include "net/PartialValidator.h"

namespace kaldra {

struct SockReader;

// Results of CHttpDownloader::Download.
enum DownloadResult : int {
    kDownloadDone = 0,           // the file is at the local path
    kDownloadCurrent = 1,        // the local file is already current; nothing written
    kDownloadStopped = 2,        // Stop was called; a partial file may remain
    kDownloadEmptyUrl = 3,       // the URL is empty
    kDownloadBadUrl = 4,         // not parsable, even with "http://" in front
    kDownloadEmptyPath = 5,      // the local path is empty
    kDownloadRefused = 6,        // 4xx, a malformed answer, or too many redirects
    kDownloadNetFailure = 7,     // network failure, retry mode 0
    kDownloadRetriesUsedUp = 8,  // network failure, bounded retries used up
    kDownloadBadRetryMode = 9,   // network failure, unknown retry mode
    kDownloadInternal = 10,      // the request step gave an unknown outcome
    kDownloadEmptyBody = 11,     // the server announced Content-Length 0
    kDownloadPartialOpen = 12,   // the partial file cannot be opened
    kDownloadPartialSeek = 13,   // the partial file cannot be positioned at its end
    kDownloadPlaceFailed = 14,   // complete, but it could not replace the local file
};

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

// Redirects followed by one request before the call gives up with 6.
inline constexpr int kMaxRedirects = 20;
// Default pause before each written body piece; the installation settings
// file may change it (install::kDownloadPieceDelay, 0 = none).
inline constexpr std::uint32_t kDefaultPieceDelayMs = 10;
// Size of the socket reader and of each body read.
inline constexpr int kDownloadBufferSize = 10240;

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

class CHttpDownloader {
public:
    CHttpDownloader();
    virtual ~CHttpDownloader();
    CHttpDownloader(const CHttpDownloader&) = delete;
    CHttpDownloader& operator=(const CHttpDownloader&) = delete;

    // Fetches url into localPath. force: no already-current test and no
    // resume.
    DownloadResult Download(const std::string& url, const std::string& localPath, bool force);

    // May be called from any thread while Download runs on another; checked
    // after connecting, after sending, before each body read and on failures.
    // Download clears it on entry.
    void Stop();

    // Progress goes to sink (with the three caller values copied into every
    // record) when enable is set and sink is not null; otherwise it is off.
    void SetNotify(ProgressSink* sink, std::int32_t user1 = -1, std::int32_t user2 = -1,
                   std::int32_t user3 = -1, bool enable = true);

    // With enable and a host: proxy on (type kProxyHttp, kProxySocks4,
    // kProxySocks4a or kProxySocks5); the credentials are kept only with
    // authEnable and a user. Otherwise the proxy is off and cleared.
    void SetProxy(const std::string& host, std::uint16_t port, bool enable, bool authEnable,
                  const std::string& user, const std::string& password, int type);
    // With enable and a user: "Authorization: Basic" is sent; else cleared.
    void SetServerAuth(const std::string& user, const std::string& password, bool enable);
    // Each non-zero value (ms) replaces the current one.
    void SetTimeouts(std::uint32_t sendMs, std::uint32_t receiveMs, std::uint32_t connectMs);
    // An empty text restores "HttpDownload/2.0".
    void SetUserAgent(const std::string& text);
    // An empty text sends no Referer line.
    void SetReferer(const std::string& text);
    // Mode kRetryNone, kRetryBounded (max 0 means 10) or kRetryEndless; delay
    // in ms before each retry.
    void SetRetry(int mode, std::uint32_t delayMs, std::uint32_t max);
    // Pause before each written body piece (0 = none).
    void SetPieceDelayMs(std::uint32_t ms);
    std::uint32_t PieceDelayMs() const { return m_pieceDelayMs; }
    void SetLimits(const DownloadLimits& limits);
    const DownloadLimits& Limits() const { return m_limits; }
    // On (the default): each finished file is flushed to disk before it
    // takes its final name. A caller that flushes many files at once later
    // (the update run, before it records a version) turns it off.
    void SetSyncEachFile(bool on) { m_syncEachFile = on; }
    bool SyncEachFile() const { return m_syncEachFile; }

    // HEAD request (no Range line): the announced length and modification
    // time; false when the answer is not a good one.
    bool QueryRemoteFile(const std::string& url, std::uint64_t& size, std::int64_t& modTime);

    // What the last call left behind (for callers that show it and tests).
    const std::string& Url() const { return m_url; }
    const std::string& Host() const { return m_host; }
    std::uint16_t Port() const { return m_port; }
    const std::string& Path() const { return m_path; }
    const std::string& FileName() const { return m_fileName; }
    const std::string& HeaderText() const { return m_headerText; }
    const std::string& Referer() const { return m_referer; }
    // Seconds since 1970 (the header's date read as local time).
    std::int64_t LastModified() const { return m_lastModified; }
    std::uint64_t TotalSize() const { return m_totalSize; }
    std::uint64_t DoneSize() const { return m_doneSize; }
    std::uint64_t ContentLength() const { return m_contentLength; }
    bool Resuming() const { return m_resuming != 0; }
    std::uint32_t RetryCount() const { return m_retryCount; }
    // The status of the last answer this call got; 0 when none came.
    int StatusCode() const { return m_statusCode; }

    // Helpers with no state of their own, public so they can be checked alone.
    struct ParsedUrl {
        std::string host;
        std::uint16_t port = 80;
        std::string path;
    };
    // "http://host[:port]/path"; false when it is not of that form.
    static bool ParseUrl(const std::string& url, ParsedUrl& out);
    // A Last-Modified value (any letter case) as seconds since 1970, its six
    // fields taken as local time; false when it has no comma.
    static bool ParseHttpDate(const std::string& value, std::int64_t& out);

private:
    enum class RequestOutcome {
        Accepted,
        NetworkFailure,
        Stopped,
        Refused,
    };
    enum class SocksOutcome {
        Connected,
        NetworkFailure,
        Refused,
    };
    enum class HeaderOutcome {
        Accepted,
        ServerError,
        Redirect,
        Malformed,
        ClientError,
    };

    RequestOutcome RunRequest(const char* method, bool allowRange);
    // The value of the first header line with this name (lower case, colon
    // included), matched only at the start of a line.
    std::optional<std::string> FindHeader(std::string_view name) const;
    // Whether a 206 answer's Content-Range starts at `start` and covers
    // exactly the announced length up to the end of the file.
    bool RangeFits(std::uint64_t start) const;
    PartialValidator AnswerValidator() const;
    // Removes the partial file and its validator; false when one stays.
    bool DropPartial();
    // The result that ends the call, or nullopt to try again.
    std::optional<DownloadResult> OnNetworkFailure();
    HeaderOutcome InterpretHeader();
    SocksOutcome ConnectSocks();
    bool SetUrl(const std::string& url);
    void CloseConnection();
    void SendProgress(std::int32_t kind);

    std::string m_url;
    std::string m_localPath;
    std::string m_partialPath;
    std::atomic<int> m_stopRequested{0};
    int m_forceFull = 0;
    int m_resuming = 0;
    std::uint64_t m_totalSize = 0;
    std::uint64_t m_doneSize = 0;
    std::int32_t m_notifyUser1 = -1;
    std::int32_t m_notifyUser2 = -1;
    std::int32_t m_notifyUser3 = -1;
    std::uint64_t m_contentLength = 0;
    std::uint64_t m_receivedNow = 0;
    std::int64_t m_headerLength = 0;
    std::string m_headerText;
    std::int64_t m_lastModified = 0;
    int m_statusCode = 0;
    std::string m_referer;
    std::string m_userAgent;
    std::uint32_t m_connectTimeout = 10000;
    std::uint32_t m_receiveTimeout = 10000;
    std::uint32_t m_sendTimeout = 10000;
    int m_retryMode = kRetryNone;
    std::uint32_t m_retryCount = 0;
    std::uint32_t m_retryDelay = 0;
    std::uint32_t m_retryMax = 0;
    bool m_notifyEnabled = false;
    ProgressSink* m_notifySink = nullptr;
    bool m_serverAuth = false;
    std::string m_serverUser;
    std::string m_serverPassword;
    bool m_proxyEnabled = false;
    std::string m_proxyHost;
    std::uint16_t m_proxyPort = 0;
    int m_proxyType = kProxyDirect;
    bool m_proxyAuth = false;
    std::string m_proxyUser;
    std::string m_proxyPassword;
    std::string m_host;
    std::string m_path;
    std::string m_fileName;
    std::uint16_t m_port = 80;
    // Written only by the downloading thread, under m_socketMutex so that
    // Stop can wake a wait on it from another thread.
    int m_socket = -1;
    std::mutex m_socketMutex;
    std::unique_ptr<SockReader> m_reader;
    std::uint32_t m_pieceDelayMs = kDefaultPieceDelayMs;
    bool m_syncEachFile = true;
    bool m_progressBurstPending = false;
    DownloadLimits m_limits;
    LowSpeedRule m_speedRule{0, 0};
    std::string m_validatorPath;
    // Body bytes on their way to the partial file.
    std::vector<std::uint8_t> m_writeBatch;
};

}  // namespace kaldra
