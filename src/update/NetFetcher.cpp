#include "update/NetFetcher.h"

#include "net/FetchFile.h"

namespace kaldra {

DownloadResult NetFetcher::Fetch(const std::string& url, const std::string& localPath, bool force) {
    return FetchFile(m_programFolder, url, localPath, force);
}

platform::InternetReply NetFetcher::ReadText(const std::string& url, std::uint32_t timeoutMs) {
    return platform::ReadUrlText(url, timeoutMs);
}

}  // namespace kaldra
