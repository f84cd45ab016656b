#pragma once
// The real Fetcher: each file through a fresh download engine paced by the
// installation's settings of the program folder, texts through the
// internet client.

#include <memory>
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

// The fetcher a caller gave (tests answer the small files from memory), else
// the network: a NetFetcher of the program folder that this keeps.
class FetcherOrNetwork {
public:
    FetcherOrNetwork(Fetcher* given, const std::string& programFolder)
        : m_own(given != nullptr ? nullptr : std::make_unique<NetFetcher>(programFolder)),
          m_fetcher(given != nullptr ? given : m_own.get()) {}
    Fetcher& Get() const { return *m_fetcher; }

private:
    std::unique_ptr<Fetcher> m_own;
    Fetcher* m_fetcher;
};

}  // namespace kaldra
