#pragma once
// The update layer's small files from memory: each URL answers a content, a
// local file's content or a chosen result code, every request is recorded,
// and a URL can be held so the caller blocks until the test releases it.
// Unknown URLs answer as a server's 404 does (6, or status 404 for a text).
// The already-current test of the real engine is not modelled: a served
// URL always writes its content and answers 0.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "update/Fetcher.h"

namespace kaldra::test {

class FakeFetcher : public Fetcher {
public:
    struct Request {
        std::string url;
        std::string localPath;  // empty for a text read
        bool force = false;
        bool text = false;  // ReadText rather than Fetch
    };

    ~FakeFetcher() override;

    DownloadResult Fetch(const std::string& url, const std::string& localPath, bool force) override;
    platform::InternetReply ReadText(const std::string& url, std::uint32_t timeoutMs) override;

    // url answers these bytes (replacing what it answered before).
    void Serve(const std::string& url, std::string content);
    // url answers what the local file holds when it is asked.
    void ServeFile(const std::string& url, std::string path);
    // Every URL starting with prefix (and answered by nothing above) answers
    // the file at folder + the rest of the URL, as a static web server does.
    void ServeFolder(const std::string& prefix, std::string folder);
    // url answers this result and writes nothing (a text read fails).
    void Answer(const std::string& url, DownloadResult result);
    // url answers 404 again.
    void Forget(const std::string& url);

    // Requests for url wait until Release(url) (or the fake is destroyed).
    void Hold(const std::string& url);
    void Release(const std::string& url);
    void ReleaseAll();
    // Releases everything when it goes. Declared after a thread's owner (a
    // driver), it lets a test that stops early join that thread.
    struct ReleaseOnExit {
        FakeFetcher& fetcher;
        ~ReleaseOnExit() { fetcher.ReleaseAll(); }
    };
    // True once a request for url waits in Hold, false after timeoutMs.
    bool WaitUntilHeld(const std::string& url, int timeoutMs = 30000);

    std::vector<Request> Requests() const;
    std::vector<std::string> Urls() const;
    int Count(const std::string& url) const;
    void ClearRequests();

private:
    struct Entry {
        std::optional<std::string> content;
        std::optional<std::string> file;
        DownloadResult result = kDownloadDone;
    };
    // Records the request and waits while url is held; the answer after.
    std::optional<Entry> Enter(Request request);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Entry> m_entries;
    std::map<std::string, std::string> m_folders;
    std::set<std::string> m_held;
    std::multiset<std::string> m_waiting;
    bool m_closing = false;
    std::vector<Request> m_requests;
};

}  // namespace kaldra::test
