/*
 * Downloads one URL to a local path with a fresh downloader, using the pause between pieces from
 * InstallSet.ini or kDefaultPieceDelayMs when the key is missing.
 */
#include "config/FetchFile.h"

#include <algorithm>

#include "config/InstallSettings.h"
#include "net/CHttpDownloader.h"

namespace kaldra {

int FetchFile(const std::string& programFolder, const std::string& url,
              const std::string& localPath, bool force) {
    CHttpDownloader downloader;
    const int delay = install::ReadInstallSettingInt(programFolder, install::kDownloadPieceDelay,
                                                     static_cast<int>(kDefaultPieceDelayMs));
    // A negative setting is clamped to 0 before the unsigned cast, so -5 means no pause instead of
    // a huge wrapped delay.
    downloader.SetPieceDelayMs(static_cast<std::uint32_t>(std::max(delay, 0)));
    return downloader.Download(url, localPath, force);
}

}  // namespace kaldra
