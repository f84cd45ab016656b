#include <windows.h>

#include <wininet.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/InternetClient.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// A call with no time-out would hang a worker forever on a silent server.
constexpr std::uint32_t kFallbackTimeoutMs = 30000;

// Closes a WinINet handle when it goes out of scope.
class NetHandle {
public:
    explicit NetHandle(HINTERNET h) : m_h(h) {}
    ~NetHandle() {
        if (m_h != nullptr) {
            ::InternetCloseHandle(m_h);
        }
    }
    NetHandle(const NetHandle&) = delete;
    NetHandle& operator=(const NetHandle&) = delete;
    HINTERNET get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    HINTERNET m_h;
};

std::string Failure(const char* what) {
    return std::string(what) + " (WinINet " + std::to_string(::GetLastError()) + ")";
}

// The request handle, which a watching thread may close to end a call that
// blocks on it: WinINet's own way to cancel a synchronous request.
class RequestHandle {
public:
    explicit RequestHandle(HINTERNET h) : m_h(h), m_used(h) {}
    ~RequestHandle() {
        std::lock_guard lock(m_mutex);
        if (m_h != nullptr) {
            ::InternetCloseHandle(m_h);
        }
    }
    RequestHandle(const RequestHandle&) = delete;
    RequestHandle& operator=(const RequestHandle&) = delete;
    // The handle as opened; after Cancel the calls on it fail at once.
    HINTERNET get() const { return m_used; }
    explicit operator bool() const { return m_used != nullptr; }
    void Cancel(const char* why) {
        std::lock_guard lock(m_mutex);
        if (m_h != nullptr) {
            ::InternetCloseHandle(m_h);
            m_h = nullptr;
            m_why = why;
        }
    }
    // Why it was cancelled; null while it was not.
    const char* CancelledFor() {
        std::lock_guard lock(m_mutex);
        return m_why;
    }

private:
    std::mutex m_mutex;
    HINTERNET m_h;
    HINTERNET m_used;
    const char* m_why = nullptr;
};

// Ends the request once the caller's stop flag is set or its time is up.
// WinINet's own time-outs do not cover every wait (under Wine a silent
// server holds HttpSendRequest forever), so the deadline is kept here too.
class Watcher {
public:
    Watcher(const std::atomic<bool>* stop, std::uint32_t timeoutMs, RequestHandle& request) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_thread = std::thread([this, stop, deadline, &request] {
            std::unique_lock lock(m_mutex);
            while (!m_done) {
                if (stop != nullptr && stop->load()) {
                    request.Cancel("stopped");
                    return;
                }
                if (std::chrono::steady_clock::now() >= deadline) {
                    request.Cancel("timed out");
                    return;
                }
                m_wake.wait_for(lock, std::chrono::milliseconds(50));
            }
        });
    }
    ~Watcher() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

// Why a call on the request failed; the error code is taken before anything
// else can change it.
std::string CallFailure(RequestHandle& request, const char* what) {
    const DWORD code = ::GetLastError();
    if (const char* why = request.CancelledFor()) {
        return why;
    }
    if (code == ERROR_INTERNET_TIMEOUT) {
        return "timed out";
    }
    return std::string(what) + " (WinINet " + std::to_string(code) + ")";
}

struct UrlParts {
    std::wstring host;
    std::wstring path;  // with the query
    INTERNET_PORT port = 0;
    bool secure = false;
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
    const std::wstring wide = win32::Wide(url);
    wchar_t host[256] = {};
    wchar_t path[4096] = {};
    wchar_t extra[4096] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 4096;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = 4096;
    if (!::InternetCrackUrlW(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        return std::nullopt;
    }
    UrlParts out;
    out.host = host;
    out.path = std::wstring(path) + extra;
    if (out.path.empty()) {
        out.path = L"/";
    }
    out.port = parts.nPort;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return out;
}

// One request: the URL check, the session, the connection and the request,
// then the reply read up to maxBytes.
InternetReply Transfer(const std::string& url, std::uint32_t timeoutMs, std::size_t maxBytes,
                       const wchar_t* verb, std::string_view body, std::string_view contentType,
                       const std::atomic<bool>* stop) {
    InternetReply reply;
    if (stop != nullptr && stop->load()) {
        reply.error = "stopped";
        return reply;
    }
    if (!IsHttpUrl(url)) {
        reply.error = "not an http or https URL";
        return reply;
    }
    const auto parts = SplitUrl(url);
    if (!parts) {
        reply.error = "not an http or https URL";
        return reply;
    }
    NetHandle session(
        ::InternetOpenW(L"MorvikCj", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) {
        reply.error = Failure("cannot start the internet client");
        return reply;
    }
    DWORD timeout = timeoutMs == 0 ? kFallbackTimeoutMs : timeoutMs;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionW(session.get(), option, &timeout, sizeof timeout);
    }
    NetHandle connection(::InternetConnectW(session.get(), parts->host.c_str(), parts->port,
                                            nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) {
        reply.error = Failure("cannot connect");
        return reply;
    }
    const bool post = body.data() != nullptr || !contentType.empty();
    // No cache, no cookies, no dialog; a POST never follows a redirect, so
    // its body goes to the host the caller named only.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_PRAGMA_NOCACHE;
    if (parts->secure) {
        flags |= INTERNET_FLAG_SECURE;
    }
    if (post) {
        flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    }
    RequestHandle request(::HttpOpenRequestW(connection.get(), verb, parts->path.c_str(), nullptr,
                                             nullptr, nullptr, flags, 0));
    if (!request) {
        reply.error = Failure("cannot open the request");
        return reply;
    }
    // On the request too: Wine takes the time-outs from there.
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
        ::InternetSetOptionW(request.get(), option, &timeout, sizeof timeout);
    }
    const Watcher watcher(stop, timeout, request);
    std::wstring headers;
    if (post) {
        headers = L"Content-Type: " + win32::Wide(contentType) + L"\r\n";
    }
    const BOOL sent = ::HttpSendRequestW(request.get(), headers.empty() ? nullptr : headers.c_str(),
                                         static_cast<DWORD>(headers.size()),
                                         const_cast<char*>(body.empty() ? "" : body.data()),
                                         static_cast<DWORD>(body.size()));
    if (!sent) {
        reply.error = CallFailure(request, "request failed");
        return reply;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    // A connection closed before any status line leaves WinINet an empty
    // "reply" without a status: nothing answered, as curl says too.
    if (!::HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                          &size, nullptr) ||
        status < 100 || status > 999) {
        const char* why = request.CancelledFor();
        reply.error = why != nullptr ? why : "no reply from the server";
        return reply;
    }
    reply.status = static_cast<long>(status);
    // WinINet follows redirects between http and https itself; one it left
    // (to another scheme) is refused, as the libcurl client refuses it.
    if (!post && status >= 300 && status < 400) {
        reply.error = "redirect not followed";
        return reply;
    }
    char buffer[16384];
    for (;;) {
        DWORD got = 0;
        if (!::InternetReadFile(request.get(), buffer, sizeof buffer, &got)) {
            reply.error = CallFailure(request, "read failed");
            return reply;
        }
        if (got == 0) {
            break;
        }
        if (reply.body.size() + got > maxBytes) {
            reply.error = "reply too large";
            return reply;
        }
        reply.body.append(buffer, got);
    }
    if (const char* why = request.CancelledFor()) {
        reply.error = why;
        return reply;
    }
    reply.ok = true;
    return reply;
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

InternetReply ReadUrlText(const std::string& url, std::uint32_t timeoutMs, std::size_t maxBytes) {
    // WinINet follows redirects between http and https itself, and no others.
    return Transfer(url, timeoutMs, maxBytes, L"GET", std::string_view(), std::string_view(),
                    nullptr);
}

InternetReply PostForm(const std::string& url, std::string_view body, std::string_view contentType,
                       std::uint32_t timeoutMs, std::size_t maxBytes,
                       const std::atomic<bool>* stop) {
    return Transfer(
        url, timeoutMs, maxBytes, L"POST", body.empty() ? std::string_view("", 0) : body,
        contentType.empty() ? std::string_view("application/octet-stream") : contentType, stop);
}

}  // namespace kaldra::platform
