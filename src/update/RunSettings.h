#pragma once
// The settings one operation works with, read once when it starts: the
// engines and steps below it take them from here instead of reading the
// files again in the middle of a run.

#include <cstdint>
#include <string>

#include "net/CHttpDownloader.h"

namespace kaldra {

inline constexpr int kMaxParallelDownloads = 16;
// ParallelDownloads=0: the run chooses its lanes from the line.
inline constexpr int kAutomaticParallelDownloads = 0;

struct RunSettings {
    // GameSet.ini [Update] as the main form reads it.
    int autoUpdate = -1;
    int everyDay = -1;
    int autoRun = -1;
    // GameSet.ini [Server] Server: 0 telecom, 1 netcom.
    int serverLine = 0;
    // GameSet.ini [Update] ParallelDownloads, kept within 1..kMaxParallel,
    // or kAutomaticParallelDownloads.
    int parallelDownloads = 1;
    // GameSet.ini [Update] KeepAlive: each lane keeps its connection to a
    // host across files (0: off).
    bool keepAlive = true;
    // GameSet.ini [Update] KeepSessions: update sessions kept for an undo
    // (0: none is made).
    int keepSessions = 3;
    // GameSet.ini [OtherPlug] Value as the unknown-plugin check reads it.
    int unknownPluginPolicy = -1;
    // GameSet.ini [Path] as the game start reads it: PathType (-1 when
    // missing) and PathText.
    int launchPathType = -1;
    std::string launchPathText;
    // GameSet.ini [Update] MaxRateKiB and PlayingRateKiB (0: no cap), and the
    // cap this run downloads at: the first, or the second when the run went
    // ahead while the game runs.
    std::uint32_t maxRateKiB = 0;
    std::uint32_t playingRateKiB = 0;
    std::uint32_t rateKiB = 0;
    // InstallSet.ini: the pause before each written body piece, per engine.
    std::uint32_t pieceDelayMs = 0;
    // InstallSet.ini: the bounds of every download of the run.
    DownloadLimits limits;
    // InstallSet.ini: the key of the server version lists ("" when missing).
    std::string pluginListKey;
    // InstallSet.ini: the public key that signs update.exe ("" when missing).
    std::string updateSigningKey;
    // InstallSet.ini: the public key of the signed manifest ("" when missing:
    // no manifest is asked for).
    std::string manifestPublicKey;
    // InstallSet.ini: the two remote settings addresses; the manifest lies
    // beside them.
    std::string mirrorUrl1;
    std::string mirrorUrl2;
};

// One read of GameSet.ini and the installation settings.
RunSettings ReadRunSettings(const std::string& programFolder);

}  // namespace kaldra
