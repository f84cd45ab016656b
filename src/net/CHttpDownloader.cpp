#include "net/CHttpDownloader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <optional>

#include "net/SockReader.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Socket.h"
#include "support/Base64.h"

namespace kaldra {
namespace {

constexpr const char* kDefaultUserAgent = "HttpDownload/2.0";
constexpr std::size_t kHeaderLineBuffer = 1024;
// A header this long is no answer of a web server; reading on would only
// grow memory while the peer keeps talking.
constexpr std::size_t kMaxHeaderBytes = 1024 * 1024;
// Seconds a local file's time may differ from Last-Modified and still count
// as the same file.
constexpr std::int64_t kSameTimeSlack = 2;
// Body bytes gathered before one write to the partial file.
constexpr std::size_t kWriteBatchBytes = 256 * 1024;

std::string Trim(std::string_view text) {
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string TrimLeft(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    return std::string(text.substr(begin));
}

std::string ToLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The decimal number at the start of text (after blanks), as atoi reads it:
// no digits give 0.
std::int64_t LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (INT64_MAX - 9) / 10) {
            break;
        }
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// The value of every header line called `name` (lower case, colon included):
// the text after the name up to the line end, trimmed, taken from the
// original text so that its letter case survives. A name counts only at the
// start of a line after the status line; "X-Note: content-length: 3" is not a
// Content-Length.
std::vector<std::string> HeaderValues(const std::string& lower, const std::string& original,
                                      std::string_view name) {
    std::vector<std::string> values;
    for (std::size_t at = lower.find("\r\n"); at != std::string::npos;) {
        const std::size_t line = at + 2;
        const std::size_t end = lower.find("\r\n", line);
        if (end == std::string::npos) {
            break;
        }
        if (lower.compare(line, name.size(), name) == 0) {
            const std::size_t from = line + name.size();
            values.push_back(Trim(std::string_view(original).substr(from, end - from)));
        }
        at = end;
    }
    return values;
}

std::optional<std::string> HeaderValue(const std::string& lower, const std::string& original,
                                       std::string_view name) {
    auto values = HeaderValues(lower, original, name);
    if (values.empty()) {
        return std::nullopt;
    }
    return std::move(values.front());
}

// "bytes first-last/total" (total may be "*"); false when it is not of that
// form.
bool ParseContentRange(std::string_view value, std::uint64_t& first, std::uint64_t& last,
                       std::optional<std::uint64_t>& total) {
    const auto number = [&value](std::uint64_t& out) {
        std::size_t i = 0;
        out = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            if (out > (UINT64_MAX - 9) / 10) {
                return false;
            }
            out = out * 10 + static_cast<std::uint64_t>(value[i] - '0');
        }
        value.remove_prefix(i);
        return i > 0;
    };
    const auto take = [&value](char c) {
        if (value.empty() || value.front() != c) {
            return false;
        }
        value.remove_prefix(1);
        return true;
    };
    if (value.size() < 6 || ToLower(value.substr(0, 6)) != "bytes ") {
        return false;
    }
    value.remove_prefix(6);
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    if (!number(first) || !take('-') || !number(last) || !take('/')) {
        return false;
    }
    if (value == "*") {
        total.reset();
        return true;
    }
    std::uint64_t size = 0;
    if (!number(size) || !value.empty()) {
        return false;
    }
    total = size;
    return true;
}

void AppendPort(std::string& out, std::uint16_t port) {
    out.push_back(static_cast<char>(port >> 8));
    out.push_back(static_cast<char>(port & 0xff));
}

void AppendAddress(std::string& out, std::uint32_t networkOrder) {
    // The address is already in network byte order in memory.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&networkOrder);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace

CHttpDownloader::CHttpDownloader() : m_userAgent(kDefaultUserAgent) {}

CHttpDownloader::~CHttpDownloader() {
    CloseConnection();
}

void CHttpDownloader::Stop() {
    m_stopRequested.store(1);
    // A silent server would otherwise keep the engine in its wait until the
    // time-out; the woken wait ends as a network failure, which reads the flag.
    std::lock_guard lock(m_socketMutex);
    if (m_socket != -1) {
        platform::SockShutdown(m_socket);
    }
}

void CHttpDownloader::SetNotify(ProgressSink* sink, std::int32_t user1, std::int32_t user2,
                                std::int32_t user3, bool enable) {
    m_notifyUser1 = user1;
    m_notifyUser2 = user2;
    m_notifyUser3 = user3;
    m_notifyEnabled = enable && sink != nullptr;
    m_notifySink = m_notifyEnabled ? sink : nullptr;
}

void CHttpDownloader::SetProxy(const std::string& host, std::uint16_t port, bool enable,
                               bool authEnable, const std::string& user,
                               const std::string& password, int type) {
    if (enable && !host.empty()) {
        m_proxyEnabled = true;
        m_proxyHost = host;
        m_proxyPort = port;
        m_proxyType = type;
        if (authEnable && !user.empty()) {
            m_proxyAuth = true;
            m_proxyUser = user;
            m_proxyPassword = password;
        } else {
            m_proxyAuth = false;
            m_proxyUser.clear();
            m_proxyPassword.clear();
        }
        return;
    }
    m_proxyEnabled = false;
    m_proxyHost.clear();
    m_proxyPort = 0;
    m_proxyType = kProxyDirect;
    m_proxyAuth = false;
    m_proxyUser.clear();
    m_proxyPassword.clear();
}

void CHttpDownloader::SetServerAuth(const std::string& user, const std::string& password,
                                    bool enable) {
    if (enable && !user.empty()) {
        m_serverAuth = true;
        m_serverUser = user;
        m_serverPassword = password;
    } else {
        m_serverAuth = false;
        m_serverUser.clear();
        m_serverPassword.clear();
    }
}

void CHttpDownloader::SetTimeouts(std::uint32_t sendMs, std::uint32_t receiveMs,
                                  std::uint32_t connectMs) {
    if (sendMs != 0) {
        m_sendTimeout = sendMs;
    }
    if (receiveMs != 0) {
        m_receiveTimeout = receiveMs;
    }
    if (connectMs != 0) {
        m_connectTimeout = connectMs;
    }
}

void CHttpDownloader::SetUserAgent(const std::string& text) {
    m_userAgent = text.empty() ? std::string(kDefaultUserAgent) : text;
}

void CHttpDownloader::SetReferer(const std::string& text) {
    m_referer = text;
}

void CHttpDownloader::SetRetry(int mode, std::uint32_t delayMs, std::uint32_t max) {
    m_retryMode = mode;
    m_retryDelay = delayMs;
    m_retryMax = (mode == kRetryBounded && max == 0) ? 10 : max;
}

void CHttpDownloader::SetPieceDelayMs(std::uint32_t ms) {
    m_pieceDelayMs = ms;
}

void CHttpDownloader::SetLimits(const DownloadLimits& limits) {
    m_limits = limits;
}

std::optional<std::string> CHttpDownloader::FindHeader(std::string_view name) const {
    return HeaderValue(ToLower(m_headerText), m_headerText, name);
}

bool CHttpDownloader::RangeFits(std::uint64_t start) const {
    const auto value = FindHeader("content-range:");
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> total;
    if (!value || !ParseContentRange(*value, first, last, total)) {
        return false;
    }
    return first == start && last >= first && last - first + 1 == m_contentLength &&
           (!total || *total == last + 1);
}

PartialValidator CHttpDownloader::AnswerValidator() const {
    PartialValidator validator;
    validator.etag = FindHeader("etag:").value_or("");
    validator.lastModified = FindHeader("last-modified:").value_or("");
    return validator;
}

bool CHttpDownloader::DropPartial() {
    platform::DeleteFileAt(m_partialPath);
    platform::DeleteFileAt(m_validatorPath);
    return !platform::PathExists(m_partialPath) && !platform::PathExists(m_validatorPath);
}

bool CHttpDownloader::ParseUrl(const std::string& url, ParsedUrl& out) {
    const std::string text = Trim(url);
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    if (ToLower(std::string_view(text).substr(0, scheme + 3)) != "http://") {
        return false;
    }
    const std::string rest = text.substr(scheme + 3);
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    ParsedUrl parsed;
    parsed.path = rest.substr(slash);
    const std::string hostPort = rest.substr(0, slash);
    const std::size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        parsed.host = hostPort.substr(0, colon);
        parsed.port = static_cast<std::uint16_t>(LeadingNumber(hostPort.substr(colon + 1)));
    } else {
        parsed.host = hostPort;
        parsed.port = 80;
    }
    out = std::move(parsed);
    return true;
}

bool CHttpDownloader::ParseHttpDate(const std::string& value, std::int64_t& out) {
    const std::string text = ToLower(value);
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return false;
    }
    const std::string rest = TrimLeft(std::string_view(text).substr(comma + 1));
    const auto part = [&rest](std::size_t from, std::size_t count) -> std::string_view {
        return from < rest.size() ? std::string_view(rest).substr(from, count) : std::string_view();
    };
    const int day = static_cast<int>(LeadingNumber(part(0, 2)));
    constexpr std::string_view kMonths = "jan,feb,mar,apr,may,jun,jul,aug,sep,oct,nov,dec";
    const std::size_t monthAt = kMonths.find(part(3, 3));
    const int month = monthAt == std::string_view::npos ? 1 : static_cast<int>(monthAt / 4 + 1);
    const std::string yearAndTime = TrimLeft(part(6, std::string::npos));
    const std::size_t blank = yearAndTime.find_first_of(" \t");
    int year = 2000;
    std::string_view time = yearAndTime;
    if (blank != std::string::npos) {
        year = static_cast<int>(LeadingNumber(std::string_view(yearAndTime).substr(0, blank)));
        time = std::string_view(yearAndTime).substr(blank + 1);
    }
    const auto timePart = [&time](std::size_t from) {
        return from < time.size() ? LeadingNumber(time.substr(from, 2)) : 0;
    };
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = static_cast<int>(timePart(0));
    fields.tm_min = static_cast<int>(timePart(3));
    fields.tm_sec = static_cast<int>(timePart(6));
    // Local time of this machine, daylight saving decided by the system; the
    // zone text is not read.
    fields.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&fields);
    if (stamp == static_cast<std::time_t>(-1)) {
        return false;
    }
    out = static_cast<std::int64_t>(stamp);
    return true;
}

bool CHttpDownloader::SetUrl(const std::string& url) {
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) {
        return false;
    }
    m_url = url;
    m_host = std::move(parsed.host);
    m_port = parsed.port;
    m_path = std::move(parsed.path);
    return true;
}

void CHttpDownloader::CloseConnection() {
    if (m_reader) {
        SockReaderFree(std::move(m_reader), false);
    }
    std::lock_guard lock(m_socketMutex);
    if (m_socket != -1) {
        platform::SockClose(m_socket, true);
        m_socket = -1;
    }
}

void CHttpDownloader::SendProgress(std::int32_t kind) {
    if (!m_notifyEnabled || m_notifySink == nullptr) {
        return;
    }
    DownloadProgress progress;
    progress.kind = kind;
    progress.totalSize = static_cast<std::int64_t>(m_totalSize);
    progress.doneSize = static_cast<std::int64_t>(m_doneSize);
    progress.fileName = m_fileName;
    progress.user1 = m_notifyUser1;
    progress.user2 = m_notifyUser2;
    progress.user3 = m_notifyUser3;
    m_notifySink->OnDownloadProgress(progress);
}

std::optional<DownloadResult> CHttpDownloader::OnNetworkFailure() {
    if (m_stopRequested.load() != 0) {
        return kDownloadStopped;
    }
    switch (m_retryMode) {
        case kRetryNone:
            return kDownloadNetFailure;
        case kRetryBounded:
            if (m_retryCount > m_retryMax) {
                return kDownloadRetriesUsedUp;
            }
            ++m_retryCount;
            break;
        case kRetryEndless:
            break;
        default:
            return kDownloadBadRetryMode;
    }
    if (m_retryDelay != 0) {
        platform::SleepMilliseconds(m_retryDelay);
    }
    return std::nullopt;
}

DownloadResult CHttpDownloader::Download(const std::string& url, const std::string& localPath,
                                         bool force) {
    m_stopRequested.store(0);
    m_forceFull = force ? 1 : 0;
    m_retryCount = 0;
    m_statusCode = 0;

    std::string text = Trim(url);
    if (text.empty()) {
        return kDownloadEmptyUrl;
    }
    if (!SetUrl(text)) {
        text = "http://" + text;
        if (!SetUrl(text)) {
            return kDownloadBadUrl;
        }
    }
    const std::string target = Trim(localPath);
    if (target.empty()) {
        return kDownloadEmptyPath;
    }
    m_localPath = target;
    m_partialPath = target + ".down";
    m_validatorPath = ValidatorPathFor(m_partialPath);
    m_receivedNow = 0;
    m_doneSize = 0;
    m_totalSize = 0;
    m_contentLength = 0;
    m_progressBurstPending = true;
    // The partial file's furthest extent so far: an attempt that does not get
    // past it made no progress and counts as a network failure, so a server
    // that always breaks off cannot keep the call going for ever.
    std::uint64_t furthest = platform::FileSize(m_partialPath).value_or(0);
    if (m_forceFull != 0) {
        furthest = 0;
    }
    // Attempts that made progress and resumed; bounded too, or a server that
    // announces a huge length and breaks off after every megabyte would keep
    // the call going for ever.
    std::uint32_t resumes = 0;

    for (;;) {
        const RequestOutcome outcome = RunRequest("GET ", true);
        switch (outcome) {
            case RequestOutcome::Accepted:
                break;
            case RequestOutcome::NetworkFailure: {
                if (const auto result = OnNetworkFailure()) {
                    return *result;
                }
                continue;
            }
            case RequestOutcome::Stopped:
                return kDownloadStopped;
            case RequestOutcome::Refused:
                return kDownloadRefused;
            default:
                return kDownloadInternal;
        }

        if (m_contentLength == 0) {
            return kDownloadEmptyBody;
        }
        if (m_forceFull == 0 && platform::FileExists(m_localPath)) {
            const auto modTime = platform::FileModTime(m_localPath);
            const auto size = platform::FileSize(m_localPath);
            if (modTime && size && *size == m_totalSize &&
                *modTime - m_lastModified <= kSameTimeSlack &&
                m_lastModified - *modTime <= kSameTimeSlack) {
                return kDownloadCurrent;
            }
        }

        auto file = platform::File::Open(m_partialPath, platform::File::Mode::ReadWrite);
        if (!file || !file->TryLockExclusive()) {
            return kDownloadPartialOpen;
        }
        if (m_resuming != 0) {
            const auto size = file->Size();
            if (!size || !file->Seek(*size)) {
                file->Close();
                return kDownloadPartialSeek;
            }
        } else {
            // The whole file comes again from offset 0; an older, longer
            // partial file must not leave its tail behind the new bytes. The
            // old validator goes first: it must never sit beside bytes of
            // another version.
            platform::DeleteFileAt(m_validatorPath);
            if (!file->Truncate(0)) {
                file->Close();
                return kDownloadPartialOpen;
            }
            // Without a validator a later resume still works, only unchecked.
            SavePartialValidator(m_validatorPath, AnswerValidator());
        }

        const std::size_t slash = m_path.rfind('/');
        const std::size_t cut = slash != std::string::npos ? slash : m_path.rfind('\\');
        m_fileName =
            (cut == std::string::npos || m_path.size() < 2) ? m_path : m_path.substr(cut + 1);

        if (m_progressBurstPending && m_notifyEnabled) {
            SendProgress(kProgressBegin);
            SendProgress(kProgressTotal);
            SendProgress(kProgressPiece);
            m_progressBurstPending = false;
        }

        if (m_writeBatch.empty()) {
            m_writeBatch.resize(kWriteBatchBytes);
        }
        m_receivedNow = 0;
        // Pieces are read straight into a batch that goes to the file in one
        // write: the same bytes in the same place as a write per piece, with
        // a fraction of the system calls. The batch is written out before
        // every way out of the loop, so the partial file is always whole.
        std::size_t batched = 0;
        bool writeFailed = false;
        const auto flush = [&] {
            if (batched != 0 && !writeFailed && !file->Write(m_writeBatch.data(), batched)) {
                writeFailed = true;
            }
            batched = 0;
            return !writeFailed;
        };
        bool broken = false;
        while (m_receivedNow < m_contentLength) {
            if (m_stopRequested.load() != 0) {
                flush();
                file->Close();
                return kDownloadStopped;
            }
            if (batched + kDownloadBufferSize > m_writeBatch.size() && !flush()) {
                broken = true;
                break;
            }
            // Never past the announced length: extra bytes from a faulty
            // server would make the file longer than the total.
            const auto wanted = static_cast<std::int32_t>(
                std::min<std::uint64_t>(kDownloadBufferSize, m_contentLength - m_receivedNow));
            const std::int32_t got =
                SockReaderRead(*m_reader, m_writeBatch.data() + batched, wanted, m_receiveTimeout);
            if (got <= 0) {
                broken = true;
                break;
            }
            if (m_pieceDelayMs != 0) {
                platform::SleepMilliseconds(m_pieceDelayMs);
            }
            batched += static_cast<std::size_t>(got);
            m_receivedNow += static_cast<std::uint64_t>(got);
            m_doneSize += static_cast<std::uint64_t>(got);
            SendProgress(kProgressPiece);
        }
        flush();
        // On disk before the rename, so a power loss cannot leave a short file
        // under the final name (unless the caller flushes later, in one go).
        if (!broken && !writeFailed && m_syncEachFile && !file->Sync()) {
            writeFailed = true;
        }
        if (!file->Close()) {
            writeFailed = true;
        }
        if (broken || writeFailed) {
            // What reached the file counts, not what was received. A line
            // that fell below the lowest speed fails however far it got.
            const bool tooSlow = m_reader && m_reader->tooSlow;
            if (!writeFailed && !tooSlow && m_doneSize > furthest &&
                resumes < m_limits.maxResumes) {
                furthest = m_doneSize;
                ++resumes;
                continue;  // resume from the partial file's size
            }
            if (const auto result = OnNetworkFailure()) {
                return *result;
            }
            continue;
        }

        // Completion: the finished file replaces the old one in one rename,
        // so a crash leaves either the old file or the new one, never none.
        CloseConnection();
        if (platform::FileExists(m_localPath) && platform::IsReadOnly(m_localPath)) {
            return kDownloadPlaceFailed;
        }
        if (!platform::RenameOver(m_partialPath, m_localPath)) {
            return kDownloadPlaceFailed;
        }
        platform::DeleteFileAt(m_validatorPath);
        platform::SetFileModTime(m_localPath, m_lastModified);
        return kDownloadDone;
    }
}

bool CHttpDownloader::QueryRemoteFile(const std::string& url, std::uint64_t& size,
                                      std::int64_t& modTime) {
    if (!SetUrl(Trim(url))) {
        return false;
    }
    if (RunRequest("HEAD ", false) != RequestOutcome::Accepted) {
        return false;
    }
    size = m_contentLength;
    modTime = m_lastModified;
    return true;
}

CHttpDownloader::RequestOutcome CHttpDownloader::RunRequest(const char* method, bool allowRange) {
    int redirects = 0;
    // Set once the partial file was dropped for not fitting the answer; the
    // request that follows has no Range line, so this happens once at most.
    bool restarted = false;
    for (;;) {
        m_doneSize = 0;
        m_contentLength = 0;
        m_headerText.clear();
        m_headerLength = 0;
        // Only a 206 answer to this very request continues the partial file.
        m_resuming = 0;

        CloseConnection();
        {
            const int socket =
                platform::SockCreate(platform::kSockAfInet, platform::kSockStream, 0);
            std::lock_guard lock(m_socketMutex);
            m_socket = socket;
        }
        if (m_socket == -1) {
            return RequestOutcome::Refused;
        }
        m_reader = SockReaderCreate(m_socket, kDownloadBufferSize);
        if (!m_reader) {
            CloseConnection();
            return RequestOutcome::Refused;
        }
        m_speedRule = LowSpeedRule(m_limits.lowSpeedBytesPerSecond, m_limits.lowSpeedWindowMs);
        m_speedRule.Start(platform::MonotonicMilliseconds());
        m_reader->speedRule = &m_speedRule;
        if (m_stopRequested.load() != 0) {
            return RequestOutcome::Stopped;
        }

        switch (m_proxyType) {
            case kProxyDirect:
                if (platform::SockConnectHost(m_socket, m_host, m_port, m_connectTimeout, true) !=
                    0) {
                    return RequestOutcome::NetworkFailure;
                }
                break;
            case kProxyHttp:
                if (platform::SockConnectHost(m_socket, m_proxyHost, m_proxyPort, m_connectTimeout,
                                              true) != 0) {
                    return RequestOutcome::NetworkFailure;
                }
                break;
            case kProxySocks4:
            case kProxySocks4a:
            case kProxySocks5: {
                const SocksOutcome socks = ConnectSocks();
                if (socks == SocksOutcome::Refused) {
                    return RequestOutcome::Refused;
                }
                if (socks != SocksOutcome::Connected) {
                    return RequestOutcome::NetworkFailure;
                }
                break;
            }
            default:
                return RequestOutcome::Refused;
        }
        if (m_stopRequested.load() != 0) {
            return RequestOutcome::Stopped;
        }

        std::string request = method;
        request += m_proxyType == kProxyHttp ? m_url : m_path;
        request += " HTTP/1.1\r\n";
        if (m_proxyType == kProxyHttp && m_proxyAuth) {
            request += "Proxy-Authorization: Basic " +
                       Base64Encode(m_proxyUser + ":" + m_proxyPassword) + "\r\n";
        }
        if (m_serverAuth) {
            request += "Authorization: Basic " +
                       Base64Encode(m_serverUser + ":" + m_serverPassword) + "\r\n";
        }
        request += "Host: " + m_host + "\r\n";
        request += "Accept: */*\r\n";
        request += "Pragma: no-cache\r\n";
        request += "Cache-Control: no-cache\r\n";
        request += "User-Agent: " + m_userAgent + "\r\n";
        if (!m_referer.empty()) {
            request += "Referer: " + m_referer + "\r\n";
        }
        request += "Connection: close\r\n";
        bool rangeSent = false;
        PartialValidator sentValidator;
        if (allowRange && m_forceFull == 0) {
            const std::uint64_t partial = platform::FileSize(m_partialPath).value_or(0);
            if (partial > 0) {
                m_doneSize = partial;
                request += "Range: bytes=" + std::to_string(partial) + "-\r\n";
                rangeSent = true;
                // A partial file from before validators were kept resumes
                // unchecked; the Content-Range check still holds.
                sentValidator = LoadPartialValidator(m_validatorPath).value_or(PartialValidator{});
                const std::string ifRange = sentValidator.IfRangeValue();
                if (!ifRange.empty()) {
                    request += "If-Range: " + ifRange + "\r\n";
                }
            }
        }
        request += "\r\n";

        if (platform::SockSendAll(m_socket, request.data(), request.size(), m_sendTimeout) <
            request.size()) {
            if (platform::SockGetLastError() == platform::kSockErrTimedOut) {
                continue;
            }
            return RequestOutcome::NetworkFailure;
        }
        if (m_stopRequested.load() != 0) {
            return RequestOutcome::Stopped;
        }
        // The speed counts from here: connecting has its own time-out.
        m_speedRule.Start(platform::MonotonicMilliseconds());

        char line[kHeaderLineBuffer];
        bool previousCut = false;
        for (;;) {
            int lineStatus = 0;
            if (SockReaderGetLine(*m_reader, line, sizeof line, lineStatus, m_receiveTimeout) !=
                0) {
                return RequestOutcome::NetworkFailure;
            }
            const std::string_view piece(line);
            if (piece.empty() && lineStatus == 0) {
                if (!previousCut) {
                    break;
                }
                // The line end of a line that filled the buffer exactly (its
                // CR may have come with the cut piece), not the blank line
                // that ends the header.
                if (!m_headerText.empty() && m_headerText.back() == '\r') {
                    m_headerText.pop_back();
                }
                m_headerText += "\r\n";
                previousCut = false;
                continue;
            }
            m_headerText += piece;
            if (lineStatus == 0) {
                m_headerText += "\r\n";
            }
            previousCut = lineStatus == 1;
            if (m_headerText.size() > kMaxHeaderBytes) {
                return RequestOutcome::Refused;
            }
        }
        m_headerLength = static_cast<std::int64_t>(m_headerText.size());

        switch (InterpretHeader()) {
            case HeaderOutcome::Accepted:
                break;
            case HeaderOutcome::ServerError:
                return RequestOutcome::NetworkFailure;
            case HeaderOutcome::Redirect:
                if (++redirects > kMaxRedirects) {
                    return RequestOutcome::Refused;
                }
                continue;
            case HeaderOutcome::Malformed:
                return RequestOutcome::Refused;
            case HeaderOutcome::ClientError:
                // A range the server cannot serve means the partial file no
                // longer fits the file there (it shrank, or the partial is
                // already whole): drop it so the next attempt starts afresh
                // instead of failing the same way for ever.
                if (rangeSent && m_statusCode == 416) {
                    DropPartial();
                }
                return RequestOutcome::Refused;
        }

        if (m_statusCode == 206) {
            // The bytes must go exactly where the partial file ends, and come
            // from the version it holds (a server may ignore If-Range).
            const std::uint64_t start = rangeSent ? m_doneSize : 0;
            if (!RangeFits(start) || (rangeSent && sentValidator.Contradicts(AnswerValidator()))) {
                if (!rangeSent || restarted) {
                    return RequestOutcome::Refused;
                }
                // The partial file does not belong to what the server has
                // now: start over from byte 0.
                restarted = true;
                if (!DropPartial()) {
                    return RequestOutcome::Refused;
                }
                continue;
            }
        }

        if (!rangeSent) {
            m_totalSize = m_contentLength;
        } else if (m_statusCode == 206) {
            m_totalSize = m_doneSize + m_contentLength;
            m_resuming = 1;
        } else {
            m_resuming = 0;
            m_doneSize = 0;
            m_totalSize = m_contentLength;
        }
        if (m_totalSize > m_limits.maxFileBytes) {
            return RequestOutcome::Refused;
        }
        return RequestOutcome::Accepted;
    }
}

CHttpDownloader::HeaderOutcome CHttpDownloader::InterpretHeader() {
    const std::string lower = ToLower(m_headerText);
    m_lastModified = platform::CurrentUnixTime();
    m_statusCode = 0;

    const std::size_t lineEnd = lower.find("\r\n");
    if (lineEnd == std::string::npos) {
        return HeaderOutcome::Malformed;
    }
    const std::string_view statusLine = std::string_view(lower).substr(0, lineEnd);
    const std::size_t first = statusLine.find(' ');
    if (first == std::string_view::npos) {
        return HeaderOutcome::Malformed;
    }
    const std::size_t second = statusLine.find(' ', first + 1);
    if (second == std::string_view::npos) {
        return HeaderOutcome::Malformed;
    }
    const auto status = LeadingNumber(statusLine.substr(first + 1, second - first - 1));
    m_statusCode = static_cast<int>(std::clamp<std::int64_t>(status, INT32_MIN, INT32_MAX));

    if (status > 499) {
        return HeaderOutcome::ServerError;
    }
    if (status >= 300 && status <= 399) {
        auto location = HeaderValue(lower, m_headerText, "location:");
        if (!location) {
            return HeaderOutcome::Malformed;
        }
        m_referer = m_url;
        if (ToLower(*location).find("http://") != std::string::npos) {
            return SetUrl(*location) ? HeaderOutcome::Redirect : HeaderOutcome::Malformed;
        }
        std::replace(location->begin(), location->end(), '\\', '/');
        if (!location->empty() && location->front() == '/') {
            // Same host and port, new path; the URL follows so that a proxy
            // request line and later relative locations use the new path.
            const std::size_t scheme = m_url.find("://");
            const std::size_t pathAt =
                scheme == std::string::npos ? std::string::npos : m_url.find('/', scheme + 3);
            if (pathAt != std::string::npos) {
                m_url = m_url.substr(0, pathAt) + *location;
            }
            m_path = *location;
            return HeaderOutcome::Redirect;
        }
        std::string rest = *location;
        int upLevels = 0;
        for (std::size_t up = rest.find("../"); up != std::string::npos; up = rest.find("../")) {
            rest = rest.substr(up + 3);
            ++upLevels;
        }
        std::string base = m_url;
        for (int i = 0; i <= upLevels; ++i) {
            const std::size_t slash = base.rfind('/');
            if (slash != std::string::npos) {
                base.resize(slash);
            }
        }
        return SetUrl(base + "/" + rest) ? HeaderOutcome::Redirect : HeaderOutcome::Malformed;
    }
    if (status >= 400 && status <= 499) {
        return HeaderOutcome::ClientError;
    }
    const auto lengths = HeaderValues(lower, m_headerText, "content-length:");
    if (lengths.empty()) {
        return HeaderOutcome::Malformed;
    }
    // Two lengths that disagree leave no way to tell where the body ends.
    for (const auto& other : lengths) {
        if (LeadingNumber(other) != LeadingNumber(lengths.front())) {
            return HeaderOutcome::Malformed;
        }
    }
    const std::int64_t announced = LeadingNumber(lengths.front());
    m_contentLength = announced > 0 ? static_cast<std::uint64_t>(announced) : 0;
    if (const auto modified = HeaderValue(lower, m_headerText, "last-modified:")) {
        std::int64_t stamp = 0;
        if (ParseHttpDate(*modified, stamp)) {
            m_lastModified = stamp;
        }
    }
    return HeaderOutcome::Accepted;
}

CHttpDownloader::SocksOutcome CHttpDownloader::ConnectSocks() {
    const auto sendWhole = [this](const std::string& message) {
        return platform::SockSendAll(m_socket, message.data(), message.size(), m_sendTimeout) ==
               message.size();
    };
    const auto readBytes = [this](unsigned char* out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const int c = SockReaderGetChar(*m_reader, m_receiveTimeout);
            if (c == kSockReaderEnd) {
                return false;
            }
            out[i] = static_cast<unsigned char>(c);
        }
        return true;
    };
    const auto connectProxy = [this] {
        return platform::SockConnectHost(m_socket, m_proxyHost, m_proxyPort, m_connectTimeout,
                                         true) == 0;
    };
    const auto socks4Reply = [&] {
        unsigned char reply[8];
        return readBytes(reply, sizeof reply) && reply[1] == 90;
    };

    if (m_proxyType == kProxySocks4 || m_proxyType == kProxySocks4a) {
        const std::uint32_t address = platform::SockResolve(m_host, true);
        std::string message;
        message.push_back(4);
        message.push_back(1);
        AppendPort(message, m_port);
        if (address != platform::kSockNoAddress) {
            AppendAddress(message, address);
            message += m_proxyUser;
            message.push_back('\0');
        } else if (m_proxyType == kProxySocks4a) {
            // The proxy resolves the name: address 0.0.0.1, the name after
            // the user id.
            message.append("\0\0\0\1", 4);
            message += m_proxyUser;
            message.push_back('\0');
            message += m_host;
            message.push_back('\0');
        } else {
            return SocksOutcome::NetworkFailure;
        }
        if (!connectProxy() || !sendWhole(message) || !socks4Reply()) {
            return SocksOutcome::NetworkFailure;
        }
        return SocksOutcome::Connected;
    }

    // SOCKS 5.
    if (!connectProxy()) {
        return SocksOutcome::NetworkFailure;
    }
    const std::string offer = m_proxyAuth ? std::string("\5\2\0\2", 4) : std::string("\5\1\0", 3);
    unsigned char answer[2];
    if (!sendWhole(offer) || !readBytes(answer, 2)) {
        return SocksOutcome::NetworkFailure;
    }
    switch (answer[1]) {
        case 0:
            break;
        case 2: {
            if (!m_proxyAuth) {
                return SocksOutcome::Refused;
            }
            if (m_proxyUser.size() > 255 || m_proxyPassword.size() > 255) {
                return SocksOutcome::Refused;
            }
            std::string login;
            login.push_back(1);
            login.push_back(static_cast<char>(m_proxyUser.size()));
            login += m_proxyUser;
            login.push_back(static_cast<char>(m_proxyPassword.size()));
            login += m_proxyPassword;
            unsigned char status[2];
            if (!sendWhole(login) || !readBytes(status, 2) || status[1] != 0) {
                return SocksOutcome::NetworkFailure;
            }
            break;
        }
        case 1:
        case 3:
            return SocksOutcome::Refused;
        default:
            return SocksOutcome::NetworkFailure;
    }
    std::string connect("\5\1\0", 3);
    const std::uint32_t address = platform::SockResolve(m_host, true);
    if (address != platform::kSockNoAddress) {
        connect.push_back(1);
        AppendAddress(connect, address);
    } else {
        if (m_host.size() > 255) {
            return SocksOutcome::Refused;
        }
        connect.push_back(3);
        connect.push_back(static_cast<char>(m_host.size()));
        connect += m_host;
    }
    AppendPort(connect, m_port);
    unsigned char reply[4];
    if (!sendWhole(connect) || !readBytes(reply, 4) || reply[1] != 0) {
        return SocksOutcome::NetworkFailure;
    }
    std::size_t bound = 0;
    // A name of up to 255 bytes plus the two port bytes.
    unsigned char scratch[258];
    switch (reply[3]) {
        case 1:
            bound = 4;
            break;
        case 3:
            if (!readBytes(scratch, 1)) {
                return SocksOutcome::NetworkFailure;
            }
            bound = scratch[0];
            break;
        case 4:
            bound = 16;
            break;
        default:
            return SocksOutcome::NetworkFailure;
    }
    if (!readBytes(scratch, bound + 2)) {
        return SocksOutcome::NetworkFailure;
    }
    return SocksOutcome::Connected;
}

}  // namespace kaldra
