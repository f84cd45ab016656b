/*
 * Stands in for a downloader. Each Fetch or ReadText is logged as a Request, then resolved first
 * against exact-URL entries and then against prefix-to-folder mappings, both set by the test. A
 * held URL makes its caller block inside Enter until Release, ReleaseAll or destruction, and
 * WaitUntilHeld lets a test wait until such a caller is blocked. One mutex guards all state, and
 * one condition variable serves holds, waiters and closing.
 */
#include "support/fakes/FakeFetcher.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/FileSystem.h"

namespace kaldra::test {

FakeFetcher::~FakeFetcher() {
    {
        std::unique_lock lock(m_mutex);
        m_closing = true;
        m_changed.notify_all();
        // A caller still inside Fetch must leave before the members go.
        m_changed.wait(lock, [this] { return m_waiting.empty(); });
    }
}

std::optional<FakeFetcher::Entry> FakeFetcher::Enter(Request request) {
    std::unique_lock lock(m_mutex);
    const std::string url = request.url;
    m_requests.push_back(std::move(request));
    // Once closing has begun, a hold no longer blocks anyone.
    if (m_held.count(url) != 0 && !m_closing) {
        m_waiting.insert(url);
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_closing || m_held.count(url) == 0; });
        // Erasing by iterator removes a single element, so another waiter's entry for the same URL
        // is kept.
        m_waiting.erase(m_waiting.find(url));
        m_changed.notify_all();
    }
    // Exact entries take precedence over folder prefixes.
    if (const auto it = m_entries.find(url); it != m_entries.end()) {
        return it->second;
    }
    for (const auto& [prefix, folder] : m_folders) {
        const std::string rest = url.substr(std::min(prefix.size(), url.size()));
        // A URL containing ".." after the prefix is never mapped into the folder.
        if (url.compare(0, prefix.size(), prefix) == 0 && rest.find("..") == std::string::npos) {
            return Entry{std::nullopt, folder + rest, kDownloadDone};
        }
    }
    return std::nullopt;
}

DownloadResult FakeFetcher::Fetch(const std::string& url, const std::string& localPath,
                                  bool force) {
    // The request is logged before the empty url and path checks, so even rejected calls appear in
    // Requests().
    const auto entry = Enter({url, localPath, force, false});
    // The engine's own checks come before any request.
    if (url.empty()) {
        return kDownloadEmptyUrl;
    }
    if (localPath.empty()) {
        return kDownloadEmptyPath;
    }
    if (!entry) {
        return kDownloadRefused;
    }
    // An entry made by Answer carries only a result, which is returned as is.
    if (!entry->content && !entry->file) {
        return entry->result;
    }
    // Content takes precedence over a file. A file that cannot be read counts as refused.
    const auto bytes = entry->content ? entry->content : platform::ReadWholeFile(*entry->file);
    if (!bytes) {
        return kDownloadRefused;
    }
    return platform::WriteFileAtomically(localPath, *bytes) ? kDownloadDone : kDownloadPlaceFailed;
}

platform::InternetReply FakeFetcher::ReadText(const std::string& url, std::uint32_t) {
    const auto entry = Enter({url, {}, false, true});
    platform::InternetReply reply;
    if (!entry) {
        // An unknown URL looks like a server that answered 404, with ok true.
        reply.ok = true;
        reply.status = 404;
        return reply;
    }
    if (!entry->content && !entry->file) {
        // An answer-only entry becomes a failed reply whose error carries the result's number.
        reply.error = "answered " + std::to_string(DownloadResultNumber(entry->result));
        return reply;
    }
    const auto bytes = entry->content ? entry->content : platform::ReadWholeFile(*entry->file);
    reply.ok = bytes.has_value();
    reply.status = bytes ? 200 : 404;
    reply.body = bytes.value_or("");
    return reply;
}

void FakeFetcher::Serve(const std::string& url, std::string content) {
    std::lock_guard lock(m_mutex);
    // Replaces any earlier entry for url, including one made by ServeFile or Answer.
    m_entries[url] = Entry{std::move(content), std::nullopt, kDownloadDone};
}

void FakeFetcher::ServeFile(const std::string& url, std::string path) {
    std::lock_guard lock(m_mutex);
    m_entries[url] = Entry{std::nullopt, std::move(path), kDownloadDone};
}

void FakeFetcher::ServeFolder(const std::string& prefix, std::string folder) {
    std::lock_guard lock(m_mutex);
    m_folders[prefix] = std::move(folder);
}

void FakeFetcher::Answer(const std::string& url, DownloadResult result) {
    std::lock_guard lock(m_mutex);
    m_entries[url] = Entry{std::nullopt, std::nullopt, result};
}

void FakeFetcher::Forget(const std::string& url) {
    std::lock_guard lock(m_mutex);
    // Removes only exact entries; folder mappings stay.
    m_entries.erase(url);
}

void FakeFetcher::Hold(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_held.insert(url);
}

void FakeFetcher::Release(const std::string& url) {
    std::lock_guard lock(m_mutex);
    m_held.erase(url);
    // Wakes held callers so that each can recheck its own URL.
    m_changed.notify_all();
}

void FakeFetcher::ReleaseAll() {
    std::lock_guard lock(m_mutex);
    m_held.clear();
    m_changed.notify_all();
}

bool FakeFetcher::WaitUntilHeld(const std::string& url, int timeoutMs) {
    std::unique_lock lock(m_mutex);
    // True once some caller is blocked on url before the timeout ends.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_waiting.count(url) != 0; });
}

std::vector<FakeFetcher::Request> FakeFetcher::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> FakeFetcher::Urls() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    out.reserve(m_requests.size());
    for (const Request& request : m_requests) {
        out.push_back(request.url);
    }
    return out;
}

int FakeFetcher::Count(const std::string& url) const {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const Request& request : m_requests) {
        count += request.url == url ? 1 : 0;
    }
    return count;
}

void FakeFetcher::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

}  // namespace kaldra::test
