#pragma once
// The small files of the update layer (remote settings, catalogue, version
// lists, per-plugin file lists, map checksums, client version file, updater,
// notes) come through this interface, so front-end and controller tests can
// answer them from memory instead of a web server. Plugin archives do not:
// they go through the session's own engines, which a cancel stops.

#include <cstdint>
#include <string>

#include "net/CHttpDownloader.h"
#include "platform/InternetClient.h"

namespace kaldra {

class Fetcher {
public:
    virtual ~Fetcher() = default;

    // One file to localPath, with CHttpDownloader::Download's results;
    // force: no already-current test and no resume. Blocks the caller.
    virtual DownloadResult Fetch(const std::string& url, const std::string& localPath,
                                 bool force) = 0;

    // A short text read whole (the client version file); the status is
    // reported, not judged.
    virtual platform::InternetReply ReadText(const std::string& url, std::uint32_t timeoutMs) = 0;

    // Stops the fetches under way (a cancel or the program's end); any
    // thread. Later fetches run as usual.
    virtual void StopFetches() {}
};

}  // namespace kaldra
