#include "update/UpdateRun.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "net/DownloadSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "support/ZipArchive.h"
#include "update/DownloadItems.h"
#include "update/GameLaunch.h"
#include "update/MapCheck.h"
#include "update/SelfUpdate.h"
#include "update/UnknownPlugins.h"
#include "update/UpdatePreconditions.h"

namespace kaldra {
namespace {

// The lines of a text file as a line reader gives them: CR LF or LF ends a
// line, a last line without an end counts, no empty line follows the last
// end.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A plugin folder as a local name; nullopt for anything but one plain name.
std::optional<std::string> LocalFolderName(const std::string& gbk) {
    auto utf8 = platform::TryGbkToUtf8(gbk);
    if (!utf8 || utf8->empty() || *utf8 == "." || *utf8 == ".." ||
        utf8->find_first_of("\\/") != std::string::npos || utf8->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return utf8;
}

DownloadResult FetchWithFallback(Fetcher& fetcher, const std::string& first,
                                 const std::string& second, const std::string& path) {
    const DownloadResult result = fetcher.Fetch(first, path, false);
    return result == kDownloadDone ? result : fetcher.Fetch(second, path, false);
}

// Per-file progress of every lane's first engine, on the downloading
// threads: the bar follows the largest file in flight, so it never jumps
// between files of different sizes. A piece that arrives after a cancel
// stops the engines again: an engine forgets a stop that came just before its
// download began, and the file would otherwise run to its end.
class LargestFileBar {
public:
    LargestFileBar(UpdateView& view, UpdateSession& session, int lanes)
        : m_view(view), m_session(session), m_inFlight(lanes) {
        for (int lane = 0; lane < lanes; ++lane) {
            m_sinks.push_back(std::make_unique<LaneSink>(*this, lane));
        }
    }
    ProgressSink& SinkFor(int lane) { return *m_sinks[static_cast<std::size_t>(lane)]; }
    // The lane's file ended: it no longer counts as in flight.
    void Finished(int lane) {
        std::lock_guard lock(m_mutex);
        m_inFlight[static_cast<std::size_t>(lane)] = {};
    }

private:
    struct Progress {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    class LaneSink : public ProgressSink {
    public:
        LaneSink(LargestFileBar& bar, int lane) : m_bar(bar), m_lane(lane) {}
        void OnDownloadProgress(const DownloadProgress& progress) override {
            m_bar.Report(m_lane, progress);
        }

    private:
        LargestFileBar& m_bar;
        int m_lane;
    };

    void Report(int lane, const DownloadProgress& progress) {
        if (m_session.cancelRequested) {
            m_session.StopAllEngines();
            return;
        }
        if (progress.totalSize <= 0) {
            return;
        }
        int percent = -1;
        {
            std::lock_guard lock(m_mutex);
            m_inFlight[static_cast<std::size_t>(lane)] = {
                static_cast<std::uint64_t>(progress.doneSize),
                static_cast<std::uint64_t>(progress.totalSize)};
            const Progress* largest = nullptr;
            for (const Progress& p : m_inFlight) {
                if (p.total > 0 && (largest == nullptr || p.total > largest->total)) {
                    largest = &p;
                }
            }
            if (largest != nullptr) {
                percent = static_cast<int>(largest->done * 100 / largest->total);
            }
        }
        if (percent >= 0) {
            m_view.SetFileProgress(percent);
        }
    }

    UpdateView& m_view;
    UpdateSession& m_session;
    std::mutex m_mutex;
    std::vector<Progress> m_inFlight;
    std::vector<std::unique_ptr<LaneSink>> m_sinks;
};

// Progress goes to the bar only while the run lives.
class NotifyScope {
public:
    NotifyScope(CHttpDownloader& loader, ProgressSink& sink) : m_loader(loader) {
        m_loader.SetNotify(&sink, -1, -1, -1, true);
    }
    ~NotifyScope() { m_loader.SetNotify(nullptr, -1, -1, -1, false); }
    NotifyScope(const NotifyScope&) = delete;
    NotifyScope& operator=(const NotifyScope&) = delete;

private:
    CHttpDownloader& m_loader;
};

// The engines of one download lane: the first address's and the second's.
// Lane 0 uses the session's own pair; the others are made for the run and
// known to the session while it lasts, so a cancel stops them too.
class RunLanes {
public:
    RunLanes(UpdateSession& session, int count, const RunSettings& settings) : m_session(session) {
        m_first.push_back(&session.primaryLoader);
        m_second.push_back(&session.secondaryLoader);
        for (int lane = 1; lane < count; ++lane) {
            m_owned.push_back(std::make_unique<CHttpDownloader>());
            m_first.push_back(m_owned.back().get());
            m_owned.push_back(std::make_unique<CHttpDownloader>());
            m_second.push_back(m_owned.back().get());
        }
        // The run flushes a plugin's files in one go before it records the
        // plugin's version, not each file as it lands.
        for (std::size_t i = 0; i < m_first.size(); ++i) {
            for (CHttpDownloader* engine : {m_first[i], m_second[i]}) {
                engine->SetPieceDelayMs(settings.pieceDelayMs);
                engine->SetLimits(settings.limits);
                engine->SetSyncEachFile(false);
            }
        }
        std::lock_guard lock(m_session.enginesMutex);
        for (const auto& engine : m_owned) {
            m_session.extraEngines.push_back(engine.get());
        }
    }
    ~RunLanes() {
        // The session's own pair serves other callers after the run.
        m_first.front()->SetSyncEachFile(true);
        m_second.front()->SetSyncEachFile(true);
        std::lock_guard lock(m_session.enginesMutex);
        m_session.extraEngines.clear();
    }
    RunLanes(const RunLanes&) = delete;
    RunLanes& operator=(const RunLanes&) = delete;

    int Count() const { return static_cast<int>(m_first.size()); }
    CHttpDownloader& First(int lane) { return *m_first[static_cast<std::size_t>(lane)]; }
    CHttpDownloader& Second(int lane) { return *m_second[static_cast<std::size_t>(lane)]; }

private:
    UpdateSession& m_session;
    std::vector<std::unique_ptr<CHttpDownloader>> m_owned;
    std::vector<CHttpDownloader*> m_first;
    std::vector<CHttpDownloader*> m_second;
};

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

bool SyncFiles(const UpdateContext& ctx, const std::string& folder) {
    return ctx.hooks.syncFiles ? ctx.hooks.syncFiles(folder) : platform::SyncFileSystemOf(folder);
}

void ShowSummary(UpdateContext& ctx, int succeeded, int failed) {
    UpdateSession& session = ctx.session;
    session.lastSucceeded = succeeded;
    session.lastFailed = failed;
    const bool listsMissing = session.listsMissing != 0;
    if (ctx.downloadItems.empty() && ctx.lastListResult == 0 && !listsMissing) {
        ctx.view.SetStatusText(kStatusNothingToUpdate);
        session.lastOutcome = RunOutcome::NothingToUpdate;
    } else if (succeeded > 0) {
        ctx.view.SetStatusText(std::string(kStatusUpdatedBefore) + std::to_string(succeeded) +
                               kStatusUpdatedAfter);
        session.lastOutcome =
            failed > 0 || listsMissing ? RunOutcome::PartlyFailed : RunOutcome::Updated;
    } else {
        ctx.view.SetStatusText(
            FailedStatusText(ctx.lastListResult != 0 ? ctx.lastListError : std::string()));
        session.lastOutcome = RunOutcome::Failed;
    }
}

// The notes file, its lines each followed by CR LF; false when it could not
// be read.
bool ShowNotes(UpdateContext& ctx) {
    const std::string path = ctx.state.programFolder + std::string(kNotesFile);
    ctx.fetcher.Fetch(ctx.state.startup.remoteSettings.Get(remote::kDownloadText), path, false);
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
    ctx.view.SetNotes(platform::GbkToUtf8(notes));
    return true;
}

}  // namespace

std::string FailedStatusText(const std::string& cause) {
    return cause.empty() ? std::string(kStatusFailed)
                         : std::string(kStatusFailed) + "（" + cause + "）";
}

AddressPatterns PatternsForServer(const ClientState& state, int server) {
    const RemoteSettings& slots = state.startup.remoteSettings;
    if (server == 0) {
        return {slots.Get(remote::kDownloadUrl2), slots.Get(remote::kDownloadUrl2_1)};
    }
    if (server == 1) {
        return {slots.Get(remote::kDownloadUrl3), slots.Get(remote::kDownloadUrl3_1)};
    }
    return {};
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

int PrepareDownloadItems(UpdateContext& ctx) {
    ClientState& state = ctx.state;
    UpdateSession& session = ctx.session;
    const AddressPatterns patterns = PatternsForServer(state, ctx.settings.serverLine);
    if (!session.itemsBuilt) {
        session.downloadItems.clear();
    }
    session.listsMissing = true;
    for (const VersionEntry& entry : ctx.updatePlan) {
        const auto folder = LocalFolderName(entry.folder);
        if (!folder) {
            // A folder name that would leave the program folder: treated as
            // a list that cannot be had.
            return 0;
        }
        const std::string firstBase = FillNumberPattern(patterns.first, entry.id) + entry.folder;
        const std::string secondBase = FillNumberPattern(patterns.second, entry.id) + entry.folder;
        const std::string listName = "/" + entry.folder + ".txt";
        const std::string listPath = state.programFolder + *folder + ".txt";
        FetchWithFallback(ctx.fetcher, firstBase + listName, secondBase + listName, listPath);
        const auto text = platform::ReadWholeFile(listPath);
        if (!text) {
            return 0;
        }
        std::vector<std::string> lines = TextLines(*text);
        platform::DeleteFileAt(listPath);
        if (entry.folder == kMapPluginFolder) {
            CheckMapFiles(state, ctx.fetcher, MapsFolderOf(ctx.gameFolder), lines);
        }
        const std::string displayName = DisplayNameFor(state.startup.pluginCatalogue, entry.folder);
        if (!session.itemsBuilt) {
            for (std::string& line : lines) {
                if (line.empty()) {
                    continue;  // a blank line names no file
                }
                session.downloadItems.push_back(
                    {std::move(line), entry.folder, displayName, entry.id, entry.version});
            }
        }
    }
    session.itemsBuilt = true;
    session.listsMissing = false;
    return static_cast<int>(session.downloadItems.size());
}

int UpdateWorker(UpdateContext& ctx) {
    if (CheckClientVersion(ctx) == 1) {
        ctx.session.lastOutcome = RunOutcome::SelfUpdate;
        if (RunSelfUpdate(ctx) == 0) {
            // The updater was not started (no address, no valid signature,
            // no start): say so rather than end without a word.
            ctx.session.lastOutcome = RunOutcome::Failed;
            ctx.view.SetStatusText(kStatusFailed);
        }
        return 0;
    }
    RunPluginUpdate(ctx);
    return 0;
}

void RunPluginUpdate(UpdateContext& ctx) {
    ClientState& state = ctx.state;
    UpdateSession& session = ctx.session;
    UpdateView& view = ctx.view;
    if (!platform::IsFolder(ctx.gameFolder)) {
        // Never an interface folder wherever a stale path points.
        view.SetStatusText(FailedStatusText(
            CheckUpdatePreconditions(state.programFolder, ctx.gameFolder).error()));
        session.lastOutcome = RunOutcome::Failed;
        return;
    }
    const std::string interfaceFolder = InterfaceFolderOf(ctx.gameFolder);
    if (!FolderExists(interfaceFolder)) {
        platform::CreateFolder(interfaceFolder);
    }
    ctx.Sleep(100);

    // A cancel meant for an earlier run must not stop this one.
    session.cancelRequested = false;
    view.SetUpdateMenuEnabled(false);
    view.SetUpdateButton(true, kCancelCaption);
    session.runActive = true;
    view.SetStartGameEnabled(false);

    const int laneCount = std::max(
        1, std::min(ctx.settings.parallelDownloads, static_cast<int>(ctx.downloadItems.size())));
    RunLanes lanes(session, laneCount, ctx.settings);
    LargestFileBar fileBar(view, session, laneCount);
    std::vector<std::unique_ptr<NotifyScope>> notify;
    for (int lane = 0; lane < laneCount; ++lane) {
        notify.push_back(std::make_unique<NotifyScope>(lanes.First(lane), fileBar.SinkFor(lane)));
    }

    const AddressPatterns patterns = PatternsForServer(state, ctx.settings.serverLine);
    const std::string verList = settings::VerListPath(ctx.gameFolder);
    std::atomic<int> succeeded{0};
    std::atomic<int> failed{0};
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    // Folders, archives and the version record are one file system state:
    // the lanes change it one at a time. Downloads go on side by side.
    std::mutex diskMutex;
    PluginRecords records(ctx.downloadItems);

    const auto runLane = [&](int lane) {
        for (;;) {
            if (stopped || session.cancelRequested) {
                return;
            }
            const std::size_t index = next++;
            if (index >= ctx.downloadItems.size()) {
                return;
            }
            const DownloadItem& item = ctx.downloadItems[index];
            const std::string firstBase = FillNumberPattern(patterns.first, item.id) + "/";
            const std::string secondBase = FillNumberPattern(patterns.second, item.id) + "/";
            const ItemTarget target =
                ResolveItemTarget(item.file, item.folder, firstBase, secondBase, interfaceFolder);
            {
                std::lock_guard lock(diskMutex);
                if (!FolderExists(interfaceFolder)) {
                    platform::CreateFolder(interfaceFolder);
                }
                if (const auto folder = LocalFolderName(item.folder)) {
                    const std::string pluginFolder = platform::JoinPath(interfaceFolder, *folder);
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
            view.SetStatusText(kStatusDownloading + platform::GbkToUtf8(item.displayName));

            // An item whose destination would leave interface fails untouched.
            int result = kDownloadBadUrl;
            if (target.valid) {
                result = lanes.First(lane).Download(target.firstUrl, target.destination, false);
                if (result != kDownloadDone && result != kDownloadCurrent &&
                    result != kDownloadStopped && !session.cancelRequested) {
                    result =
                        lanes.Second(lane).Download(target.secondUrl, target.destination, false);
                }
            }
            fileBar.Finished(lane);
            if (session.cancelRequested || result == kDownloadStopped) {
                // Every lane ends; the cancel already restored the buttons.
                stopped = true;
                session.StopAllEngines();
                return;
            }
            std::lock_guard lock(diskMutex);
            bool succeededNow = result == kDownloadDone || result == kDownloadCurrent;
            if (target.valid && item.file.find(".zip") != std::string::npos) {
                const UnpackResult unpacked =
                    UnpackArchiveInto(target.destination, target.unpackFolder);
                if (succeededNow && !unpacked.Complete()) {
                    // A corrupt or unreadable archive is no installed file:
                    // the item fails, and the archive goes so that the next
                    // run fetches it afresh instead of finding it "current".
                    succeededNow = false;
                    if (platform::FileExists(target.destination)) {
                        platform::DeleteFileAt(target.destination);
                    }
                }
            }
            const bool success = succeededNow;
            if (success) {
                ++succeeded;
            } else {
                ++failed;
            }
            // No version on record for files a power loss could still take.
            if (records.Ended(item, success) && SyncFiles(ctx, interfaceFolder)) {
                platform::WritePrivateProfileString(settings::kVerListSection, item.folder,
                                                    std::to_string(item.version), verList);
            }
            const int before = session.processedCount++;
            view.SetOverallProgress(OverallPercent(before, session.overallRange));
        }
    };
    std::vector<std::thread> helpers;
    for (int lane = 1; lane < laneCount; ++lane) {
        helpers.emplace_back(runLane, lane);
    }
    runLane(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (stopped || session.cancelRequested.exchange(false)) {
        session.cancelRequested = false;
        session.runActive = false;
        // A lane that started its item as the cancel came may have named it
        // after the cancel's text: the line ends on what happened.
        view.SetStatusText(kStatusStopped);
        view.SetFileProgress(0);
        session.lastOutcome = RunOutcome::Stopped;
        session.lastSucceeded = succeeded.load();
        session.lastFailed = failed.load();
        return;
    }
    notify.clear();

    view.SetFileProgress(100);
    view.SetOverallProgress(100);
    session.itemsBuilt = false;
    session.runActive = false;
    ShowSummary(ctx, succeeded.load(), failed.load());

    if (session.autoRun == 1) {
        LaunchGame(ctx);
    }
    view.SetUpdateMenuEnabled(true);
    view.SetUpdateButton(true, kUpdateCaption);
    view.SetStartGameEnabled(true);
    view.ShowNotesInsteadOfWeb();
    if (!ShowNotes(ctx)) {
        return;
    }
    UnknownPluginCheck(ctx);
}

}  // namespace kaldra
