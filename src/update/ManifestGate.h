#pragma once
// The first step of an update when the installation settings carry the
// manifest key: the signed manifest fetched from beside the remote settings
// file (first mirror, then second), its signature, expiry and serial
// checked. A refusal changes nothing; an acceptance raises the serial kept
// beside verlist.ini.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "config/RemoteSettings.h"
#include "support/Result.h"
#include "update/Fetcher.h"
#include "update/ManifestCheck.h"
#include "update/RunSettings.h"

namespace kaldra {

// The clocks of player and maker may differ by this much.
inline constexpr std::int64_t kManifestClockSlackSeconds = 24 * 3600;
// Beside verlist.ini: the highest serial this game folder accepted.
inline constexpr std::string_view kManifestSerialFile = "manifestserial.ini";
inline constexpr std::string_view kManifestSerialSection = "Manifest";
inline constexpr std::string_view kManifestSerialKey = "Serial";

// The last accepted serial of a game folder, 0 when none.
std::uint64_t AcceptedManifestSerial(const std::string& gameFolder);

struct ManifestRequest {
    std::string programFolder;  // ends with the separator; the fetched files lie here a moment
    std::string gameFolder;
    const RunSettings& settings;
    const RemoteSettings& remote;
    std::int64_t now = 0;  // seconds since 1970 UTC
    // verify reads without recording: a check must not move the serial.
    bool recordSerial = true;
};

// The accepted manifest, or why there is none (a sentence for the status
// line, in Chinese).
Result<std::shared_ptr<const ManifestCheck>> AcceptManifest(const ManifestRequest& request,
                                                            Fetcher& fetcher);

}  // namespace kaldra
