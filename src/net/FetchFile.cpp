/*
 * Runs one download. The first overload builds an engine that lives only for the call, and the
 * second uses the caller's engine. Both apply the installation's piece pause and limits before
 * Download.
 */
#include "net/FetchFile.h"

#include "net/CHttpDownloader.h"
#include "net/DownloadSettings.h"

namespace kaldra {

DownloadResult FetchFile(const std::string& programFolder, const std::string& url,
                         const std::string& localPath, bool force) {
    CHttpDownloader downloader;
    return FetchFile(downloader, programFolder, url, localPath, force);
}

DownloadResult FetchFile(CHttpDownloader& engine, const std::string& programFolder,
                         const std::string& url, const std::string& localPath, bool force) {
    // Applied on every call, so a reused engine picks up the settings file as it is now.
    ApplyDownloadSettings(engine, programFolder);
    return engine.Download(url, localPath, force);
}

}  // namespace kaldra
