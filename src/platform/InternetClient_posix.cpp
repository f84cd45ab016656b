/*
 * Carries out the header's GET and POST over libcurl. Both public calls go through Transfer, which
 * checks the URL, starts curl once per process, opens an easy handle, applies the options shared
 * by both, lets the caller's lambda add its own, then runs the transfer and fills the reply in
 * place. WriteBody grows the body into the reply's own string, bounded by maxBytes. Perform then
 * turns curl's result, the status and the sink's flag into ok or a short error. Each call owns its
 * handle and header list, so calls on different threads share only the one-time global init.
 */
#include <curl/curl.h>

#include <cctype>
#include <mutex>

#include "platform/InternetClient.h"

namespace kaldra::platform {
namespace {

// A call with no time-out would hang a worker forever on a silent server.
constexpr std::uint32_t kFallbackTimeoutMs = 30000;

// call_once runs the process-wide init exactly once, even when several worker threads make their
// first request at the same moment.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by Transfer and WriteBody. body points at the reply's string, so it must outlive the
// transfer; tooLarge records that the cap, not the network, ended it.
struct Sink {
    std::string* body;
    std::size_t maxBytes;
    bool tooLarge = false;
};

// curl may call this many times per reply with size*count bytes each, and the check is on the
// running total. With maxBytes 100 and 60 bytes already held, a 50-byte chunk is refused whole
// rather than cut to 40.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body->size() + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;  // makes curl stop with a write error
    }
    sink->body->append(data, n);
    return n;
}

// Owns one easy handle and its header list and frees both when the request ends. Copying is
// deleted because two owners would free them twice. The list must stay alive until the transfer
// finishes, since curl keeps only the pointer set with CURLOPT_HTTPHEADER.
class EasyHandle {
public:
    EasyHandle() : m_curl(curl_easy_init()) {}
    ~EasyHandle() {
        if (m_headers != nullptr) {
            curl_slist_free_all(m_headers);
        }
        if (m_curl != nullptr) {
            curl_easy_cleanup(m_curl);
        }
    }
    EasyHandle(const EasyHandle&) = delete;
    EasyHandle& operator=(const EasyHandle&) = delete;

    CURL* get() const { return m_curl; }
    void AddHeader(const std::string& line) {
        m_headers = curl_slist_append(m_headers, line.c_str());
    }
    curl_slist* headers() const { return m_headers; }

private:
    CURL* m_curl;
    curl_slist* m_headers = nullptr;
};

void SetCommon(CURL* curl, const std::string& url, std::uint32_t timeoutMs, Sink* sink,
               char* errorBuffer) {
    // A zero time-out means 30 s here. The same value caps both the connect and the whole
    // transfer, so 5000 gives at most 5 s in all, connect included.
    const long timeout = static_cast<long>(timeoutMs == 0 ? kFallbackTimeoutMs : timeoutMs);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Both the first URL and any redirect are held to http and https, so a Location to another
    // scheme fails the transfer.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "MorvikCj");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    // curl writes its message into errorBuffer, which must hold CURL_ERROR_SIZE bytes and live
    // until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

// The sink writes into reply.body, so the reply is filled in place.
void Perform(EasyHandle& easy, Sink& sink, const char* errorBuffer, InternetReply& reply) {
    const CURLcode rc = curl_easy_perform(easy.get());
    long status = 0;
    // The status is read even on failure, so a reply cut short after its status line still reports
    // that code; no reply leaves 0.
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    if (rc == CURLE_OK) {
        reply.ok = true;
        return;
    }
    reply.ok = false;
    // A cap hit shows up as curl's write error, so the flag is checked first to name the real
    // cause.
    if (sink.tooLarge) {
        reply.error = "reply too large";
    } else if (errorBuffer[0] != '\0') {
        reply.error = errorBuffer;
    } else {
        reply.error = curl_easy_strerror(rc);
    }
}

}  // namespace

bool IsHttpUrl(std::string_view url) {
    auto startsWithNoCase = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWithNoCase("http://") || startsWithNoCase("https://");
}

namespace {

// One request: the URL check, the handle, the common options, then what the
// caller sets, then the transfer.
template <typename Configure>
InternetReply Transfer(const std::string& url, std::uint32_t timeoutMs, std::size_t maxBytes,
                       Configure configure) {
    InternetReply reply;
    if (!IsHttpUrl(url)) {
        reply.error = "not an http or https URL";
        return reply;
    }
    InitCurlOnce();
    EasyHandle easy;
    if (easy.get() == nullptr) {
        reply.error = "cannot start the internet client";
        return reply;
    }
    // Zeroed so that Perform can tell whether curl wrote a message.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Sink sink{&reply.body, maxBytes};
    SetCommon(easy.get(), url, timeoutMs, &sink, errorBuffer);
    // The caller's options come after the common ones, so they may override them.
    configure(easy);
    Perform(easy, sink, errorBuffer, reply);
    return reply;
}

}  // namespace

InternetReply ReadUrlText(const std::string& url, std::uint32_t timeoutMs, std::size_t maxBytes) {
    // Redirects are followed up to five hops, each still held to http and https by SetCommon.
    return Transfer(url, timeoutMs, maxBytes, [](EasyHandle& easy) {
        curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 5L);
    });
}

namespace {

// curl asks this at least once a second, also while it waits for a reply.
int StopRequested(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes curl abort the transfer, which then ends with an error.
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

InternetReply PostForm(const std::string& url, std::string_view body, std::string_view contentType,
                       std::uint32_t timeoutMs, std::size_t maxBytes,
                       const std::atomic<bool>* stop) {
    // A flag already set skips the request entirely, before any connection is made.
    if (stop != nullptr && stop->load()) {
        InternetReply reply;
        reply.error = "stopped";
        return reply;
    }
    return Transfer(url, timeoutMs, maxBytes, [&](EasyHandle& easy) {
        if (stop != nullptr) {
            curl_easy_setopt(easy.get(), CURLOPT_XFERINFOFUNCTION, &StopRequested);
            curl_easy_setopt(easy.get(), CURLOPT_XFERINFODATA,
                             const_cast<std::atomic<bool>*>(stop));
            // Progress callbacks are off by default; without this the stop flag would never be
            // read.
            curl_easy_setopt(easy.get(), CURLOPT_NOPROGRESS, 0L);
        }
        easy.AddHeader("Content-Type: " + std::string(contentType));
        // Large bodies (the backup archive) must not wait for a 100-continue that
        // simple servers never send.
        easy.AddHeader("Expect:");
        // Set after both AddHeader calls, since each append can change the list head.
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, easy.headers());
        curl_easy_setopt(easy.get(), CURLOPT_POST, 1L);
        // An empty view may hold a null pointer, which curl would take as "read a
        // callback" rather than "send nothing".
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
        // The size is given explicitly so that curl does not measure the body by its terminator,
        // which a view may lack, and so that zero bytes inside the body are sent too.
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    });
}

}  // namespace kaldra::platform
