#pragma once
// Engine settings that the installation settings file may change.

#include <cstdint>
#include <string>

namespace kaldra {

class CHttpDownloader;
struct DownloadLimits;

// The pause before each written body piece (install::kDownloadPieceDelay):
// the default when the key is missing or negative, 0 for none.
std::uint32_t DownloadPieceDelayMs(const std::string& programFolder);

// The bounds of every download; each key that is missing or negative keeps
// its default, 0 switches the low-speed rule off (a 0 for the resumes means
// none, a 0 for the largest file keeps the default).
DownloadLimits ReadDownloadLimits(const std::string& programFolder);

// The piece pause and the bounds, as the installation settings say.
void ApplyDownloadSettings(CHttpDownloader& engine, const std::string& programFolder);

}  // namespace kaldra
