#pragma once
// The settings one operation works with, read once when it starts: the
// engines and steps below it take them from here instead of reading the
// files again in the middle of a run.

#include <cstdint>
#include <string>

namespace kaldra {

inline constexpr int kMaxParallelDownloads = 16;

struct RunSettings {
    // GameSet.ini [Update] as the main form reads it.
    int autoUpdate = -1;
    int everyDay = -1;
    int autoRun = -1;
    // GameSet.ini [Server] Server: 0 telecom, 1 netcom.
    int serverLine = 0;
    // GameSet.ini [Update] ParallelDownloads, kept within 1..kMaxParallel.
    int parallelDownloads = 1;
    // InstallSet.ini: the pause before each written body piece, per engine.
    std::uint32_t pieceDelayMs = 0;
};

RunSettings ReadRunSettings(const std::string& programFolder);

}  // namespace kaldra
