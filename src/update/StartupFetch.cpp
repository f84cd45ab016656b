#include "update/StartupFetch.h"

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "config/UpdateLock.h"
#include "net/CHttpDownloader.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "update/NetFetcher.h"
#include "update/VersionLists.h"

namespace kaldra {

DownloadResult DownloadRemoteSettings(Fetcher& fetcher, const std::string& programFolder,
                                      int mirror) {
    const std::string url = install::ReadInstallSetting(
        programFolder, mirror == 1 ? install::kMirrorUrl1 : install::kMirrorUrl2);
    return fetcher.Fetch(url, settings::UrlInfoPath(programFolder), /*force=*/true);
}

namespace {

StartupReport UseMirror(ClientState& state, Fetcher& fetcher, int mirror,
                        std::string_view catalogueKey, std::uint32_t pauseMs,
                        const SleepFunction& sleep) {
    ReadRemoteSettings(state.programFolder, state.startup.remoteSettings);
    FetchCatalogue(state, fetcher, state.startup.remoteSettings.Get(catalogueKey));
    state.startup.remoteSettingsState = RemoteSettingsState::Read;
    sleep(pauseMs);
    return {StartupOutcome::Done, mirror, {}};
}

}  // namespace

StartupReport FetchStartupSettings(ClientState& state, Fetcher& fetcher,
                                   const SleepFunction& sleep) {
    if (Status usable = install::CheckInstallSettings(state.programFolder); !usable) {
        state.startup.remoteSettingsState = RemoteSettingsState::Unavailable;
        StartupReport report{StartupOutcome::NoInstallSettings, 0, {}};
        report.problem = usable.error();
        return report;
    }
    // URLInfo.ini is downloaded, read and deleted in the program folder: two
    // processes doing it at once would read each other's half file.
    const auto lock = UpdateLock::TryAcquire(state.programFolder, "");
    if (!lock) {
        return {StartupOutcome::Busy, 0, {}};
    }
    if (DownloadRemoteSettings(fetcher, state.programFolder, 1) == kDownloadDone) {
        return UseMirror(state, fetcher, 1, remote::kPluginInfoUrl, kSplashPauseFirstMirrorMs,
                         sleep);
    }
    if (DownloadRemoteSettings(fetcher, state.programFolder, 2) == kDownloadDone) {
        return UseMirror(state, fetcher, 2, remote::kPluginInfoUrl1, kSplashPauseSecondMirrorMs,
                         sleep);
    }
    state.startup.remoteSettingsState = RemoteSettingsState::Unavailable;
    // A settings file left from an earlier start lets the client open in its
    // reduced mode; it is not read.
    if (platform::FileExists(settings::UrlInfoPath(state.programFolder))) {
        sleep(kSplashPauseOldSettingsMs);
        return {StartupOutcome::Done, 0, {}};
    }
    return {StartupOutcome::CannotUpdate, 0, {}};
}

StartupReport FetchStartupSettings(ClientState& state, const SleepFunction& sleep) {
    NetFetcher fetcher(state.programFolder);
    return FetchStartupSettings(state, fetcher, sleep);
}

StartupReport FetchStartupSettings(ClientState& state) {
    return FetchStartupSettings(state, [](std::uint32_t ms) { platform::SleepMilliseconds(ms); });
}

}  // namespace kaldra
