#include "net/FetchFile.h"

#include "net/CHttpDownloader.h"
#include "net/DownloadSettings.h"

namespace kaldra {

DownloadResult FetchFile(const std::string& programFolder, const std::string& url,
                         const std::string& localPath, bool force) {
    CHttpDownloader downloader;
    ApplyDownloadSettings(downloader, programFolder);
    return downloader.Download(url, localPath, force);
}

}  // namespace kaldra
