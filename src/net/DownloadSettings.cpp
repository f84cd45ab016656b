/*
 * Reads the download engine's piece pause and bounds from the installation settings file and gives
 * them to an engine. Setting turns a missing or negative key into no value. ReadDownloadLimits
 * starts from a default DownloadLimits and overwrites only the fields whose keys hold a usable
 * number. ApplyDownloadSettings sets both the pause and the limits on the engine in one call.
 */
#include "net/DownloadSettings.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "config/InstallSettings.h"
#include "net/CHttpDownloader.h"

namespace kaldra {
namespace {

// A non-negative setting, or nullopt when it is missing or negative.
std::optional<std::uint32_t> Setting(const std::string& programFolder, std::string_view key) {
    // -1 is the fallback, so a missing key and a negative one both end as nullopt.
    const int value = install::ReadInstallSettingInt(programFolder, key, -1);
    if (value < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t DownloadPieceDelayMs(const std::string& programFolder) {
    const int value = install::ReadInstallSettingInt(programFolder, install::kDownloadPieceDelay,
                                                     static_cast<int>(kDefaultPieceDelayMs));
    // The default is also the fallback of the read, so a missing key and a negative one both give
    // kDefaultPieceDelayMs.
    return value < 0 ? kDefaultPieceDelayMs : static_cast<std::uint32_t>(value);
}

DownloadLimits ReadDownloadLimits(const std::string& programFolder) {
    DownloadLimits limits;
    if (const auto bytes = Setting(programFolder, install::kDownloadLowSpeedBytes)) {
        limits.lowSpeedBytesPerSecond = *bytes;
    }
    // Seconds become milliseconds: 30 gives 30000, and 100000 is cut to 86400 first, giving
    // 86400000.
    if (const auto seconds = Setting(programFolder, install::kDownloadLowSpeedSeconds)) {
        // Past a day the rule means nothing; the cap keeps the product in range.
        limits.lowSpeedWindowMs = std::min<std::uint32_t>(*seconds, 86400) * 1000;
    }
    if (const auto resumes = Setting(programFolder, install::kDownloadMaxResumes)) {
        limits.maxResumes = *resumes;
    }
    if (const auto megabytes = Setting(programFolder, install::kDownloadMaxFileMegabytes)) {
        // Only a positive count replaces the default. Widening to 64 bits before multiplying keeps
        // 5000 MB (5242880000 bytes) from wrapping.
        if (*megabytes > 0) {
            limits.maxFileBytes = static_cast<std::uint64_t>(*megabytes) * 1024 * 1024;
        }
    }
    return limits;
}

void ApplyDownloadSettings(CHttpDownloader& engine, const std::string& programFolder) {
    engine.SetPieceDelayMs(DownloadPieceDelayMs(programFolder));
    engine.SetLimits(ReadDownloadLimits(programFolder));
}

}  // namespace kaldra
