#pragma once
// The real Fetcher: each file through a fresh download engine paced by the
// installation's settings of the program folder, texts through the
// internet client.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "update/Fetcher.h"

namespace kaldra {

class NetFetcher : public Fetcher {
public:
    explicit NetFetcher(std::string programFolder) : m_programFolder(std::move(programFolder)) {}

    DownloadResult Fetch(const std::string& url, const std::string& localPath, bool force) override;
    platform::InternetReply ReadText(const std::string& url, std::uint32_t timeoutMs) override;
    void StopFetches() override;

private:
    std::string m_programFolder;
    // The engines of the fetches under way, for StopFetches.
    std::mutex m_mutex;
    std::vector<CHttpDownloader*> m_inFlight;
};

}  // namespace kaldra
