#pragma once
// The splash worker's work without the splash: remote settings from mirror 1
// or else mirror 2, then the plugin catalogue, with the pauses that keep the
// splash readable. Both front ends run it on a worker and own the windows.

#include <cstdint>
#include <functional>
#include <string>

#include "update/Fetcher.h"
#include "update/StartupState.h"

namespace kaldra {

inline constexpr std::uint32_t kSplashPauseFirstMirrorMs = 1500;
inline constexpr std::uint32_t kSplashPauseSecondMirrorMs = 1000;
inline constexpr std::uint32_t kSplashPauseOldSettingsMs = 200;

enum class StartupOutcome {
    // Close the splash and go on (remoteSettingsState tells which mode).
    Done,
    // No mirror and no old settings file: hide the splash, show the
    // cannot-update notice, then end the process with exit code 0.
    CannotUpdate,
    // InstallSet.ini cannot name a mirror (problem says why); nothing was
    // fetched. Shown like CannotUpdate, with the problem instead of the
    // mirrors' silence.
    NoInstallSettings,
    // Another update holds this program folder (another process), or the
    // folder cannot be locked at all (problem says why); nothing was fetched
    // or changed.
    Busy,
};

struct StartupReport {
    StartupOutcome outcome = StartupOutcome::Done;
    // The mirror that answered, 0 when none did.
    int mirror = 0;
    // For NoInstallSettings: which file and what is missing; for Busy, set
    // only when the program folder could not be locked at all.
    std::string problem;
};

// Fetches the remote settings file from mirror 1 or 2 (addresses from the
// installation settings) to ProgramFolder + "URLInfo.ini", forced.
DownloadResult DownloadRemoteSettings(Fetcher& fetcher, const std::string& programFolder,
                                      int mirror);

using SleepFunction = std::function<void(std::uint32_t ms)>;

// Sets startup.remoteSettingsState to Read or Unavailable and, in the Read
// case, fills remoteSettings and pluginCatalogue (files in programFolder)
// before the pause; the pause runs before returning Done.
StartupReport FetchStartupSettings(const std::string& programFolder, StartupState& startup,
                                   Fetcher& fetcher, const SleepFunction& sleep);
// The same over the network (a NetFetcher of the program folder).
StartupReport FetchStartupSettings(const std::string& programFolder, StartupState& startup,
                                   const SleepFunction& sleep);
// The same over the network with the real pauses.
StartupReport FetchStartupSettings(const std::string& programFolder, StartupState& startup);

}  // namespace kaldra
