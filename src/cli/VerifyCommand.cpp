// morvikcj verify: every file of every installed plugin against the signed
// manifest (modified, missing, extra), and with --repair an update of the
// plugins that differ, then the comparison again.

#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "config/GameFolder.h"
#include "config/InstallSettings.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "update/ClientState.h"
#include "update/NetFetcher.h"
#include "update/PluginVerify.h"
#include "update/RunSettings.h"
#include "update/StartupFetch.h"
#include "update/UpdateDriver.h"
#include "update/UpdateLock.h"

namespace kaldra::cli {
namespace {

// The repair's run: its status lines, nothing else; questions answered
// without touching anything the player did not ask for.
class RepairView : public UpdateView {
public:
    // Holds a reference to the context, so it must not outlive it; only status text reaches the
    // terminal, indented under the repair heading.
    explicit RepairView(CliContext& ctx) : m_ctx(ctx) {}
    void SetStatusText(const std::string& text) override {
        // Serialises status lines so that calls from several threads cannot interleave within one
        // line.
        std::lock_guard lock(m_mutex);
        m_ctx.out << "  " << text << "\n" << std::flush;
    }
    // Progress, state and window calls have nothing to show in a terminal and are dropped.
    void SetFileProgress(int) override {}
    void SetOverallProgress(int) override {}
    void SetUpdateState(UpdateState) override {}
    void SetStartGameEnabled(bool) override {}
    void SetNotes(const std::string&) override {}
    void ShowNotesInsteadOfWeb() override {}
    void ShowReducedMode() override {}
    void HideMainWindow() override {}

private:
    CliContext& m_ctx;
    std::mutex m_mutex;
};

class RepairPrompter : public Prompter {
public:
    PromptAnswer Ask(const std::string&, const std::string&, PromptButtons buttons,
                     PromptIcon) override {
        // An Ok-only message is acknowledged; every other question gets No, so the repair agrees
        // to nothing beyond the fetch.
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::No;
    }
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>&,
                                           bool& rememberChoice) override {
        // Unknown plugins are kept and the choice is not stored, so a later run still asks.
        rememberChoice = false;
        return UnknownPluginsAnswer::Keep;
    }
    void RunSettingsDialog() override {}
};

// The driver's busy and finish notices are ignored; the repair waits with WaitIdle instead.
class Quiet : public DriverListener {
public:
    void OnBusyChanged(bool) override {}
    void OnRunFinished(const RunReport&) override {}
};

void PrintReport(CliContext& ctx, const VerifyReport& report) {
    if (report.plugins.empty()) {
        ctx.out << "没有已安装的插件。\n";
    }
    for (const PluginDifferences& plugin : report.plugins) {
        ctx.out << platform::GbkToUtf8(plugin.folder) << "："
                << (plugin.Intact() ? "完好" : "与服务器的文件不一致") << "\n";
        // Pairs each label with a pointer into the plugin, so a single loop prints the modified,
        // missing and extra lists in that fixed order.
        const std::pair<const char*, const std::vector<std::string>*> lists[] = {
            {"已修改", &plugin.modified}, {"缺少", &plugin.missing}, {"多余", &plugin.extra}};
        for (const auto& [label, files] : lists) {
            for (const std::string& file : *files) {
                ctx.out << "  " << label << "  " << file << "\n";
            }
        }
    }
    ctx.out << std::flush;
}

// Settings to verify with, or the exit status of why there are none.
std::optional<int> RefuseWithoutSettings(CliContext& ctx) {
    if (const Status usable = install::CheckInstallSettings(ctx.programFolder); !usable) {
        ctx.err << "morvikcj: " << usable.error() << "\n";
        return 1;
    }
    // Checked only after the install settings pass; an empty key refuses with exit status 1.
    if (ReadRunSettings(ctx.programFolder).manifestPublicKey.empty()) {
        ctx.err << "morvikcj: the installation settings name no ManifestPublicKey; without the "
                   "maker's signed manifest there is nothing to compare with\n";
        return 1;
    }
    return std::nullopt;
}

// An update half way through is no state to judge, and the repair writes.
std::optional<int> RefuseUnlocked(CliContext& ctx, const UpdateLockAttempt& folderLock) {
    if (folderLock) {
        return std::nullopt;
    }
    ctx.err << "morvikcj: "
            << (folderLock.busy ? "another update is running; try again when it has ended"
                                : folderLock.refusal)
            << "\n";
    // Busy gives kExitBusy so the caller can tell a retryable wait from a real refusal, which
    // gives 1.
    return folderLock.busy ? kExitBusy : 1;
}

std::optional<int> RefuseWithoutStartup(CliContext& ctx, const StartupReport& startup) {
    if (startup.outcome == StartupOutcome::Done) {
        return std::nullopt;
    }
    ctx.err << "morvikcj: the remote settings cannot be had"
            << (startup.problem.empty() ? "" : ": " + startup.problem) << "\n";
    // kExitBusy only for a busy outcome without problem text; a busy outcome that carries a
    // problem gives 1.
    return startup.outcome == StartupOutcome::Busy && startup.problem.empty() ? kExitBusy : 1;
}

// One comparison with the server; its failure is said here.
std::optional<VerifyReport> VerifyOnce(CliContext& ctx, const std::string& gameFolder,
                                       const ClientState& state, Fetcher& fetcher) {
    auto verified =
        VerifyAgainstServer(ctx.programFolder, gameFolder, state.startup.remoteSettings, fetcher);
    if (!verified) {
        ctx.err << "morvikcj: " << verified.error() << "\n";
        return std::nullopt;
    }
    return std::move(*verified);
}

// The plugins that differ are forgotten in verlist.ini and the update
// button fetches them again. False when verlist.ini cannot be written.
bool FetchDifferingPlugins(CliContext& ctx, ClientState& state, const std::string& gameFolder,
                           const VerifyReport& report) {
    bool anyToFetch = false;
    for (const PluginDifferences& plugin : report.plugins) {
        // When no plugin needs a fetch, true returns without touching verlist.ini, and the caller
        // compares again.
        anyToFetch = anyToFetch || plugin.NeedsFetch();
    }
    if (!anyToFetch) {
        return true;
    }
    // The versions are forgotten before the update is requested, so the update button fetches
    // those plugins again.
    if (!ForgetPluginVersions(gameFolder, report)) {
        ctx.err << "morvikcj: cannot write " << gameFolder << "/interface/verlist.ini\n";
        return false;
    }
    ctx.out << "修复：重新下载不一致的插件\n" << std::flush;
    // The view, prompter and listener live on this stack frame and the driver refers to them, so
    // WaitIdle must return before they are destroyed.
    RepairView view(ctx);
    RepairPrompter prompter;
    Quiet quiet;
    UpdateDriver driver(state, view, prompter, quiet);
    driver.RequestSetGameFolder(gameFolder);
    driver.RequestUpdateButton();
    // Without this wait, the second comparison could run while files are still being fetched.
    driver.WaitIdle();
    return true;
}

// The comparison after a repair; 0 when every plugin is intact.
int ReportAfterRepair(CliContext& ctx, const VerifyReport& report) {
    ctx.out << "修复后：\n";
    PrintReport(ctx, report);
    bool extras = false;
    for (const PluginDifferences& plugin : report.plugins) {
        extras = extras || !plugin.extra.empty();
    }
    if (extras) {
        // The player's own files stay: a repair deletes nothing it did not
        // fetch.
        ctx.out << "多余的文件没有删除，请自行检查。\n";
    }
    // The exit status is 0 only when the report says every plugin is intact.
    return report.AllIntact() ? 0 : 1;
}

}  // namespace

int RunVerifyCommand(CliContext& ctx, Args args) {
    // TakeGameFolder and TakeFlag consume what they recognise, so any argument left over is a
    // usage error.
    const std::string gameFolder = TakeGameFolder(ctx, args);
    const bool repair = TakeFlag(args, "--repair");
    if (!args.empty()) {
        ctx.err << "usage: morvikcj " << kVerifyUsage << "\n";
        return kExitUsage;
    }
    if (const auto refused = RefuseWithoutSettings(ctx)) {
        return *refused;
    }
    // The lock object lives until the function returns, so it covers the comparison, the repair
    // and the second comparison.
    const auto folderLock = UpdateLock::TryAcquire(ctx.programFolder, gameFolder);
    if (const auto refused = RefuseUnlocked(ctx, folderLock)) {
        return *refused;
    }
    ClientState state;
    state.programFolder = ctx.programFolder;
    const StartupReport startup =
        FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
    if (const auto refused = RefuseWithoutStartup(ctx, startup)) {
        return *refused;
    }
    // The same fetcher serves the first and the second comparison.
    NetFetcher fetcher(ctx.programFolder);
    const auto report = VerifyOnce(ctx, gameFolder, state, fetcher);
    if (!report) {
        return 1;
    }
    PrintReport(ctx, *report);
    if (report->AllIntact()) {
        return 0;
    }
    // Differences without --repair, or a verlist.ini that cannot be written, end with exit status
    // 1.
    if (!repair || !FetchDifferingPlugins(ctx, state, gameFolder, *report)) {
        return 1;
    }
    const auto repaired = VerifyOnce(ctx, gameFolder, state, fetcher);
    // A second comparison that cannot be made also ends with 1.
    return repaired ? ReportAfterRepair(ctx, *repaired) : 1;
}

}  // namespace kaldra::cli
