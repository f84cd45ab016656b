#include "update/UpdateRun.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "support/ZipArchive.h"
#include "update/GameLaunch.h"
#include "update/ItemPreparation.h"
#include "update/ListFormats.h"
#include "update/RunFolders.h"
#include "update/RunLanes.h"
#include "update/SelfUpdate.h"
#include "update/UnknownPlugins.h"
#include "update/UpdatePreconditions.h"

namespace kaldra {
namespace {

// Items still to end per plugin folder, and whether one of them succeeded:
// a plugin's version is recorded once, after its last item, when its files
// are on disk.
class PluginRecords {
public:
    explicit PluginRecords(const std::vector<DownloadItem>& items) {
        for (const DownloadItem& item : items) {
            ++m_plugins[item.folder].open;
        }
    }
    // The item ended; true when it was its plugin's last and one of the
    // plugin's items succeeded, so the version is due.
    bool Ended(const DownloadItem& item, bool success) {
        Plugin& plugin = m_plugins[item.folder];
        plugin.anySucceeded = plugin.anySucceeded || success;
        return --plugin.open == 0 && plugin.anySucceeded;
    }

private:
    struct Plugin {
        int open = 0;
        bool anySucceeded = false;
    };
    std::map<std::string, Plugin> m_plugins;
};

struct LaneTally {
    int succeeded = 0;
    int failed = 0;
    bool stopped = false;
};

// The lanes at work over one run's items: each lane takes the next item,
// downloads and installs it, and records its plugin once the plugin's last
// item ended. Folders, archives and the version record are one file system
// state: the lanes change it one at a time. Downloads go on side by side.
class LaneWork {
public:
    LaneWork(const RunInputs& inputs, const RunServices& services, RunControl& control,
             RunLanes& lanes, LargestFileBar& bar)
        : m_inputs(inputs),
          m_services(services),
          m_control(control),
          m_lanes(lanes),
          m_bar(bar),
          m_patterns(PatternsForServer(inputs.remote, inputs.settings.serverLine)),
          m_interfaceFolder(InterfaceFolderOf(inputs.gameFolder)),
          m_verList(settings::VerListPath(inputs.gameFolder)),
          m_records(inputs.items) {}

    // Takes items until none is left or the run stops.
    void RunLane(int lane) {
        for (;;) {
            if (m_stopped || m_control.cancelRequested) {
                return;
            }
            const std::size_t index = m_next++;
            if (index >= m_inputs.items.size() || !InstallItem(lane, m_inputs.items[index])) {
                return;
            }
        }
    }

    LaneTally Tally() const { return {m_succeeded.load(), m_failed.load(), m_stopped.load()}; }

private:
    // One item's download and install; false when the run stops with it.
    bool InstallItem(int lane, const DownloadItem& item) {
        const std::string firstBase = FillNumberPattern(m_patterns.first, item.id) + "/";
        const std::string secondBase = FillNumberPattern(m_patterns.second, item.id) + "/";
        const ItemTarget target =
            ResolveItemTarget(item.file, item.folder, firstBase, secondBase, m_interfaceFolder);
        CreateFolders(item, target);
        m_services.view.SetStatusText(kStatusDownloading + platform::GbkToUtf8(item.displayName));
        const DownloadResult result = Download(lane, target);
        m_bar.Finished(lane);
        if (m_control.cancelRequested || result == kDownloadStopped) {
            // Every lane ends; the cancel already restored the buttons.
            m_stopped = true;
            m_control.StopAllEngines();
            return false;
        }
        std::lock_guard lock(m_diskMutex);
        const bool installed =
            Installed(item, target, result == kDownloadDone || result == kDownloadCurrent);
        Ended(item, installed);
        m_services.view.FileFinished(platform::GbkToUtf8(item.displayName), installed);
        return true;
    }

    void CreateFolders(const DownloadItem& item, const ItemTarget& target) {
        std::lock_guard lock(m_diskMutex);
        if (!FolderExists(m_interfaceFolder)) {
            platform::CreateFolder(m_interfaceFolder);
        }
        if (const auto folder = PluginFolderName(item.folder)) {
            const std::string pluginFolder = platform::JoinPath(m_interfaceFolder, *folder);
            if (!FolderExists(pluginFolder)) {
                platform::CreateFolder(pluginFolder);
            }
        }
        for (const std::string& folder : target.foldersToCreate) {
            if (!FolderExists(folder)) {
                platform::CreateFolder(folder);
            }
        }
    }

    // The first address, then the second unless the first did or a cancel
    // came. An item whose destination would leave interface fails untouched.
    DownloadResult Download(int lane, const ItemTarget& target) {
        if (!target.valid) {
            return kDownloadBadUrl;
        }
        const DownloadResult result =
            m_lanes.First(lane).Download(target.firstUrl, target.destination, false);
        if (result == kDownloadDone || result == kDownloadCurrent || result == kDownloadStopped ||
            m_control.cancelRequested) {
            return result;
        }
        return m_lanes.Second(lane).Download(target.secondUrl, target.destination, false);
    }

    // Unpacks an archive item; true when the item counts as installed.
    static bool Installed(const DownloadItem& item, const ItemTarget& target, bool downloaded) {
        if (!target.valid || item.file.find(".zip") == std::string::npos) {
            return downloaded;
        }
        const UnpackResult unpacked = UnpackArchiveInto(target.destination, target.unpackFolder);
        if (downloaded && !unpacked.Complete()) {
            // A corrupt or unreadable archive is no installed file: the item
            // fails, and the archive goes so that the next run fetches it
            // afresh instead of finding it "current".
            if (platform::FileExists(target.destination)) {
                platform::DeleteFileAt(target.destination);
            }
            return false;
        }
        return downloaded;
    }

    // Counts the item, records its plugin when the plugin is done, and moves
    // the overall bar. Under the disk lock.
    void Ended(const DownloadItem& item, bool success) {
        ++(success ? m_succeeded : m_failed);
        // No version on record for files a power loss could still take.
        if (m_records.Ended(item, success) && m_services.hooks.SyncFiles(m_interfaceFolder)) {
            platform::WritePrivateProfileString(settings::kVerListSection, item.folder,
                                                std::to_string(item.version), m_verList);
        }
        const int before = m_control.processedCount++;
        m_services.view.SetOverallProgress(OverallPercent(before, m_control.overallRange));
    }

    const RunInputs& m_inputs;
    const RunServices& m_services;
    RunControl& m_control;
    RunLanes& m_lanes;
    LargestFileBar& m_bar;
    const AddressPatterns m_patterns;
    const std::string m_interfaceFolder;
    const std::string m_verList;
    std::atomic<int> m_succeeded{0};
    std::atomic<int> m_failed{0};
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stopped{false};
    std::mutex m_diskMutex;
    PluginRecords m_records;
};

// The run's start: never an interface folder wherever a stale path points;
// the buttons show the running state. False when the game folder is missing.
bool BeginRun(const RunInputs& inputs, const RunServices& services, RunControl& control) {
    UpdateView& view = services.view;
    if (!platform::IsFolder(inputs.gameFolder)) {
        view.SetStatusText(FailedStatusText(
            CheckUpdatePreconditions(inputs.programFolder, inputs.gameFolder).error()));
        return false;
    }
    const std::string interfaceFolder = InterfaceFolderOf(inputs.gameFolder);
    const std::vector<std::string> folders = FoldersWrittenBy(inputs.items, interfaceFolder);
    if (Status inside = CheckFoldersInsideGameFolder(inputs.gameFolder, folders); !inside) {
        view.SetStatusText(FailedStatusText(inside.error()));
        return false;
    }
    SweepLeftoverTemporaries(folders);
    if (!FolderExists(interfaceFolder)) {
        platform::CreateFolder(interfaceFolder);
    }
    services.hooks.Sleep(100);

    // A cancel meant for an earlier run must not stop this one.
    control.cancelRequested = false;
    view.SetUpdateMenuEnabled(false);
    view.SetUpdateButton(true, kCancelCaption);
    control.runActive = true;
    view.SetStartGameEnabled(false);
    return true;
}

// The lane loop: the first lane on this thread, the others on helpers.
LaneTally RunAllLanes(const RunInputs& inputs, const RunServices& services, RunControl& control) {
    const int laneCount = std::max(
        1, std::min(inputs.settings.parallelDownloads, static_cast<int>(inputs.items.size())));
    LargestFileBar bar(services.view, control, laneCount);
    RunLanes lanes(control, laneCount, inputs.settings, bar);
    LaneWork work(inputs, services, control, lanes, bar);
    std::vector<std::thread> helpers;
    for (int lane = 1; lane < laneCount; ++lane) {
        helpers.emplace_back([&work, lane] { work.RunLane(lane); });
    }
    work.RunLane(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    return work.Tally();
}

RunOutcome ShowSummary(const RunInputs& inputs, UpdateView& view, const LaneTally& tally) {
    const MainFormLists& lists = inputs.lists;
    if (inputs.items.empty() && lists.lastListResult == 0 && !inputs.listsMissing) {
        view.SetStatusText(kStatusNothingToUpdate);
        return RunOutcome::NothingToUpdate;
    }
    if (tally.succeeded > 0) {
        view.SetStatusText(std::string(kStatusUpdatedBefore) + std::to_string(tally.succeeded) +
                           kStatusUpdatedAfter);
        return tally.failed > 0 || inputs.listsMissing ? RunOutcome::PartlyFailed
                                                       : RunOutcome::Updated;
    }
    view.SetStatusText(
        FailedStatusText(lists.lastListResult != 0 ? lists.lastListError : std::string()));
    return RunOutcome::Failed;
}

// The notes file, its lines each followed by CR LF; false when it could not
// be read.
bool ShowNotes(const RunInputs& inputs, const RunServices& services) {
    const std::string path = inputs.programFolder + std::string(kNotesFile);
    services.fetcher.Fetch(inputs.remote.Get(remote::kDownloadText), path, false);
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        return false;
    }
    std::string notes;
    for (const std::string& line : TextLines(*text)) {
        notes += line;
        notes += "\r\n";
    }
    platform::DeleteFileAt(path);
    services.view.SetNotes(platform::GbkToUtf8(notes));
    return true;
}

// A stopped run ends at once: the cancel already restored the buttons. A lane
// that started its item as the cancel came may have named it after the
// cancel's text, so the line ends on what happened.
RunEnd EndStopped(UpdateView& view, RunControl& control, const LaneTally& tally) {
    control.cancelRequested = false;
    control.runActive = false;
    view.SetStatusText(kStatusStopped);
    view.SetFileProgress(0);
    return {{RunOutcome::Stopped, tally.succeeded, tally.failed}, false};
}

// The run's end: full bars, the summary, the game when AutoRun says so, the
// buttons back, the notes, then the unknown-plugin check.
RunEnd EndRun(const RunInputs& inputs, const RunServices& services, RunControl& control,
              const LaneTally& tally) {
    UpdateView& view = services.view;
    view.SetFileProgress(100);
    view.SetOverallProgress(100);
    control.runActive = false;
    const RunOutcome outcome = ShowSummary(inputs, view, tally);
    if (inputs.startGameAfterRun) {
        LaunchGame(inputs.programFolder, inputs.settings, services);
    }
    view.SetUpdateMenuEnabled(true);
    view.SetUpdateButton(true, kUpdateCaption);
    view.SetStartGameEnabled(true);
    view.ShowNotesInsteadOfWeb();
    if (ShowNotes(inputs, services)) {
        UnknownPluginCheck(inputs, services);
    }
    return {{outcome, tally.succeeded, tally.failed}, true};
}

}  // namespace

std::string FailedStatusText(const std::string& cause) {
    return cause.empty() ? std::string(kStatusFailed)
                         : std::string(kStatusFailed) + "（" + cause + "）";
}

int OverallPercent(int position, int range) {
    if (position >= 1000) {
        return 100;
    }
    if (range <= 0 || position <= 0) {
        return 0;
    }
    return position >= range ? 100
                             : static_cast<int>(static_cast<long long>(position) * 100 / range);
}

RunEnd UpdateWorker(const RunInputs& inputs, const RunServices& services, RunControl& control) {
    if (const auto started = UpdateClientIfDue(inputs, services)) {
        if (!*started) {
            // The updater was not started (no address, no valid signature,
            // no start): say so rather than end without a word.
            services.view.SetStatusText(kStatusFailed);
            return {{RunOutcome::Failed, 0, 0}, false};
        }
        return {{RunOutcome::SelfUpdate, 0, 0}, false};
    }
    return RunPluginUpdate(inputs, services, control);
}

RunEnd RunPluginUpdate(const RunInputs& inputs, const RunServices& services, RunControl& control) {
    if (!BeginRun(inputs, services, control)) {
        return {{RunOutcome::Failed, 0, 0}, false};
    }
    const LaneTally tally = RunAllLanes(inputs, services, control);
    if (tally.stopped || control.cancelRequested.exchange(false)) {
        return EndStopped(services.view, control, tally);
    }
    return EndRun(inputs, services, control, tally);
}

}  // namespace kaldra
