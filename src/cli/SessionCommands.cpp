// morvikcj rollback, sessions, hold, unhold and restore: what a player does
// after an update that went wrong, or an isolation of an add-on they wanted.

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/Commands.h"
#include "config/GameFolder.h"
#include "config/PluginHolds.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "update/RestoreAddons.h"
#include "update/Rollback.h"
#include "update/RunSettings.h"
#include "update/UpdateLock.h"

namespace kaldra::cli {
namespace {

// The update lock for commands that change the game folder; 0 when held.
int TakeLock(CliContext& ctx, const std::string& gameFolder, UpdateLockAttempt& attempt) {
    // The attempt is written into the caller's own object rather than a local one, so whatever it
    // holds stays with the caller for the rest of the command.
    attempt = UpdateLock::TryAcquire(ctx.programFolder, gameFolder);
    if (attempt) {
        return 0;
    }
    // A busy lock gets the shared busy text and status 3; any other refusal prints its reason and
    // gives status 1.
    ctx.err << "morvikcj: " << (attempt.busy ? std::string(kUpdateBusyText) : attempt.refusal)
            << "\n";
    return attempt.busy ? kExitBusy : 1;
}

// Local time as YYYY-MM-DD hh:mm:ss; the 32-byte buffer leaves room for that 19-character text.
std::string TimeText(std::int64_t unixTime) {
    const platform::CivilTime t = platform::ToLocalCivilTime(unixTime);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// Uses binary units: under 1024 whole bytes, under 1024*1024 one decimal in KB, otherwise MB. So
// 1000 gives "1000 B" and 1536 gives "1.5 KB".
std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    }
    return text;
}

// An empty before-version means the plugin was not installed before the update, and a fixed
// placeholder text is shown in its place.
std::string VersionText(const std::string& version) {
    return version.empty() ? std::string("（未安装）") : version;
}

// Folder names are kept in GBK and converted to UTF-8 for the terminal, one indented line per
// plugin with its before and after version.
void PrintVersions(CliContext& ctx, const SessionSummary& summary) {
    for (const SessionSummary::VersionChange& change : summary.versions) {
        ctx.out << "    " << platform::GbkToUtf8(change.folder) << "  "
                << VersionText(change.before) << " -> " << change.after << "\n";
    }
}

// Prints nothing, not even the heading, for an empty list, so a report shows only the kinds of
// change that actually happened.
void PrintList(CliContext& ctx, const char* head, const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return;
    }
    ctx.out << head << "\n";
    for (const std::string& path : paths) {
        ctx.out << "    " << path << "\n";
    }
}

}  // namespace

int RunRollbackCommand(CliContext& ctx, Args args) {
    const std::string gameFolder = TakeGameFolder(ctx, args);
    const bool dryRun = TakeFlag(args, "--dry-run");
    // Options are taken out one by one; anything still left afterwards is a usage error.
    if (!args.empty()) {
        ctx.err << "usage: morvikcj " << kRollbackUsage << "\n";
        return kExitUsage;
    }
    // A dry run takes the lock too, so it also fails with status 3 while another update holds the
    // folders.
    UpdateLockAttempt lock;
    if (const int refused = TakeLock(ctx, gameFolder, lock); refused != 0) {
        return refused;
    }
    const auto report = RollBackLastSession(ctx.programFolder, gameFolder, dryRun);
    // The report holds either the result or an error text, which is printed as the reason with
    // status 1.
    if (!report) {
        ctx.err << "morvikcj: " << report.error() << "\n";
        return 1;
    }
    ctx.out << (dryRun ? "将撤销 " : "已撤销 ") << TimeText(report->summary.started)
            << " 的更新：\n";
    PrintVersions(ctx, report->summary);
    PrintList(ctx, dryRun ? "  将放回更新前的文件：" : "  放回了更新前的文件：", report->putBack);
    PrintList(ctx, dryRun ? "  将删除更新新加的文件：" : "  删除了更新新加的文件：",
              report->removed);
    PrintList(ctx, dryRun ? "  将移回隔离的插件：" : "  移回了隔离的插件：", report->movedBack);
    if (!report->missing.empty()) {
        PrintList(ctx, "  这些无法放回：", report->missing);
    }
    // The note about held plugins is printed only after a real rollback that changed plugin
    // versions.
    if (!dryRun && !report->summary.versions.empty()) {
        ctx.out
            << "这些插件暂不更新，直到服务器发布更新的版本（morvikcj unhold 插件 可以取消）。\n";
    }
    // Status 1 when the report is not complete, for example when some files could not be put back
    // even though others were.
    return report->Complete() ? 0 : 1;
}

int RunSessionsCommand(CliContext& ctx, Args args) {
    const std::string gameFolder = TakeGameFolder(ctx, args);
    if (!args.empty()) {
        ctx.err << "usage: morvikcj " << kSessionsUsage << "\n";
        return kExitUsage;
    }
    // Only reads the kept sessions, so no lock is taken.
    const std::vector<KeptSession> sessions = ListKeptSessions(gameFolder);
    std::uint64_t total = 0;
    for (const KeptSession& session : sessions) {
        // An unreadable session's size still counts toward the total, because its folder still
        // takes space.
        total += session.bytes;
        ctx.out << platform::LeafNameOf(session.folder) << "  ";
        if (!session.readable) {
            ctx.out << "（更新记录已损坏）  " << SizeText(session.bytes) << "\n";
            continue;
        }
        const SessionSummary& summary = session.summary;
        // A rollback left unfinished is shown in preference to an ended session; a session that
        // has neither ended nor is rolling back is shown as still running or interrupted.
        ctx.out << TimeText(summary.started) << "  "
                << (summary.rollingBack ? "撤销未完成"
                    : summary.ended     ? "完成"
                                        : "进行中或被中断")
                << "  新加 " << summary.added << "，替换 " << summary.replaced << "，隔离 "
                << summary.moved << "  " << SizeText(session.bytes) << "\n";
        PrintVersions(ctx, summary);
    }
    // The limit printed is the keepSessions value from the run settings.
    ctx.out << "保留 " << sessions.size() << " 次更新（最多 "
            << ReadRunSettings(ctx.programFolder).keepSessions << " 次，GameSet.ini [Update] "
            << "KeepSessions），占用 " << SizeText(total) << "\n";
    return 0;
}

int RunHoldCommand(CliContext& ctx, Args args) {
    // A single argument starting with '-' is refused, so a mistyped option is never stored as a
    // plugin name.
    if (args.size() > 1 || (!args.empty() && args[0].rfind('-', 0) == 0)) {
        ctx.err << "usage: morvikcj " << kHoldUsage << "\n";
        return kExitUsage;
    }
    if (args.empty()) {
        // With no plugin named, the holds are listed instead. A hold with an undone version came
        // from a rollback and waits for a newer server version; one without was set by the player.
        for (const settings::PluginHold& hold : settings::ReadPluginHolds(ctx.programFolder)) {
            ctx.out << platform::GbkToUtf8(hold.folder) << "  "
                    << (hold.undoneVersion ? "撤销过版本 " + std::to_string(*hold.undoneVersion) +
                                                 "，等服务器发布更新的版本"
                                           : std::string("您自己暂停了更新"))
                    << "\n";
        }
        return 0;
    }
    // The UTF-8 name from the command line is converted to GBK before it is stored, matching the
    // GBK-to-UTF-8 conversion when holds are listed.
    if (!settings::HoldByPlayer(ctx.programFolder, platform::Utf8ToGbk(args[0]))) {
        ctx.err << "morvikcj: 无法写 " << ctx.programFolder << "GameSet.ini\n";
        return 1;
    }
    ctx.out << args[0] << " 暂不更新（强制更新的插件除外）。\n";
    return 0;
}

int RunUnholdCommand(CliContext& ctx, Args args) {
    // Takes exactly one plugin name, which must not start with '-'.
    if (args.size() != 1 || args[0].rfind('-', 0) == 0) {
        ctx.err << "usage: morvikcj " << kUnholdUsage << "\n";
        return kExitUsage;
    }
    if (!settings::LiftHold(ctx.programFolder, platform::Utf8ToGbk(args[0]))) {
        ctx.err << "morvikcj: 无法写 " << ctx.programFolder << "GameSet.ini\n";
        return 1;
    }
    ctx.out << args[0] << " 恢复正常更新。\n";
    return 0;
}

int RunRestoreCommand(CliContext& ctx, Args args) {
    const std::string gameFolder = TakeGameFolder(ctx, args);
    const bool list = TakeFlag(args, "--list");
    const auto forget = TakeOption(args, "--forget");
    // Only the first remaining argument is checked for a leftover option; the later folder names
    // are passed on as they are.
    const bool flagLeft = !args.empty() && args[0].rfind('-', 0) == 0;
    // The forms cannot be mixed: --list takes nothing else, and --forget FOLDER takes no folder
    // list.
    if (flagLeft || (list && (forget || !args.empty())) || (forget && !args.empty())) {
        ctx.err << "usage: morvikcj " << kRestoreUsage << "\n";
        return kExitUsage;
    }
    if (list) {
        // Listing and forgetting run without the update lock; only moving add-ons back takes it.
        for (const IsolatedAddon& addon : ListIsolatedAddons(gameFolder)) {
            ctx.out << addon.name << "  " << addon.files << " 个文件  隔离于 "
                    << TimeText(addon.movedAt) << "\n";
        }
        return 0;
    }
    if (forget) {
        // Forgetting changes only the settings file; no files in the game folder are moved.
        if (!settings::ForgetKeptAddon(ctx.programFolder, platform::Utf8ToGbk(*forget))) {
            ctx.err << "morvikcj: 无法写 " << ctx.programFolder << "GameSet.ini\n";
            return 1;
        }
        ctx.out << *forget
                << " 不再算作您自己的插件；服务器的插件列表里没有它时，它又算作不明插件。\n";
        return 0;
    }
    UpdateLockAttempt lock;
    if (const int refused = TakeLock(ctx, gameFolder, lock); refused != 0) {
        return refused;
    }
    // The remaining args are the folder names; the result holds either the names actually restored
    // or an error text.
    const auto restored = RestoreIsolatedAddons(ctx.programFolder, gameFolder, args);
    if (!restored) {
        ctx.err << "morvikcj: " << restored.error() << "\n";
        return 1;
    }
    for (const std::string& name : *restored) {
        ctx.out << "已恢复 " << name << "（以后不再隔离它）\n";
    }
    return 0;
}

}  // namespace kaldra::cli
