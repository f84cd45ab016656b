#include "update/UpdateRun.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "net/RoundTrip.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "support/DirectoryUtils.h"
#include "support/ZipArchive.h"
#include "update/AutomaticLanes.h"
#include "update/DownloadDigest.h"
#include "update/GameLaunch.h"
#include "update/ItemCheck.h"
#include "update/ItemPreparation.h"
#include "update/ListFormats.h"
#include "update/Rollback.h"
#include "update/RunFolders.h"
#include "update/RunLanes.h"
#include "update/SelfUpdate.h"
#include "update/UnknownPlugins.h"
#include "update/UpdatePreconditions.h"
#include "update/UpdateSession.h"

namespace kaldra {
namespace {

// Items still to end per plugin folder, and how they ended: a plugin's
// version is recorded once, after its last item, and only when every item
// of it succeeded in this run. A plugin with a failed item keeps its old
// record, so the next run fetches it again instead of taking a missing
// file for current.
class PluginRecords {
public:
    explicit PluginRecords(const std::vector<DownloadItem>& items) {
        for (const DownloadItem& item : items) {
            ++m_plugins[item.folder].open;
        }
    }
    // How the plugin stands once one of its items ended.
    struct Standing {
        bool recordDue = false;  // its last item ended and all succeeded
        int succeeded = 0;       // its items that succeeded so far
    };
    Standing Ended(const DownloadItem& item, bool success) {
        Plugin& plugin = m_plugins[item.folder];
        plugin.succeeded += success ? 1 : 0;
        plugin.anyFailed = plugin.anyFailed || !success;
        return {--plugin.open == 0 && !plugin.anyFailed, plugin.succeeded};
    }

private:
    struct Plugin {
        int open = 0;
        int succeeded = 0;
        bool anyFailed = false;
    };
    std::map<std::string, Plugin> m_plugins;
};

struct LaneTally {
    int succeeded = 0;
    int failed = 0;
    bool stopped = false;
    std::vector<FailedItem> failures;
};

// The lanes at work over one run's items: each lane takes the next item,
// downloads and installs it, and records its plugin once the plugin's last
// item ended. Folders, archives and the version record are one file system
// state: the lanes change it one at a time. Downloads go on side by side.
class LaneWork {
public:
    LaneWork(const RunInputs& inputs, const RunServices& services, RunControl& control,
             RunLanes& lanes, LargestFileBar& bar, UpdateSession& session)
        : m_inputs(inputs),
          m_services(services),
          m_control(control),
          m_lanes(lanes),
          m_bar(bar),
          m_session(session),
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

    LaneTally Tally() {
        std::lock_guard lock(m_diskMutex);
        LaneTally tally{m_succeeded.load(), m_failed.load(), m_stopped.load(), m_failures};
        // The plugin whose file list stopped the preparation: the plugins
        // from it on were never tried.
        if (m_inputs.listsMissing && m_inputs.missingList) {
            tally.failures.push_back(*m_inputs.missingList);
        }
        return tally;
    }

private:
    // What a download ended with, and the status of the last answer.
    struct Fetched {
        DownloadResult result = kDownloadBadUrl;
        int status = 0;
        // The file's digest taken while it was written, when it was.
        std::optional<FileDigest> digest;
    };

    // One item's download and install; false when the run stops with it.
    bool InstallItem(int lane, const DownloadItem& item) {
        const std::string firstBase = FillNumberPattern(m_patterns.first, item.id) + "/";
        const std::string secondBase = FillNumberPattern(m_patterns.second, item.id) + "/";
        const ItemTarget target =
            ResolveItemTarget(item.file, item.folder, firstBase, secondBase, m_interfaceFolder);
        // Only failures set it: whatever is left after the download is why
        // the download could not write.
        platform::ClearLastFileError();
        const std::optional<const ManifestFile*> entry = Prepare(lane, item, target);
        if (!entry) {
            return true;
        }
        const Fetched fetched =
            *entry ? DownloadSigned(lane, target, **entry) : Download(lane, target);
        const platform::FileError downloadError = platform::LastFileError();
        m_bar.Finished(lane);
        if (m_control.cancelRequested || fetched.result == kDownloadStopped) {
            // Every lane ends; the cancel already restored the buttons.
            m_stopped = true;
            m_control.StopAllEngines();
            return false;
        }
        std::lock_guard lock(m_diskMutex);
        Settle(item, target, *entry, fetched, downloadError);
        return true;
    }

    // The item's folders and its manifest entry before the download: the
    // entry (null when the run has no manifest), or nothing when the item
    // already ended, failed, without a download.
    std::optional<const ManifestFile*> Prepare(int lane, const DownloadItem& item,
                                               const ItemTarget& target) {
        if (Status kept = CreateFolders(item, target); !kept) {
            // Nothing of the item was written: it fails, and says why.
            m_services.view.SetStatusText(FailedStatusText(kept.error()));
            std::lock_guard lock(m_diskMutex);
            Ended(item, FailureOf(item, WriteFailureOf(platform::LastFileError())));
            return std::nullopt;
        }
        m_services.view.SetStatusText(kStatusDownloading + platform::GbkToUtf8(item.displayName));
        if (!m_inputs.manifest || !target.valid) {
            return nullptr;
        }
        const ManifestFile* entry = m_inputs.manifest->EntryForUrl(target.firstUrl);
        if (entry == nullptr) {
            // Not signed for: nothing is fetched.
            m_bar.Finished(lane);
            std::lock_guard lock(m_diskMutex);
            FailCheck(item, ItemFailure::NotInManifest, "文件清单中没有这个文件");
            return std::nullopt;
        }
        return entry;
    }

    // After the download: the check against the manifest, the unpack and
    // the item's end. Under the disk lock.
    void Settle(const DownloadItem& item, const ItemTarget& target, const ManifestFile* entry,
                const Fetched& fetched, platform::FileError downloadError) {
        std::optional<FailedItem> failure;
        const bool downloaded =
            fetched.result == kDownloadDone || fetched.result == kDownloadCurrent;
        if (!target.valid) {
            failure = FailureOf(item, ItemFailure::OutsideInterface);
        } else if (!downloaded) {
            if (entry != nullptr && fetched.result == kDownloadRefused && fetched.status < 400) {
                // The answer announced more than the manifest lists.
                FailCheck(item, ItemFailure::ManifestMismatch, "文件比文件清单所列的大");
                return;
            }
            failure =
                FailureOf(item, DownloadFailureOf(fetched.result, fetched.status, downloadError));
            if (failure->cause == ItemFailure::ServerStatus) {
                failure->status = fetched.status;
            }
        }
        if (entry != nullptr) {
            if (!downloaded) {
                // Nothing unchecked is unpacked, not even an earlier file.
                Ended(item, std::move(failure));
                return;
            }
            const Status matches = fetched.digest ? CheckDigestAgainst(*fetched.digest, *entry)
                                                  : CheckFileAgainst(target.destination, *entry);
            if (!matches) {
                // Never unpacked, never resumed from: the next run fetches
                // it whole.
                platform::DeleteFileAt(target.destination);
                FailCheck(item, ItemFailure::ManifestMismatch, matches.error());
                return;
            }
        }
        if (auto unpackFailure = Unpack(item, target, downloaded); unpackFailure && !failure) {
            failure = std::move(unpackFailure);
        }
        if (entry != nullptr && !failure) {
            if (Status matches = CheckUnpackedFiles(m_interfaceFolder, *entry); !matches) {
                FailCheck(item, ItemFailure::ManifestMismatch, matches.error());
                m_services.view.FileFinished(platform::GbkToUtf8(item.displayName), false);
                return;
            }
        }
        const bool installed = !failure.has_value();
        Ended(item, std::move(failure));
        m_services.view.FileFinished(platform::GbkToUtf8(item.displayName), installed);
    }

    // A signed item that failed its check: a failed item, named in the
    // status line. Under the disk lock.
    void FailCheck(const DownloadItem& item, ItemFailure cause, const std::string& why) {
        m_services.view.SetStatusText(std::string(kStatusCheckFailed) +
                                      platform::GbkToUtf8(item.folder) + " " +
                                      platform::GbkToUtf8(item.file) + "（" + why + "）");
        Ended(item, FailureOf(item, cause));
    }

    // The item's folders, and the file its download replaces kept in the
    // update session first; a failure leaves the item unwritten.
    Status CreateFolders(const DownloadItem& item, const ItemTarget& target) {
        std::lock_guard lock(m_diskMutex);
        const auto create = [this](const std::string& folder) -> Status {
            if (FolderExists(folder)) {
                return {};
            }
            if (Status kept = m_session.BeforeCreateFolder(folder); !kept) {
                return kept;
            }
            platform::CreateFolder(folder);
            return {};
        };
        if (Status made = create(m_interfaceFolder); !made) {
            return made;
        }
        if (const auto folder = PluginFolderName(item.folder)) {
            if (Status made = create(platform::JoinPath(m_interfaceFolder, *folder)); !made) {
                return made;
            }
        }
        for (const std::string& folder : target.foldersToCreate) {
            if (Status made = create(folder); !made) {
                return made;
            }
        }
        return target.valid ? m_session.BeforeWrite(target.destination) : Status{};
    }

    // The first address, then the second unless the first did or a cancel
    // came. An item whose destination would leave interface fails untouched.
    Fetched Download(int lane, const ItemTarget& target) {
        if (!target.valid) {
            return {};
        }
        CHttpDownloader& first = m_lanes.First(lane);
        const DownloadResult result = first.Download(target.firstUrl, target.destination, false);
        if (result == kDownloadDone || result == kDownloadCurrent || result == kDownloadStopped ||
            m_control.cancelRequested) {
            return {result, first.StatusCode(), std::nullopt};
        }
        CHttpDownloader& second = m_lanes.Second(lane);
        const DownloadResult again = second.Download(target.secondUrl, target.destination, false);
        // The first address's error status names the cause when the second
        // gave none (nobody listening there).
        return {again, second.StatusCode() != 0 ? second.StatusCode() : first.StatusCode(),
                std::nullopt};
    }

    // A signed item: no engine takes more than the manifest lists, and a
    // local file the engine calls current is trusted only when it matches
    // (it may be what an earlier unpack or someone else left there).
    Fetched DownloadSigned(int lane, const ItemTarget& target, const ManifestFile& entry) {
        CHttpDownloader& first = m_lanes.First(lane);
        CHttpDownloader& second = m_lanes.Second(lane);
        const DownloadLimits firstLimits = first.Limits();
        const DownloadLimits secondLimits = second.Limits();
        DownloadLimits bounded = firstLimits;
        bounded.maxFileBytes = std::min(firstLimits.maxFileBytes, entry.size);
        first.SetLimits(bounded);
        bounded.maxFileBytes = std::min(secondLimits.maxFileBytes, entry.size);
        second.SetLimits(bounded);
        // Both engines write the same partial file: the second may resume
        // what the first began, and the digest goes on with it.
        DownloadDigest digest;
        first.SetBodyTap(&digest);
        second.SetBodyTap(&digest);
        Fetched fetched = Download(lane, target);
        if (fetched.result == kDownloadCurrent && !CheckFileAgainst(target.destination, entry)) {
            platform::DeleteFileAt(target.destination);
            fetched = Download(lane, target);
        }
        if (fetched.result == kDownloadDone) {
            fetched.digest = digest.Of(target.destination);
        }
        first.SetBodyTap(nullptr);
        second.SetBodyTap(nullptr);
        first.SetLimits(firstLimits);
        second.SetLimits(secondLimits);
        return fetched;
    }

    FailedItem FailureOf(const DownloadItem& item, ItemFailure cause) const {
        FailedItem failure;
        failure.folder = item.folder;
        failure.displayName = item.displayName;
        failure.file = item.file;
        failure.cause = cause;
        return failure;
    }

    // Unpacks an archive item; why it did not unpack completely, when it
    // arrived and did not. Every file an entry writes over is kept in the
    // update session first.
    std::optional<FailedItem> Unpack(const DownloadItem& item, const ItemTarget& target,
                                     bool downloaded) const {
        if (!target.valid || item.file.find(".zip") == std::string::npos) {
            return std::nullopt;
        }
        const UnpackGuard keep = [this](const std::string& path, bool isFolder) {
            const Status kept =
                isFolder ? m_session.BeforeCreateFolder(path) : m_session.BeforeWrite(path);
            if (!kept) {
                m_services.view.SetStatusText(FailedStatusText(kept.error()));
            }
            return kept.ok();
        };
        platform::ClearLastFileError();
        const UnpackResult unpacked =
            UnpackArchiveInto(target.destination, target.unpackFolder, 0, keep);
        if (!downloaded || unpacked.Complete()) {
            return std::nullopt;
        }
        FailedItem failure = FailureOf(item, UnpackFailureOf(unpacked, platform::LastFileError()));
        failure.neededBytes = unpacked.declaredBytes;
        failure.freeBytes = platform::FreeDiskSpace(target.unpackFolder).value_or(0);
        // A corrupt or unreadable archive is no installed file: the item
        // fails, and the archive goes so that the next run fetches it afresh
        // instead of finding it "current".
        if (platform::FileExists(target.destination)) {
            platform::DeleteFileAt(target.destination);
        }
        // The file the download replaced comes back: the plugin stays as it
        // was, and its old record still asks for the item again.
        m_session.PutBack(target.destination);
        return failure;
    }

    // Counts the item, records its plugin when the plugin is done, and moves
    // the overall bar. Under the disk lock.
    void Ended(const DownloadItem& item, std::optional<FailedItem> failure) {
        const bool success = !failure;
        ++(success ? m_succeeded : m_failed);
        if (failure) {
            m_failures.push_back(std::move(*failure));
        }
        if (const auto standing = m_records.Ended(item, success); standing.recordDue) {
            Record(item, standing.succeeded);
        }
        const int before = m_control.processedCount++;
        m_services.view.SetOverallProgress(OverallPercent(before, m_control.overallRange));
    }

    // The record before the plugin's new one kept in the update session;
    // false (and said why) when it cannot be.
    bool KeepRecord(const DownloadItem& item) {
        const std::string after = std::to_string(item.version);
        const std::string before = platform::GetPrivateProfileString(
            settings::kVerListSection, item.folder, "", settings::kDefaultTextBuffer, m_verList);
        if (before == after) {
            return true;
        }
        Status kept = m_session.BeforeWrite(m_verList);
        if (kept) {
            kept = m_session.BeforeVersion(item.folder, before, after);
        }
        if (!kept) {
            m_services.view.SetStatusText(FailedStatusText(kept.error()));
        }
        return kept.ok();
    }

    // The plugin's version into verlist.ini, once its files are on disk (no
    // version on record for files a power loss could still take). When
    // either fails the plugin is not updated: its items count as failed and
    // the version list is named with the cause.
    void Record(const DownloadItem& item, int succeeded) {
        platform::ClearLastFileError();
        if (m_services.effects.SyncFiles(m_interfaceFolder) && KeepRecord(item) &&
            platform::WritePrivateProfileString(settings::kVerListSection, item.folder,
                                                std::to_string(item.version), m_verList)) {
            return;
        }
        m_succeeded -= succeeded;
        m_failed += succeeded;
        FailedItem failure = FailureOf(item, WriteFailureOf(platform::LastFileError()));
        failure.file = std::string(settings::kVerListFile);
        m_failures.push_back(std::move(failure));
    }

    const RunInputs& m_inputs;
    const RunServices& m_services;
    RunControl& m_control;
    RunLanes& m_lanes;
    LargestFileBar& m_bar;
    UpdateSession& m_session;
    const AddressPatterns m_patterns;
    const std::string m_interfaceFolder;
    const std::string m_verList;
    std::atomic<int> m_succeeded{0};
    std::atomic<int> m_failed{0};
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stopped{false};
    std::mutex m_diskMutex;
    PluginRecords m_records;
    std::vector<FailedItem> m_failures;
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
    // An undo or a run that a kill cut short is finished or closed first, so
    // this run's session follows a whole one.
    (void)FinishInterruptedWork(inputs.programFolder, inputs.gameFolder);
    if (!FolderExists(interfaceFolder)) {
        platform::CreateFolder(interfaceFolder);
    }
    services.effects.Sleep(100);

    // A cancel meant for an earlier run must not stop this one.
    control.cancelRequested = false;
    view.SetUpdateState(UpdateState::Running);
    control.runActive = true;
    view.SetStartGameEnabled(false);
    return true;
}

// ParallelDownloads=0: lanes from the round trip to the first item's host
// and, when a manifest names them, the file sizes.
int ChooseLanes(const RunInputs& inputs, const RunControl& control) {
    if (inputs.settings.parallelDownloads != kAutomaticParallelDownloads) {
        return inputs.settings.parallelDownloads;
    }
    LineSample line;
    if (!inputs.items.empty()) {
        const DownloadItem& item = inputs.items.front();
        const AddressPatterns patterns =
            PatternsForServer(inputs.remote, inputs.settings.serverLine);
        const ItemTarget target = ResolveItemTarget(
            item.file, item.folder, FillNumberPattern(patterns.first, item.id) + "/",
            FillNumberPattern(patterns.second, item.id) + "/", "interface");
        line.roundTripMs = MeasureRoundTripMs(target.firstUrl, control.primaryLoader.Options());
    }
    if (inputs.manifest) {
        std::vector<std::uint64_t> sizes;
        for (const auto& [path, file] : inputs.manifest->Manifest().lineFiles) {
            sizes.push_back(file.size);
        }
        if (!sizes.empty()) {
            std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
            line.medianFileBytes = sizes[sizes.size() / 2];
        }
    }
    const int lanes =
        std::min(AutomaticLaneCount(line), std::max(1, static_cast<int>(inputs.items.size())));
    platform::DebugTrace("自动选择 " + std::to_string(lanes) + " 路下载（往返 " +
                         (line.roundTripMs ? std::to_string(*line.roundTripMs) : "未知") +
                         " 毫秒）");
    return lanes;
}

// The lane loop: the first lane on this thread, the others on helpers.
LaneTally RunAllLanes(const RunInputs& inputs, const RunServices& services, RunControl& control,
                      UpdateSession& session) {
    const int laneCount =
        std::max(1, std::min(ChooseLanes(inputs, control), static_cast<int>(inputs.items.size())));
    LargestFileBar bar(services.view, control, laneCount);
    RunLanes lanes(control, laneCount, inputs.settings, bar);
    LaneWork work(inputs, services, control, lanes, bar, session);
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
    if (inputs.items.empty() && !lists.lastListResult.Failed() && !inputs.listsMissing) {
        view.SetStatusText(kStatusNothingToUpdate);
        return RunOutcome::NothingToUpdate;
    }
    if (tally.succeeded > 0) {
        view.SetStatusText(std::string(kStatusUpdatedBefore) + std::to_string(tally.succeeded) +
                           kStatusUpdatedAfter);
        return tally.failed > 0 || inputs.listsMissing ? RunOutcome::PartlyFailed
                                                       : RunOutcome::Updated;
    }
    view.SetStatusText(FailedStatusText(
        lists.lastListResult.Failed() ? lists.lastListError : RunFailureCause(tally.failures)));
    return RunOutcome::Failed;
}

// The notes box: the items that failed, then the notes file, its lines each
// followed by CR LF. False when the notes file could not be read; the failed
// items are shown all the same.
bool ShowNotes(const RunInputs& inputs, const RunServices& services,
               const std::vector<FailedItem>& failures) {
    const std::string path = inputs.programFolder + std::string(kNotesFile);
    services.fetcher.Fetch(inputs.remote.Get(remote::kDownloadText), path, false);
    const std::string failed = FailedItemsNotes(failures);
    const auto text = platform::ReadWholeFile(path);
    if (!text) {
        if (!failed.empty()) {
            services.view.SetNotes(failed);
        }
        return false;
    }
    std::string notes;
    for (const std::string& line : TextLines(*text)) {
        notes += line;
        notes += "\r\n";
    }
    platform::DeleteFileAt(path);
    notes = platform::GbkToUtf8(notes);
    if (!failed.empty()) {
        notes = notes.empty() ? failed : failed + kServerNotesHeading + "\r\n" + notes;
    }
    services.view.SetNotes(notes);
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
    return {{RunOutcome::Stopped, tally.succeeded, tally.failed, tally.failures}, false};
}

// The run's end: full bars, the summary, the game when AutoRun says so, the
// buttons back, the notes, then the unknown-plugin check.
RunEnd EndRun(const RunInputs& inputs, const RunServices& services, RunControl& control,
              const LaneTally& tally, UpdateSession& session) {
    UpdateView& view = services.view;
    view.SetFileProgress(100);
    view.SetOverallProgress(100);
    control.runActive = false;
    const RunOutcome outcome = ShowSummary(inputs, view, tally);
    if (inputs.startGameAfterRun) {
        LaunchGame(inputs.programFolder, inputs.settings, services);
    }
    view.SetUpdateState(UpdateState::Idle);
    view.SetStartGameEnabled(true);
    view.ShowNotesInsteadOfWeb();
    if (ShowNotes(inputs, services, tally.failures)) {
        UnknownPluginCheck(inputs, services, session);
    }
    return {{outcome, tally.succeeded, tally.failed, tally.failures}, true};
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
    // What the run replaces stays, for an undo, until later runs push it out.
    UpdateSession session(inputs.gameFolder, inputs.settings.keepSessions,
                          services.effects.journalStep);
    const LaneTally tally = RunAllLanes(inputs, services, control, session);
    if (tally.stopped || control.cancelRequested.exchange(false)) {
        return EndStopped(services.view, control, tally);
    }
    return EndRun(inputs, services, control, tally, session);
}

}  // namespace kaldra
