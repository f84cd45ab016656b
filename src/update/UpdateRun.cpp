#include "update/UpdateRun.h"

#include <optional>

#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "net/DownloadSettings.h"
#include "net/FetchFile.h"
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

int FetchWithFallback(const std::string& programFolder, const std::string& first,
                      const std::string& second, const std::string& path) {
    const int result = FetchFile(programFolder, first, path, false);
    return result == kDownloadDone ? result : FetchFile(programFolder, second, path, false);
}

// Per-file progress from the primary engine, on the downloading thread.
class FileBar : public ProgressSink {
public:
    explicit FileBar(UpdateView& view) : m_view(view) {}
    void OnDownloadProgress(const DownloadProgress& progress) override {
        if (progress.totalSize > 0) {
            m_view.SetFileProgress(static_cast<int>(progress.doneSize * 100 / progress.totalSize));
        }
    }

private:
    UpdateView& m_view;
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

void ShowSummary(UpdateContext& ctx, int succeeded, int failed) {
    UpdateSession& session = ctx.session;
    session.lastSucceeded = succeeded;
    session.lastFailed = failed;
    const bool listsMissing = session.listsMissing != 0;
    if (session.downloadItems.empty() && ctx.lastListResult == 0 && !listsMissing) {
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
    FetchFile(ctx.state.programFolder, ctx.state.remoteSettings.Get(remote::kDownloadText), path,
              false);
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
    const RemoteSettings& slots = state.remoteSettings;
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
    for (const VersionEntry& entry : state.updatePlan) {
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
        FetchWithFallback(state.programFolder, firstBase + listName, secondBase + listName,
                          listPath);
        const auto text = platform::ReadWholeFile(listPath);
        if (!text) {
            return 0;
        }
        std::vector<std::string> lines = TextLines(*text);
        platform::DeleteFileAt(listPath);
        if (entry.folder == kMapPluginFolder) {
            CheckMapFiles(state, MapsFolderOf(state.gameFolder), lines);
        }
        const std::string displayName = DisplayNameFor(state.pluginCatalogue, entry.folder);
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
        ctx.view.SetStatusText(
            FailedStatusText(UpdatePreconditionProblem(state.programFolder, ctx.gameFolder)));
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
    session.primaryLoader.SetPieceDelayMs(ctx.settings.pieceDelayMs);
    session.secondaryLoader.SetPieceDelayMs(ctx.settings.pieceDelayMs);
    view.SetUpdateMenuEnabled(false);
    view.SetUpdateButton(true, kCancelCaption);
    session.runActive = true;
    view.SetStartGameEnabled(false);
    FileBar fileBar(view);
    std::optional<NotifyScope> notify(std::in_place, session.primaryLoader, fileBar);

    const AddressPatterns patterns = PatternsForServer(state, ctx.settings.serverLine);
    const std::string verList = settings::VerListPath(ctx.gameFolder);
    int succeeded = 0;
    int failed = 0;
    for (const DownloadItem& item : session.downloadItems) {
        const std::string firstBase = FillNumberPattern(patterns.first, item.id) + "/";
        const std::string secondBase = FillNumberPattern(patterns.second, item.id) + "/";
        if (!FolderExists(interfaceFolder)) {
            platform::CreateFolder(interfaceFolder);
        }
        if (const auto folder = LocalFolderName(item.folder)) {
            const std::string pluginFolder = platform::JoinPath(interfaceFolder, *folder);
            if (!FolderExists(pluginFolder)) {
                platform::CreateFolder(pluginFolder);
            }
        }
        const ItemTarget target =
            ResolveItemTarget(item.file, item.folder, firstBase, secondBase, interfaceFolder);
        for (const std::string& folder : target.foldersToCreate) {
            if (!FolderExists(folder)) {
                platform::CreateFolder(folder);
            }
        }
        view.SetStatusText(kStatusDownloading + platform::GbkToUtf8(item.displayName));

        // An item whose destination would leave interface fails untouched.
        int result = kDownloadBadUrl;
        if (target.valid) {
            result = session.primaryLoader.Download(target.firstUrl, target.destination, false);
            if (result != kDownloadDone && result != kDownloadCurrent &&
                result != kDownloadStopped) {
                result =
                    session.secondaryLoader.Download(target.secondUrl, target.destination, false);
            }
        }
        if (session.cancelRequested.exchange(false) || result == kDownloadStopped) {
            // The cancel already restored the buttons and set the status.
            session.runActive = false;
            view.SetFileProgress(0);
            session.lastOutcome = RunOutcome::Stopped;
            session.lastSucceeded = succeeded;
            session.lastFailed = failed;
            return;
        }
        bool succeededNow = result == kDownloadDone || result == kDownloadCurrent;
        if (target.valid && item.file.find(".zip") != std::string::npos) {
            const UnpackResult unpacked =
                UnpackArchiveInto(target.destination, target.unpackFolder);
            if (succeededNow && !unpacked.Complete()) {
                // A corrupt or unreadable archive is no installed file: the
                // item fails, and the archive goes so that the next run
                // fetches it afresh instead of finding it "current".
                succeededNow = false;
                if (platform::FileExists(target.destination)) {
                    platform::DeleteFileAt(target.destination);
                }
            }
        }
        if (succeededNow) {
            ++succeeded;
            platform::WritePrivateProfileString(settings::kVerListSection, item.folder,
                                                std::to_string(item.version), verList);
        } else {
            ++failed;
        }
        view.SetOverallProgress(OverallPercent(session.processedCount, session.overallRange));
        ++session.processedCount;
    }
    notify.reset();

    view.SetFileProgress(100);
    view.SetOverallProgress(100);
    session.itemsBuilt = false;
    session.runActive = false;
    ShowSummary(ctx, succeeded, failed);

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
