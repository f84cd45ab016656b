/*
 * Fetches the remote settings at start-up, trying mirror 1 and then mirror 2. On success it reads
 * them and fetches the plugin catalogue before a pause that keeps the splash readable. The
 * installation settings are checked first, and the program folder is locked so two processes never
 * share URLInfo.ini. When neither mirror answers, an old settings file still lets the client open.
 * The shorter overloads supply a NetFetcher and the real sleep.
 */
#include "update/StartupFetch.h"

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "update/NetFetcher.h"
#include "update/UpdateLock.h"
#include "update/VersionLists.h"

namespace kaldra {

DownloadResult DownloadRemoteSettings(Fetcher& fetcher, const std::string& programFolder,
                                      int mirror) {
    // Mirror 1 selects kMirrorUrl1; any other number selects kMirrorUrl2.
    const std::string url = install::ReadInstallSetting(
        programFolder, mirror == 1 ? install::kMirrorUrl1 : install::kMirrorUrl2);
    return fetcher.Fetch(url, settings::UrlInfoPath(programFolder), /*force=*/true);
}

namespace {

StartupReport UseMirror(const std::string& programFolder, StartupState& startup, Fetcher& fetcher,
                        int mirror, std::string_view catalogueKey, std::uint32_t pauseMs,
                        const SleepFunction& sleep) {
    // The freshly downloaded settings are read first, because the catalogue address comes from
    // them.
    ReadRemoteSettings(programFolder, startup.remoteSettings);
    // Each mirror names its catalogue under its own key: kPluginInfoUrl for mirror 1,
    // kPluginInfoUrl1 for mirror 2.
    FetchCatalogue(programFolder, fetcher, startup.remoteSettings.Get(catalogueKey),
                   startup.pluginCatalogue);
    // The state becomes Read whatever the catalogue fetch gave, since its result is not checked.
    startup.remoteSettingsState = RemoteSettingsState::Read;
    sleep(pauseMs);
    return {StartupOutcome::Done, mirror, {}};
}

}  // namespace

StartupReport FetchStartupSettings(const std::string& programFolder, StartupState& startup,
                                   Fetcher& fetcher, const SleepFunction& sleep) {
    // Nothing is locked or fetched when the installation settings cannot name a mirror.
    if (Status usable = install::CheckInstallSettings(programFolder); !usable) {
        startup.remoteSettingsState = RemoteSettingsState::Unavailable;
        StartupReport report{StartupOutcome::NoInstallSettings, 0, {}};
        report.problem = usable.error();
        return report;
    }
    // URLInfo.ini is downloaded, read and deleted in the program folder: two
    // processes doing it at once would read each other's half file.
    const auto lock = UpdateLock::TryAcquire(programFolder, "");
    if (!lock) {
        StartupReport report{StartupOutcome::Busy, 0, {}};
        // busy means another process holds the lock; otherwise refusal says why the folder could
        // not be locked.
        if (!lock.busy) {
            report.problem = lock.refusal;
        }
        return report;
    }
    if (DownloadRemoteSettings(fetcher, programFolder, 1) == kDownloadDone) {
        return UseMirror(programFolder, startup, fetcher, 1, remote::kPluginInfoUrl,
                         kSplashPauseFirstMirrorMs, sleep);
    }
    // Mirror 2 is tried only when mirror 1 did not report kDownloadDone.
    if (DownloadRemoteSettings(fetcher, programFolder, 2) == kDownloadDone) {
        return UseMirror(programFolder, startup, fetcher, 2, remote::kPluginInfoUrl1,
                         kSplashPauseSecondMirrorMs, sleep);
    }
    startup.remoteSettingsState = RemoteSettingsState::Unavailable;
    // A settings file left from an earlier start lets the client open in its
    // reduced mode; it is not read.
    if (platform::FileExists(settings::UrlInfoPath(programFolder))) {
        sleep(kSplashPauseOldSettingsMs);
        // Done with mirror 0 while the state is Unavailable tells the caller to open in reduced
        // mode.
        return {StartupOutcome::Done, 0, {}};
    }
    return {StartupOutcome::CannotUpdate, 0, {}};
}

StartupReport FetchStartupSettings(const std::string& programFolder, StartupState& startup,
                                   const SleepFunction& sleep) {
    NetFetcher fetcher(programFolder);
    return FetchStartupSettings(programFolder, startup, fetcher, sleep);
}

StartupReport FetchStartupSettings(const std::string& programFolder, StartupState& startup) {
    return FetchStartupSettings(programFolder, startup,
                                [](std::uint32_t ms) { platform::SleepMilliseconds(ms); });
}

}  // namespace kaldra
