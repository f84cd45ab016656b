#include "update/RunSettings.h"

#include <algorithm>

#include "config/LocalSettings.h"
#include "net/DownloadSettings.h"

namespace kaldra {

RunSettings ReadRunSettings(const std::string& programFolder) {
    const std::string gameSet = settings::GameSetPath(programFolder);
    RunSettings out;
    out.autoUpdate = settings::ReadInt(gameSet, settings::kMainFormAutoUpdate);
    out.everyDay = settings::ReadInt(gameSet, settings::kMainFormEveryDay);
    out.autoRun = settings::ReadInt(gameSet, settings::kMainFormAutoRun);
    out.serverLine = settings::ReadInt(gameSet, settings::kServerLine);
    const int parallel = settings::ReadInt(gameSet, settings::kRunParallelDownloads);
    out.parallelDownloads = parallel < 1 ? 1 : std::min(parallel, kMaxParallelDownloads);
    out.pieceDelayMs = DownloadPieceDelayMs(programFolder);
    return out;
}

}  // namespace kaldra
