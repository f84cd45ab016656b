#include "net/CHttpDownloader.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "net/RateLimiter.h"
#include "net/SockReader.h"
#include "net/SocksHandshake.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/Socket.h"
#include "support/Base64.h"

namespace kaldra {
namespace {

// Seconds a local file's time may differ from Last-Modified and still count
// as the same file.
constexpr std::int64_t kSameTimeSlack = 2;
// Body bytes gathered before one write to the partial file.
constexpr std::size_t kWriteBatchBytes = 256 * 1024;

}  // namespace

CHttpDownloader::CHttpDownloader() = default;

CHttpDownloader::~CHttpDownloader() = default;

void CHttpDownloader::Stop() {
    m_stopRequested.store(true);
    // A silent server would otherwise keep the engine in its wait until the
    // time-out; the woken wait ends as a network failure, which reads the flag.
    m_connection.Shutdown();
}

void CHttpDownloader::SetNotify(ProgressSink* sink, std::int32_t user1, std::int32_t user2,
                                std::int32_t user3, bool enable) {
    m_options.progress.user1 = user1;
    m_options.progress.user2 = user2;
    m_options.progress.user3 = user3;
    m_options.progress.sink = enable ? sink : nullptr;
}

void CHttpDownloader::SetProxy(const std::string& host, std::uint16_t port, bool enable,
                               bool authEnable, const std::string& user,
                               const std::string& password, int type) {
    ProxyOptions proxy;
    if (enable && !host.empty()) {
        proxy.enabled = true;
        proxy.host = host;
        proxy.port = port;
        proxy.type = type;
        if (authEnable && !user.empty()) {
            proxy.auth = true;
            proxy.user = user;
            proxy.password = password;
        }
    }
    m_options.proxy = std::move(proxy);
}

void CHttpDownloader::SetServerAuth(const std::string& user, const std::string& password,
                                    bool enable) {
    m_options.serverLogin =
        enable && !user.empty() ? ServerLogin{true, user, password} : ServerLogin{};
}

void CHttpDownloader::SetTimeouts(std::uint32_t sendMs, std::uint32_t receiveMs,
                                  std::uint32_t connectMs) {
    auto& timeouts = m_options.timeouts;
    timeouts.sendMs = sendMs != 0 ? sendMs : timeouts.sendMs;
    timeouts.receiveMs = receiveMs != 0 ? receiveMs : timeouts.receiveMs;
    timeouts.connectMs = connectMs != 0 ? connectMs : timeouts.connectMs;
}

void CHttpDownloader::SetUserAgent(const std::string& text) {
    m_options.userAgent = text.empty() ? std::string(kDefaultUserAgent) : text;
}

void CHttpDownloader::SetRetry(int mode, std::uint32_t delayMs, std::uint32_t max) {
    m_options.retry.mode = mode;
    m_options.retry.delayMs = delayMs;
    m_options.retry.max = (mode == kRetryBounded && max == 0) ? 10 : max;
}

bool CHttpDownloader::ParseUrl(const std::string& url, ParsedUrl& out) {
    auto parsed = ParseHttpUrl(url);
    if (!parsed) {
        return false;
    }
    out = std::move(*parsed);
    return true;
}

bool CHttpDownloader::ParseHttpDate(const std::string& value, std::int64_t& out) {
    const auto stamp = kaldra::ParseHttpDate(value);
    if (!stamp) {
        return false;
    }
    out = *stamp;
    return true;
}

bool CHttpDownloader::DropPartial() {
    platform::DeleteFileAt(m_exchange.partialPath);
    platform::DeleteFileAt(m_exchange.validatorPath);
    return !platform::PathExists(m_exchange.partialPath) &&
           !platform::PathExists(m_exchange.validatorPath);
}

void CHttpDownloader::SendProgress(std::int32_t kind) {
    const ProgressOptions& notify = m_options.progress;
    if (notify.sink == nullptr) {
        return;
    }
    DownloadProgress progress;
    progress.kind = kind;
    progress.totalSize = static_cast<std::int64_t>(m_exchange.totalSize);
    progress.doneSize = static_cast<std::int64_t>(m_exchange.doneSize);
    progress.fileName = m_exchange.fileName;
    progress.user1 = notify.user1;
    progress.user2 = notify.user2;
    progress.user3 = notify.user3;
    notify.sink->OnDownloadProgress(progress);
}

void CHttpDownloader::AnnounceBegin() {
    const std::string& path = m_exchange.path;
    const std::size_t slash = path.rfind('/');
    const std::size_t cut = slash != std::string::npos ? slash : path.rfind('\\');
    m_exchange.fileName =
        (cut == std::string::npos || path.size() < 2) ? path : path.substr(cut + 1);
    if (m_exchange.progressBurstPending && m_options.progress.sink != nullptr) {
        SendProgress(kProgressBegin);
        SendProgress(kProgressTotal);
        SendProgress(kProgressPiece);
        m_exchange.progressBurstPending = false;
    }
}

std::optional<DownloadResult> CHttpDownloader::OnNetworkFailure() {
    if (m_stopRequested.load()) {
        return kDownloadStopped;
    }
    const RetryOptions& retry = m_options.retry;
    switch (retry.mode) {
        case kRetryNone:
            return kDownloadNetFailure;
        case kRetryBounded:
            if (m_exchange.retryCount > retry.max) {
                return kDownloadRetriesUsedUp;
            }
            ++m_exchange.retryCount;
            break;
        case kRetryEndless:
            break;
        default:
            return kDownloadBadRetryMode;
    }
    if (retry.delayMs != 0) {
        platform::SleepMilliseconds(retry.delayMs);
    }
    return std::nullopt;
}

std::optional<DownloadResult> CHttpDownloader::Begin(const std::string& url,
                                                     const std::string& localPath, bool force) {
    m_stopRequested.store(false);
    m_exchange.forceFull = force;
    m_exchange.retryCount = 0;
    m_exchange.statusCode = 0;

    std::string text = TrimHttpText(url);
    if (text.empty()) {
        return kDownloadEmptyUrl;
    }
    if (!m_exchange.SetUrl(text)) {
        text = "http://" + text;
        if (!m_exchange.SetUrl(text)) {
            return kDownloadBadUrl;
        }
    }
    const std::string target = TrimHttpText(localPath);
    if (target.empty()) {
        return kDownloadEmptyPath;
    }
    m_exchange.localPath = target;
    m_exchange.partialPath = target + ".down";
    m_exchange.validatorPath = ValidatorPathFor(m_exchange.partialPath);
    m_exchange.receivedNow = 0;
    m_exchange.doneSize = 0;
    m_exchange.totalSize = 0;
    m_exchange.contentLength = 0;
    m_exchange.progressBurstPending = true;
    return std::nullopt;
}

DownloadResult CHttpDownloader::Download(const std::string& url, const std::string& localPath,
                                         bool force) {
    const DownloadResult result = DownloadOnce(url, localPath, force);
    if (m_keptFor.empty()) {
        // Not fit for another request (or not wanted): nothing stays open
        // until the next call.
        m_connection.Close();
    }
    return result;
}

DownloadResult CHttpDownloader::DownloadOnce(const std::string& url, const std::string& localPath,
                                             bool force) {
    if (const auto refused = Begin(url, localPath, force)) {
        return *refused;
    }
    // The partial file's furthest extent so far: an attempt that does not get
    // past it made no progress and counts as a network failure, so a server
    // that always breaks off cannot keep the call going for ever.
    AttemptBounds bounds;
    bounds.furthest = force ? 0 : platform::FileSize(m_exchange.partialPath).value_or(0);
    for (;;) {
        switch (RunRequest("GET ", true)) {
            case RequestOutcome::Accepted:
                break;
            case RequestOutcome::NetworkFailure:
                if (const auto result = OnNetworkFailure()) {
                    return *result;
                }
                continue;
            case RequestOutcome::Stopped:
                return kDownloadStopped;
            case RequestOutcome::Refused:
                return kDownloadRefused;
            default:
                return kDownloadInternal;
        }
        const bool chunked = m_exchange.header.Chunked();
        if (m_exchange.contentLength == 0 && !chunked) {
            return kDownloadEmptyBody;
        }
        if (LocalFileIsCurrent()) {
            return kDownloadCurrent;
        }
        m_framing = chunked ? BodyFraming::Chunked(m_options.limits.maxFileBytes)
                            : BodyFraming::Length(m_exchange.contentLength);
        const BodyOutcome body = ReceiveBody();
        if (body == BodyOutcome::Complete) {
            KeepConnectionIfClean();
            return PlaceFile();
        }
        const bool heldThePartial =
            body != BodyOutcome::OpenFailed && body != BodyOutcome::SeekFailed;
        if (heldThePartial && platform::FileSize(m_exchange.partialPath).value_or(0) == 0) {
            // Not one byte came: no empty partial file is left to look like
            // a download under way.
            DropPartial();
        }
        if (const auto result = AfterBrokenBody(body, bounds)) {
            return *result;
        }
    }
}

bool CHttpDownloader::LocalFileIsCurrent() const {
    // A chunked answer gives no size to compare with.
    if (m_exchange.forceFull || m_exchange.header.Chunked() ||
        !platform::FileExists(m_exchange.localPath)) {
        return false;
    }
    const auto modTime = platform::FileModTime(m_exchange.localPath);
    const auto size = platform::FileSize(m_exchange.localPath);
    const std::int64_t remote = m_exchange.lastModified;
    return modTime && size && *size == m_exchange.totalSize &&
           *modTime - remote <= kSameTimeSlack && remote - *modTime <= kSameTimeSlack;
}

std::optional<DownloadResult> CHttpDownloader::AfterBrokenBody(BodyOutcome outcome,
                                                               AttemptBounds& bounds) {
    switch (outcome) {
        case BodyOutcome::Stopped:
            return kDownloadStopped;
        case BodyOutcome::OpenFailed:
            return kDownloadPartialOpen;
        case BodyOutcome::SeekFailed:
            return kDownloadPartialSeek;
        case BodyOutcome::Broken: {
            // What reached the file counts, not what was received. A line
            // that fell below the lowest speed fails however far it got.
            const bool tooSlow = m_connection.IsOpen() && m_connection.Reader().tooSlow;
            if (!tooSlow && m_exchange.doneSize > bounds.furthest &&
                bounds.resumes < m_options.limits.maxResumes) {
                bounds.furthest = m_exchange.doneSize;
                ++bounds.resumes;
                return std::nullopt;  // resume from the partial file's size
            }
            return OnNetworkFailure();
        }
        case BodyOutcome::WriteFailed:
        case BodyOutcome::Complete:
            break;
    }
    return OnNetworkFailure();
}

CHttpDownloader::BodyOutcome CHttpDownloader::ReceiveBody() {
    m_placedWhole = false;
    std::optional<platform::File> file;
    std::uint64_t kept = 0;
    if (m_exchange.resuming) {
        file = platform::File::Open(m_exchange.partialPath, platform::File::Mode::ReadWrite);
        if (!file || !file->TryLockExclusive()) {
            return BodyOutcome::OpenFailed;
        }
        const auto size = file->Size();
        if (!size || !file->Seek(*size)) {
            file->Close();
            return BodyOutcome::SeekFailed;
        }
        kept = *size;
    }
    if (m_bodyTap != nullptr) {
        m_bodyTap->Begin(m_exchange.partialPath, kept);
    }
    AnnounceBegin();
    BodyOutcome outcome = CopyBody(file);
    if (!file) {
        // Nothing went to a partial file: the whole body is in place, or
        // the answer ended before its first byte.
        return outcome;
    }
    // On disk before the rename, so a power loss cannot leave a short file
    // under the final name (unless the caller flushes later, in one go).
    if (outcome == BodyOutcome::Complete && m_options.syncEachFile && !file->Sync()) {
        outcome = BodyOutcome::WriteFailed;
    }
    if (!file->Close() && outcome != BodyOutcome::Stopped) {
        outcome = BodyOutcome::WriteFailed;
    }
    return outcome;
}

std::optional<platform::File> CHttpDownloader::OpenFreshPartial() {
    auto file = platform::File::Open(m_exchange.partialPath, platform::File::Mode::ReadWrite);
    if (!file || !file->TryLockExclusive()) {
        return std::nullopt;
    }
    // The whole file comes again from offset 0; an older, longer partial
    // file must not leave its tail behind the new bytes. The old validator
    // goes first: it must never sit beside bytes of another version.
    platform::DeleteFileAt(m_exchange.validatorPath);
    if (!file->Truncate(0)) {
        file->Close();
        return std::nullopt;
    }
    // Without a validator a later resume still works, only unchecked.
    SavePartialValidator(m_exchange.validatorPath, m_exchange.header.Validator());
    return file;
}

CHttpDownloader::BodyOutcome CHttpDownloader::CopyBody(std::optional<platform::File>& file) {
    if (m_writeBatch.empty()) {
        m_writeBatch.resize(kWriteBatchBytes);
    }
    m_exchange.receivedNow = 0;
    // Pieces are read straight into a batch that goes to the file in one
    // write: the same bytes in the same place as a write per piece, with a
    // fraction of the system calls. The batch is written out before every
    // way out of the loop, so the partial file is always whole. A body that
    // ends within its first batch goes straight to its place through a
    // temporary file, with no partial file and no validator made and
    // removed for it: where many small files arrive, each file removed
    // makes the next ones slower to create for a minute (ext4 without a
    // journal steps over recently freed inodes).
    std::size_t batched = 0;
    bool writeFailed = false;
    bool openFailed = false;
    const auto flush = [&] {
        if (batched != 0 && !writeFailed && !file) {
            file = OpenFreshPartial();
            openFailed = !file;
            writeFailed = openFailed;
        }
        if (batched != 0 && !writeFailed) {
            if (!file->Write(m_writeBatch.data(), batched)) {
                writeFailed = true;
            } else if (m_bodyTap != nullptr) {
                m_bodyTap->Written(m_writeBatch.data(), batched);
            }
        }
        batched = 0;
        return !writeFailed;
    };
    const auto failed = [&] {
        return openFailed ? BodyOutcome::OpenFailed : BodyOutcome::WriteFailed;
    };
    for (;;) {
        if (m_stopRequested.load()) {
            flush();
            return BodyOutcome::Stopped;
        }
        // Never past the body's end: extra bytes from a faulty server would
        // make the file longer than the total, or be read as the next answer.
        const auto allowed = m_framing.Next(m_connection.Reader(), m_options.timeouts.receiveMs);
        if (!allowed) {
            return flush() ? BodyOutcome::Broken : failed();
        }
        if (*allowed == 0) {
            break;
        }
        if (batched + kDownloadBufferSize > m_writeBatch.size() && !flush()) {
            return failed();
        }
        const auto wanted =
            static_cast<std::int32_t>(std::min<std::uint64_t>(kDownloadBufferSize, *allowed));
        const std::int32_t got =
            SockReaderRead(m_connection.Reader(), m_writeBatch.data() + batched, wanted,
                           m_options.timeouts.receiveMs);
        if (got <= 0) {
            return flush() ? BodyOutcome::Broken : failed();
        }
        if (m_options.pieceDelayMs != 0) {
            platform::SleepMilliseconds(m_options.pieceDelayMs);
        }
        if (m_rateLimiter != nullptr) {
            m_rateLimiter->Take(static_cast<std::uint64_t>(got), m_stopRequested);
        }
        m_framing.Took(static_cast<std::uint64_t>(got));
        batched += static_cast<std::size_t>(got);
        m_exchange.receivedNow += static_cast<std::uint64_t>(got);
        m_exchange.doneSize += static_cast<std::uint64_t>(got);
        SendProgress(kProgressPiece);
    }
    if (!file && PlaceWholeBody(batched)) {
        return BodyOutcome::Complete;
    }
    return flush() ? BodyOutcome::Complete : failed();
}

bool CHttpDownloader::PlaceWholeBody(std::size_t size) {
    const std::string& target = m_exchange.localPath;
    // A read-only file is refused where a partial file is placed.
    if (platform::FileExists(target) && platform::IsReadOnly(target)) {
        return false;
    }
    const std::string_view body(reinterpret_cast<const char*>(m_writeBatch.data()), size);
    const auto flush =
        m_options.syncEachFile ? platform::FlushBeforeRename::Yes : platform::FlushBeforeRename::No;
    if (!platform::WriteFileAtomically(target, body, flush)) {
        // The partial file takes the bytes as before and names what fails.
        platform::ClearLastFileError();
        return false;
    }
    m_placedWhole = true;
    if (m_bodyTap != nullptr) {
        m_bodyTap->Written(m_writeBatch.data(), size);
    }
    // What an earlier attempt left is of no more use.
    if (platform::PathExists(m_exchange.partialPath) ||
        platform::PathExists(m_exchange.validatorPath)) {
        DropPartial();
    }
    return true;
}

DownloadResult CHttpDownloader::PlaceFile() {
    // Completion: the finished file replaces the old one in one rename, so a
    // crash leaves either the old file or the new one, never none.
    if (m_framing.IsChunked()) {
        m_exchange.totalSize = m_exchange.doneSize;
    }
    const std::string& target = m_exchange.localPath;
    if (!m_placedWhole) {
        if (platform::FileExists(target) && platform::IsReadOnly(target)) {
            return kDownloadPlaceFailed;
        }
        if (!platform::RenameOver(m_exchange.partialPath, target)) {
            return kDownloadPlaceFailed;
        }
        platform::DeleteFileAt(m_exchange.validatorPath);
    }
    platform::SetFileModTime(target, m_exchange.lastModified);
    return kDownloadDone;
}

bool CHttpDownloader::QueryRemoteFile(const std::string& url, std::uint64_t& size,
                                      std::int64_t& modTime) {
    if (!m_exchange.SetUrl(TrimHttpText(url))) {
        return false;
    }
    const RequestOutcome outcome = RunRequest("HEAD ", false);
    m_keptFor.clear();
    m_connection.Close();
    if (outcome != RequestOutcome::Accepted) {
        return false;
    }
    size = m_exchange.contentLength;
    modTime = m_exchange.lastModified;
    return true;
}

CHttpDownloader::RequestOutcome CHttpDownloader::RunRequest(const char* method, bool allowRange) {
    RequestRound round;
    for (;;) {
        m_exchange.doneSize = 0;
        m_exchange.contentLength = 0;
        m_exchange.header.Clear();
        // Only a 206 answer to this very request continues the partial file.
        m_exchange.resuming = false;

        if (const RequestOutcome connected = Connect(); connected != RequestOutcome::Accepted) {
            return connected;
        }
        const RangePlan range = PlanRange(allowRange);
        const std::string request = RequestText(method, range);
        if (!m_connection.SendAll(request, m_options.timeouts.sendMs)) {
            if (m_connectionReused || platform::SockGetLastError() == platform::kSockErrTimedOut) {
                // A kept connection the server closed just then is no
                // failure: the request goes again on a new one.
                continue;
            }
            return RequestOutcome::NetworkFailure;
        }
        if (m_stopRequested.load()) {
            return RequestOutcome::Stopped;
        }
        // The speed counts from here: connecting has its own time-out.
        m_exchange.speedRule.Start(platform::MonotonicMilliseconds());
        const auto read =
            m_exchange.header.Read(m_connection.Reader(), m_options.timeouts.receiveMs);
        if (m_connectionReused && !m_stopRequested.load() && !AnswerBegan()) {
            // The server closed the kept connection as the request arrived
            // (idle time or its request limit): once more on a new one.
            m_connection.Close();
            continue;
        }
        switch (read) {
            case HttpResponseHeader::ReadOutcome::Complete:
                break;
            case HttpResponseHeader::ReadOutcome::NetworkFailure:
                return RequestOutcome::NetworkFailure;
            case HttpResponseHeader::ReadOutcome::TooLong:
                return RequestOutcome::Refused;
        }
        if (const auto outcome = JudgeAnswer(range, round)) {
            return *outcome;
        }
    }
}

bool CHttpDownloader::AnswerBegan() const {
    const std::string& text = m_exchange.header.Text();
    return text.size() >= 5 && LowerHttpText(std::string_view(text).substr(0, 5)) == "http/";
}

std::string CHttpDownloader::ConnectionKey() const {
    const ProxyOptions& proxy = m_options.proxy;
    std::string key = m_exchange.host + ":" + std::to_string(m_exchange.port);
    if (proxy.type != kProxyDirect) {
        key += " via " + std::to_string(proxy.type) + " " + proxy.host + ":" +
               std::to_string(proxy.port) + " " + proxy.user;
    }
    return key;
}

void CHttpDownloader::KeepConnectionIfClean() {
    // Kept only when the answer ended exactly where its framing said, with
    // nothing after it, and the server did not say it would close.
    const bool clean = m_options.keepAlive && m_framing.Complete() && m_connection.IsOpen() &&
                       !m_connection.Reader().tooSlow && m_exchange.header.KeepsConnection() &&
                       m_connection.IsQuiet();
    m_keptFor = clean ? ConnectionKey() : std::string();
}

CHttpDownloader::RequestOutcome CHttpDownloader::Connect() {
    const std::string key = ConnectionKey();
    m_connectionReused =
        m_options.keepAlive && m_keptFor == key && !key.empty() && m_connection.IsQuiet();
    m_keptFor.clear();
    if (!m_connectionReused && !m_connection.Open(kDownloadBufferSize)) {
        return RequestOutcome::Refused;
    }
    // Every request has its own speed count, on a kept connection too.
    const DownloadLimits& limits = m_options.limits;
    m_exchange.speedRule = LowSpeedRule(limits.lowSpeedBytesPerSecond, limits.lowSpeedWindowMs);
    m_exchange.speedRule.Start(platform::MonotonicMilliseconds());
    m_connection.Reader().speedRule = &m_exchange.speedRule;
    m_connection.Reader().tooSlow = false;
    if (m_stopRequested.load()) {
        return RequestOutcome::Stopped;
    }
    if (m_connectionReused) {
        return RequestOutcome::Accepted;
    }
    const ProxyOptions& proxy = m_options.proxy;
    const std::uint32_t connectMs = m_options.timeouts.connectMs;
    switch (proxy.type) {
        case kProxyDirect:
            if (!m_connection.Connect(m_exchange.host, m_exchange.port, connectMs)) {
                return RequestOutcome::NetworkFailure;
            }
            break;
        case kProxyHttp:
            if (!m_connection.Connect(proxy.host, proxy.port, connectMs)) {
                return RequestOutcome::NetworkFailure;
            }
            break;
        case kProxySocks4:
        case kProxySocks4a:
        case kProxySocks5:
            switch (ConnectThroughSocks(m_connection, proxy, m_exchange.host, m_exchange.port,
                                        m_options.timeouts)) {
                case SocksOutcome::Connected:
                    break;
                case SocksOutcome::Refused:
                    return RequestOutcome::Refused;
                case SocksOutcome::NetworkFailure:
                    return RequestOutcome::NetworkFailure;
            }
            break;
        default:
            return RequestOutcome::Refused;
    }
    return m_stopRequested.load() ? RequestOutcome::Stopped : RequestOutcome::Accepted;
}

CHttpDownloader::RangePlan CHttpDownloader::PlanRange(bool allowRange) {
    RangePlan range;
    if (!allowRange || m_exchange.forceFull) {
        return range;
    }
    const std::uint64_t partial = platform::FileSize(m_exchange.partialPath).value_or(0);
    if (partial == 0) {
        // Nothing to resume: an empty partial file (a server that closed
        // after its header) and its validator go, and the file comes whole.
        DropPartial();
        return range;
    }
    const auto validator = LoadPartialValidator(m_exchange.validatorPath);
    if (validator && validator->Empty()) {
        // A validator torn by a power loss: the bytes' version is unknown.
        DropPartial();
        return range;
    }
    m_exchange.doneSize = partial;
    range.sent = true;
    // A partial file from before validators were kept resumes unchecked;
    // the Content-Range check still holds.
    range.validator = validator.value_or(PartialValidator{});
    return range;
}

std::string CHttpDownloader::RequestText(const char* method, const RangePlan& range) const {
    const ProxyOptions& proxy = m_options.proxy;
    const bool httpProxy = proxy.type == kProxyHttp;
    std::string request = method;
    request += httpProxy ? m_exchange.url : m_exchange.path;
    request += " HTTP/1.1\r\n";
    if (httpProxy && proxy.auth) {
        request += "Proxy-Authorization: Basic " + Base64Encode(proxy.user + ":" + proxy.password) +
                   "\r\n";
    }
    const ServerLogin& login = m_options.serverLogin;
    if (login.enabled) {
        request +=
            "Authorization: Basic " + Base64Encode(login.user + ":" + login.password) + "\r\n";
    }
    request += "Host: " + m_exchange.host + "\r\n";
    request += "Accept: */*\r\n";
    request += "Pragma: no-cache\r\n";
    request += "Cache-Control: no-cache\r\n";
    request += "User-Agent: " + m_options.userAgent + "\r\n";
    if (!m_options.referer.empty()) {
        request += "Referer: " + m_options.referer + "\r\n";
    }
    if (!m_options.keepAlive) {
        request += "Connection: close\r\n";
    }
    if (range.sent) {
        request += "Range: bytes=" + std::to_string(m_exchange.doneSize) + "-\r\n";
        const std::string ifRange = range.validator.IfRangeValue();
        if (!ifRange.empty()) {
            request += "If-Range: " + ifRange + "\r\n";
        }
    }
    request += "\r\n";
    return request;
}

std::optional<CHttpDownloader::RequestOutcome> CHttpDownloader::JudgeAnswer(const RangePlan& range,
                                                                            RequestRound& round) {
    HttpResponseHeader& header = m_exchange.header;
    const HttpResponseHeader::Verdict verdict = header.Judge(m_exchange.url);
    m_exchange.statusCode = header.StatusCode();
    m_exchange.lastModified = header.LastModified();
    if (header.RedirectUrl()) {
        m_options.referer = m_exchange.url;
    }
    switch (verdict) {
        case HttpResponseHeader::Verdict::Accepted:
            break;
        case HttpResponseHeader::Verdict::ServerError:
            return RequestOutcome::NetworkFailure;
        case HttpResponseHeader::Verdict::Redirect:
            if (!m_exchange.SetUrl(*header.RedirectUrl())) {
                return RequestOutcome::Refused;
            }
            if (++round.redirects > kMaxRedirects) {
                return RequestOutcome::Refused;
            }
            return std::nullopt;
        case HttpResponseHeader::Verdict::Malformed:
            return RequestOutcome::Refused;
        case HttpResponseHeader::Verdict::ClientError:
            // A range the server cannot serve means the partial file no
            // longer fits the file there (it shrank, or the partial is
            // already whole): drop it so the next attempt starts afresh
            // instead of failing the same way for ever.
            if (range.sent && header.StatusCode() == 416) {
                DropPartial();
            }
            return RequestOutcome::Refused;
    }
    m_exchange.contentLength = header.ContentLength();
    if (header.StatusCode() == 206) {
        // The bytes must go exactly where the partial file ends, and come
        // from the version it holds (a server may ignore If-Range).
        const std::uint64_t start = range.sent ? m_exchange.doneSize : 0;
        if (!header.RangeFits(start) ||
            (range.sent && range.validator.Contradicts(header.Validator()))) {
            if (!range.sent || round.restarted) {
                return RequestOutcome::Refused;
            }
            // The partial file does not belong to what the server has now:
            // start over from byte 0.
            round.restarted = true;
            return DropPartial() ? std::nullopt : std::optional(RequestOutcome::Refused);
        }
    }
    if (!range.sent) {
        m_exchange.totalSize = m_exchange.contentLength;
    } else if (header.StatusCode() == 206) {
        m_exchange.totalSize = m_exchange.doneSize + m_exchange.contentLength;
        m_exchange.resuming = true;
    } else {
        m_exchange.doneSize = 0;
        m_exchange.totalSize = m_exchange.contentLength;
    }
    if (m_exchange.totalSize > m_options.limits.maxFileBytes) {
        return RequestOutcome::Refused;
    }
    return RequestOutcome::Accepted;
}

}  // namespace kaldra
