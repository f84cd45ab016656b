/*
 * Works out, without downloading any plugin, which entries an update would fetch, and prints them
 * one per line with a count. It runs the start-up settings fetch that update also runs, then
 * fetches the server's version lists, selects entries against the plugin catalogue and builds the
 * plan with the player's holds. These steps must run in this order because each one fills fields
 * of the shared MainFormLists that the next one reads. No folder lock is taken.
 */
#include <algorithm>
#include <ostream>

#include "cli/Commands.h"
#include "config/GameFolder.h"
#include "config/LocalSettings.h"
#include "config/PluginHolds.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "update/MainFormLists.h"
#include "update/NetFetcher.h"
#include "update/RunSettings.h"
#include "update/StartupFetch.h"
#include "update/VersionLists.h"

namespace kaldra::cli {
namespace {

// An entry counts as forced only when its id, folder and version all match a forced entry. A
// forced entry gets a trailing '+' after its version in the printed line.
bool IsForced(const MainFormLists& lists, const VersionEntry& entry) {
    return std::any_of(
        lists.forcedEntries.begin(), lists.forcedEntries.end(), [&](const VersionEntry& f) {
            return f.id == entry.id && f.folder == entry.folder && f.version == entry.version;
        });
}

}  // namespace

int RunPlanCommand(CliContext& ctx, Args args) {
    const auto given = TakeOption(args, "--game-folder");
    const std::string gameFolder = given ? *given : GameFolderFromSettings(ctx.programFolder);
    if (!args.empty()) {
        ctx.err << "usage: morvikcj plan [--game-folder DIR]\n";
        return 2;
    }
    StartupState startup;
    // No splash to keep readable here: no pauses.
    const StartupReport report =
        FetchStartupSettings(ctx.programFolder, startup, [](std::uint32_t) {});
    if (report.outcome == StartupOutcome::NoInstallSettings) {
        ctx.err << "morvikcj: " << report.problem << "\n";
        return 1;
    }
    // A busy report that carries a problem text is a failure with status 1; only a busy report
    // without one means another run holds the folder (status 3).
    if (report.outcome == StartupOutcome::Busy && !report.problem.empty()) {
        ctx.err << "morvikcj: " << report.problem << "\n";
        return 1;
    }
    if (report.outcome == StartupOutcome::Busy) {
        ctx.err << "morvikcj: another update is running on " << ctx.programFolder << "\n";
        return kExitBusy;
    }
    // The plan needs the remote settings in the Read state, so any other state fails, even when
    // the start-up outcome was otherwise usable.
    if (report.outcome == StartupOutcome::CannotUpdate ||
        startup.remoteSettingsState != RemoteSettingsState::Read) {
        ctx.err << "morvikcj: no mirror answered; the remote settings are missing\n";
        return 1;
    }
    NetFetcher fetcher(ctx.programFolder);
    MainFormLists lists;
    FetchServerVersions(ctx.programFolder, startup.remoteSettings,
                        ReadRunSettings(ctx.programFolder).pluginListKey, fetcher, lists);
    SelectEntries(ctx.programFolder, startup.pluginCatalogue, lists);
    BuildUpdatePlan(lists, gameFolder, settings::ReadPluginHolds(ctx.programFolder));
    for (const VersionEntry& entry : lists.updatePlan) {
        ctx.out << entry.id << '\t' << platform::GbkToUtf8(entry.folder) << '\t' << entry.version
                << (IsForced(lists, entry) ? "+" : "") << '\n';
    }
    // The count is printed even when it is 0, before the failure check below.
    ctx.out << "plan: " << lists.updatePlan.size() << " entries\n";
    // A first installation goes on even without lists; here an empty plan
    // from a failed list is a failure either way.
    if (lists.updatePlan.empty() && lists.lastListResult.Failed()) {
        ctx.err << "morvikcj: the version list could not be fetched (download result "
                << lists.lastListResult.Number() << ")\n";
        return 1;
    }
    return 0;
}

}  // namespace kaldra::cli
