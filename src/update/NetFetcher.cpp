/*
 * Downloads each file through its own engine, registered in a locked list while it runs so that
 * StopFetches, from another thread, can stop every fetch under way. The engine is taken out of the
 * list before Fetch returns, since it lives on Fetch's stack.
 */
#include "update/NetFetcher.h"

#include <algorithm>

#include "net/FetchFile.h"

namespace kaldra {

DownloadResult NetFetcher::Fetch(const std::string& url, const std::string& localPath, bool force) {
    CHttpDownloader engine;
    {
        std::lock_guard lock(m_mutex);
        m_inFlight.push_back(&engine);
    }
    const DownloadResult result = FetchFile(engine, m_programFolder, url, localPath, force);
    std::lock_guard lock(m_mutex);
    std::erase(m_inFlight, &engine);
    return result;
}

void NetFetcher::StopFetches() {
    std::lock_guard lock(m_mutex);
    for (CHttpDownloader* engine : m_inFlight) {
        engine->Stop();
    }
}

platform::InternetReply NetFetcher::ReadText(const std::string& url, std::uint32_t timeoutMs) {
    return platform::ReadUrlText(url, timeoutMs);
}

}  // namespace kaldra
