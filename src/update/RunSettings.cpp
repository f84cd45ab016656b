/*
 * Reads GameSet.ini once through a snapshot, plus the installation settings, into one RunSettings,
 * normalising values on the way so later steps need no range checks.
 */
#include "update/RunSettings.h"

#include <algorithm>

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "net/DownloadSettings.h"

namespace kaldra {

RunSettings ReadRunSettings(const std::string& programFolder) {
    const settings::Snapshot gameSet(settings::GameSetPath(programFolder));
    RunSettings out;
    out.autoUpdate = gameSet.ReadInt(settings::kMainFormAutoUpdate);
    out.everyDay = gameSet.ReadInt(settings::kMainFormEveryDay);
    out.autoRun = gameSet.ReadInt(settings::kMainFormAutoRun);
    out.serverLine = gameSet.ReadInt(settings::kServerLine);
    const int parallel = gameSet.ReadInt(settings::kRunParallelDownloads);
    // 0 stays automatic; any other value is held to 1..kMaxParallelDownloads, e.g. 40 becomes 16
    // and -3 becomes 1.
    out.parallelDownloads = parallel == kAutomaticParallelDownloads
                                ? kAutomaticParallelDownloads
                                : std::clamp(parallel, 1, kMaxParallelDownloads);
    out.keepAlive = gameSet.ReadInt(settings::kRunKeepAlive) != 0;
    // A negative count is read as 0, so no session is kept.
    out.keepSessions = std::max(0, gameSet.ReadInt(settings::kRunKeepSessions));
    // Zero or negative rates become 0, the no-cap value, so a negative never turns into a huge
    // unsigned cap.
    const auto rate = [&](const settings::IntRead& key) {
        const int kib = gameSet.ReadInt(key);
        return kib > 0 ? static_cast<std::uint32_t>(kib) : 0U;
    };
    out.maxRateKiB = rate(settings::kRunMaxRateKiB);
    out.playingRateKiB = rate(settings::kRunPlayingRateKiB);
    // The run's cap begins equal to the full cap; nothing here switches it to the playing cap.
    out.rateKiB = out.maxRateKiB;
    out.unknownPluginPolicy = gameSet.ReadInt(settings::kUnknownPluginPolicy);
    out.launchPathType = gameSet.ReadInt(settings::kLaunchPathType);
    out.launchPathText = gameSet.ReadText(settings::kLaunchPathText);
    out.pieceDelayMs = DownloadPieceDelayMs(programFolder);
    out.limits = ReadDownloadLimits(programFolder);
    out.pluginListKey = install::ReadInstallSetting(programFolder, install::kPluginListKey);
    out.updateSigningKey = install::ReadInstallSetting(programFolder, install::kUpdateSigningKey);
    out.manifestPublicKey = install::ReadInstallSetting(programFolder, install::kManifestPublicKey);
    out.mirrorUrl1 = install::ReadInstallSetting(programFolder, install::kMirrorUrl1);
    out.mirrorUrl2 = install::ReadInstallSetting(programFolder, install::kMirrorUrl2);
    return out;
}

}  // namespace kaldra
