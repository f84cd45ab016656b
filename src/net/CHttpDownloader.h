#pragma once
// The resumable HTTP/1.1 download engine: one file per Download call, resumed
// from "<target>.down" with a Range request, redirects followed, skipped when
// the local copy is already current, stamped with the server's time. Blocks
// the calling thread; every byte goes through the timed socket layer.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/BodyFraming.h"
#include "net/BodyTap.h"
#include "net/DownloadOptions.h"
#include "net/HttpConnection.h"
#include "net/HttpExchange.h"
#include "net/HttpText.h"

namespace kaldra {

namespace platform {
class File;
}
class RateLimiter;

// Results of CHttpDownloader::Download (the numbers are kept: logs and
// callers have always shown them).
enum class DownloadResult : int {
    Done = 0,           // the file is at the local path
    Current = 1,        // the local file is already current; nothing written
    Stopped = 2,        // Stop was called; a partial file may remain
    EmptyUrl = 3,       // the URL is empty
    BadUrl = 4,         // not parsable, even with "http://" in front
    EmptyPath = 5,      // the local path is empty
    Refused = 6,        // 4xx, a malformed answer, or too many redirects
    NetFailure = 7,     // network failure, retry mode 0
    RetriesUsedUp = 8,  // network failure, bounded retries used up
    BadRetryMode = 9,   // network failure, unknown retry mode
    Internal = 10,      // the request step gave an unknown outcome
    EmptyBody = 11,     // the server announced Content-Length 0
    PartialOpen = 12,   // the partial file cannot be opened
    PartialSeek = 13,   // the partial file cannot be positioned at its end
    PlaceFailed = 14,   // complete, but it could not replace the local file
};
inline constexpr DownloadResult kDownloadDone = DownloadResult::Done;
inline constexpr DownloadResult kDownloadCurrent = DownloadResult::Current;
inline constexpr DownloadResult kDownloadStopped = DownloadResult::Stopped;
inline constexpr DownloadResult kDownloadEmptyUrl = DownloadResult::EmptyUrl;
inline constexpr DownloadResult kDownloadBadUrl = DownloadResult::BadUrl;
inline constexpr DownloadResult kDownloadEmptyPath = DownloadResult::EmptyPath;
inline constexpr DownloadResult kDownloadRefused = DownloadResult::Refused;
inline constexpr DownloadResult kDownloadNetFailure = DownloadResult::NetFailure;
inline constexpr DownloadResult kDownloadRetriesUsedUp = DownloadResult::RetriesUsedUp;
inline constexpr DownloadResult kDownloadBadRetryMode = DownloadResult::BadRetryMode;
inline constexpr DownloadResult kDownloadInternal = DownloadResult::Internal;
inline constexpr DownloadResult kDownloadEmptyBody = DownloadResult::EmptyBody;
inline constexpr DownloadResult kDownloadPartialOpen = DownloadResult::PartialOpen;
inline constexpr DownloadResult kDownloadPartialSeek = DownloadResult::PartialSeek;
inline constexpr DownloadResult kDownloadPlaceFailed = DownloadResult::PlaceFailed;

// The number a log line or message shows for a result.
constexpr int DownloadResultNumber(DownloadResult result) {
    return static_cast<int>(result);
}

// Redirects followed by one request before the call gives up with 6.
inline constexpr int kMaxRedirects = 20;
// Size of the socket reader and of each body read.
inline constexpr int kDownloadBufferSize = 10240;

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

    // All options at once; the setters below change one part each.
    void SetOptions(const DownloadOptions& options) { m_options = options; }
    const DownloadOptions& Options() const { return m_options; }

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
    void SetReferer(const std::string& text) { m_options.referer = text; }
    // Mode kRetryNone, kRetryBounded (max 0 means 10) or kRetryEndless; delay
    // in ms before each retry.
    void SetRetry(int mode, std::uint32_t delayMs, std::uint32_t max);
    // Pause before each written body piece (0 = none).
    void SetPieceDelayMs(std::uint32_t ms) { m_options.pieceDelayMs = ms; }
    std::uint32_t PieceDelayMs() const { return m_options.pieceDelayMs; }
    void SetLimits(const DownloadLimits& limits) { m_options.limits = limits; }
    // The bucket every body read takes from (null: no cap); kept by the caller.
    void SetRateLimiter(RateLimiter* limiter) { m_rateLimiter = limiter; }
    const DownloadLimits& Limits() const { return m_options.limits; }
    // Shown every body byte as it is written (null: none); kept by the caller.
    void SetBodyTap(BodyTap* tap) { m_bodyTap = tap; }
    // On (the default): each finished file is flushed to disk before it
    // takes its final name. A caller that flushes many files at once later
    // (the update run, before it records a version) turns it off.
    void SetSyncEachFile(bool on) { m_options.syncEachFile = on; }
    bool SyncEachFile() const { return m_options.syncEachFile; }
    // On: requests leave out "Connection: close" and a connection that ended
    // its answer cleanly carries the next file from the same host.
    void SetKeepAlive(bool on) { m_options.keepAlive = on; }
    bool KeepAlive() const { return m_options.keepAlive; }
    // Closes a kept connection (on the thread that downloads).
    void CloseConnection() {
        m_keptFor.clear();
        m_connection.Close();
    }

    // HEAD request (no Range line): the announced length and modification
    // time; false when the answer is not a good one.
    bool QueryRemoteFile(const std::string& url, std::uint64_t& size, std::int64_t& modTime);

    // What the last call left behind (for callers that show it and tests).
    const std::string& Url() const { return m_exchange.url; }
    const std::string& Host() const { return m_exchange.host; }
    std::uint16_t Port() const { return m_exchange.port; }
    const std::string& Path() const { return m_exchange.path; }
    const std::string& FileName() const { return m_exchange.fileName; }
    const std::string& HeaderText() const { return m_exchange.header.Text(); }
    const std::string& Referer() const { return m_options.referer; }
    // Seconds since 1970 (the header's date read as local time).
    std::int64_t LastModified() const { return m_exchange.lastModified; }
    std::uint64_t TotalSize() const { return m_exchange.totalSize; }
    std::uint64_t DoneSize() const { return m_exchange.doneSize; }
    std::uint64_t ContentLength() const { return m_exchange.contentLength; }
    bool Resuming() const { return m_exchange.resuming; }
    std::uint32_t RetryCount() const { return m_exchange.retryCount; }
    // The status of the last answer this call got; 0 when none came.
    int StatusCode() const { return m_exchange.statusCode; }

    // Helpers with no state of their own, public so they can be checked alone.
    using ParsedUrl = HttpUrl;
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
    // How the body of an accepted answer went.
    enum class BodyOutcome {
        Complete,
        Broken,       // the connection ended or slowed below the floor
        WriteFailed,  // the partial file could not take the bytes
        Stopped,
        OpenFailed,
        SeekFailed,
    };
    // The Range line a request carries, if any.
    struct RangePlan {
        bool sent = false;
        PartialValidator validator;
    };
    // Redirects followed and restarts made by one request.
    struct RequestRound {
        int redirects = 0;
        // Set once the partial file was dropped for not fitting the answer;
        // the request that follows has no Range line, so this happens once.
        bool restarted = false;
    };
    // How far earlier attempts of one Download got, so that one that makes
    // no progress, or resumes without end, fails.
    struct AttemptBounds {
        std::uint64_t furthest = 0;
        std::uint32_t resumes = 0;
    };

    DownloadResult DownloadOnce(const std::string& url, const std::string& localPath, bool force);
    std::optional<DownloadResult> Begin(const std::string& url, const std::string& localPath,
                                        bool force);
    bool LocalFileIsCurrent() const;
    BodyOutcome ReceiveBody();
    // Reads the body; file is the partial file, opened (fresh) only once
    // bytes must wait in it.
    BodyOutcome CopyBody(std::optional<platform::File>& file);
    // The partial file emptied for a body from byte 0, with the answer's
    // validator beside it; nullopt when it cannot be opened or locked.
    std::optional<platform::File> OpenFreshPartial();
    // A whole body from the batch to the final name through a temporary
    // file; false (nothing changed) when it must go the partial file's way.
    bool PlaceWholeBody(std::size_t size);
    std::optional<DownloadResult> AfterBrokenBody(BodyOutcome outcome, AttemptBounds& bounds);
    DownloadResult PlaceFile();
    RequestOutcome RunRequest(const char* method, bool allowRange);
    // A kept connection to the same place when it is still quiet, else a
    // new one.
    RequestOutcome Connect();
    // Where a connection leads: host and port, and the proxy on the way.
    std::string ConnectionKey() const;
    // After a complete body: the connection stays for the next request when
    // that is wanted and safe.
    void KeepConnectionIfClean();
    // Whether what came on the connection starts like an answer.
    bool AnswerBegan() const;
    RangePlan PlanRange(bool allowRange);
    std::string RequestText(const char* method, const RangePlan& range) const;
    // The outcome of the answer just read, or nullopt to send the request
    // again (a redirect, or a partial file that had to go).
    std::optional<RequestOutcome> JudgeAnswer(const RangePlan& range, RequestRound& round);
    // Removes the partial file and its validator; false when one stays.
    bool DropPartial();
    // The result that ends the call, or nullopt to try again.
    std::optional<DownloadResult> OnNetworkFailure();
    void SendProgress(std::int32_t kind);
    void AnnounceBegin();

    DownloadOptions m_options;
    HttpExchange m_exchange;
    HttpConnection m_connection;
    // Where the open connection leads when it may carry the next request;
    // empty when it may not.
    std::string m_keptFor;
    // The current request went on a kept connection.
    bool m_connectionReused = false;
    BodyFraming m_framing = BodyFraming::Length(0);
    std::atomic<bool> m_stopRequested{false};
    // Body bytes on their way to the partial file.
    std::vector<std::uint8_t> m_writeBatch;
    // The last body ended within its first batch and is in place already.
    bool m_placedWhole = false;
    RateLimiter* m_rateLimiter = nullptr;
    BodyTap* m_bodyTap = nullptr;
};

}  // namespace kaldra
