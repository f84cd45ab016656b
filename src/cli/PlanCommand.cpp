#include <algorithm>
#include <ostream>

#include "cli/Commands.h"
#include "config/GameFolder.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "update/ClientState.h"
#include "update/NetFetcher.h"
#include "update/StartupFetch.h"
#include "update/VersionLists.h"

namespace kaldra::cli {
namespace {

bool IsForced(const ClientState& state, const VersionEntry& entry) {
    return std::any_of(state.lists.forcedEntries.begin(), state.lists.forcedEntries.end(),
                       [&](const VersionEntry& f) {
                           return f.id == entry.id && f.folder == entry.folder &&
                                  f.version == entry.version;
                       });
}

}  // namespace

int RunPlanCommand(CliContext& ctx, Args args) {
    std::string gameFolder;
    if (!TakeOption(args, "--game-folder", gameFolder)) {
        gameFolder = GameFolderFromSettings(ctx.programFolder);
    }
    if (!args.empty()) {
        ctx.err << "usage: morvikcj plan [--game-folder DIR]\n";
        return 2;
    }
    ClientState state;
    state.programFolder = ctx.programFolder;
    state.gameFolder = gameFolder;
    // No splash to keep readable here: no pauses.
    const StartupReport report = FetchStartupSettings(state, [](std::uint32_t) {});
    if (report.outcome == StartupOutcome::NoInstallSettings) {
        ctx.err << "morvikcj: " << report.problem << "\n";
        return 1;
    }
    if (report.outcome == StartupOutcome::Busy) {
        ctx.err << "morvikcj: another update is running on " << ctx.programFolder << "\n";
        return kExitBusy;
    }
    if (report.outcome == StartupOutcome::CannotUpdate ||
        state.startup.remoteSettingsState != RemoteSettingsState::Read) {
        ctx.err << "morvikcj: no mirror answered; the remote settings are missing\n";
        return 1;
    }
    NetFetcher fetcher(ctx.programFolder);
    FetchServerVersions(state, fetcher);
    SelectEntries(state);
    BuildUpdatePlan(state, gameFolder);
    for (const VersionEntry& entry : state.lists.updatePlan) {
        ctx.out << entry.id << '\t' << platform::GbkToUtf8(entry.folder) << '\t' << entry.version
                << (IsForced(state, entry) ? "+" : "") << '\n';
    }
    ctx.out << "plan: " << state.lists.updatePlan.size() << " entries\n";
    // A first installation goes on even without lists; here an empty plan
    // from a failed list is a failure either way.
    if (state.lists.updatePlan.empty() && state.lists.lastListResult != 0) {
        ctx.err << "morvikcj: the version list could not be fetched (download result "
                << state.lists.lastListResult << ")\n";
        return 1;
    }
    return 0;
}

}  // namespace kaldra::cli
