#include "net/DownloadSettings.h"

#include "config/InstallSettings.h"
#include "net/CHttpDownloader.h"

namespace kaldra {

std::uint32_t DownloadPieceDelayMs(const std::string& programFolder) {
    const int value = install::ReadInstallSettingInt(programFolder, install::kDownloadPieceDelay,
                                                     static_cast<int>(kDefaultPieceDelayMs));
    return value < 0 ? kDefaultPieceDelayMs : static_cast<std::uint32_t>(value);
}

}  // namespace kaldra
