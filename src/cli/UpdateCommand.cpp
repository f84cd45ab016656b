// morvikcj update: the client's whole job without windows. The start-up
// fetch, then the main form's start-up path; the run reports on the terminal
// and the unknown-plugin question is typed or answered by a flag.

#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "config/GameFolder.h"
#include "config/InstallSettings.h"
#include "platform/FileSystem.h"
#include "update/ClientState.h"
#include "update/FailedItems.h"
#include "update/GameWatch.h"
#include "update/SelfUpdate.h"
#include "update/StartupFetch.h"
#include "update/UnknownPlugins.h"
#include "update/UpdateDriver.h"
#include "update/UpdateLock.h"
#include "update/UpdateRun.h"

namespace kaldra::cli {
namespace {

constexpr int kBarWidth = 30;

// Status lines on standard output; on a terminal the progress bar redrawn in
// place on the error stream, so the output stays a clean list of outcomes;
// elsewhere (a log of a scheduled run) one line per finished file instead.
class TerminalView : public UpdateView {
public:
    explicit TerminalView(CliContext& ctx) : m_ctx(ctx) {}

    void SetStatusText(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        EndBar();
        m_ctx.out << text << "\n" << std::flush;
    }
    void SetFileProgress(int percent) override {
        std::lock_guard lock(m_mutex);
        if (m_ctx.progressBar && percent != m_file) {
            m_file = percent;
            DrawBar();
        }
    }
    void SetOverallProgress(int percent) override {
        std::lock_guard lock(m_mutex);
        if (m_ctx.progressBar && percent != m_overall) {
            m_overall = percent;
            DrawBar();
        }
    }
    void SetUpdateState(UpdateState) override {}
    void SetStartGameEnabled(bool) override {}
    void SetNotes(const std::string& text) override {
        std::lock_guard lock(m_mutex);
        EndBar();
        if (!text.empty()) {
            // Failed items come first and head their own list; the server's
            // notes then follow under their own heading.
            if (text.rfind(kFailedItemsHeading, 0) != 0) {
                m_ctx.out << kServerNotesHeading << "\n";
            }
            m_ctx.out << text;
            if (text.back() != '\n') {
                m_ctx.out << "\n";
            }
            m_ctx.out << std::flush;
        }
    }
    void ShowNotesInsteadOfWeb() override {}
    void ShowReducedMode() override {
        std::lock_guard lock(m_mutex);
        m_ctx.err << "morvikcj: the remote settings are missing; nothing can be updated\n";
    }
    void HideMainWindow() override {}
    void FileFinished(const std::string& name, bool succeeded) override {
        std::lock_guard lock(m_mutex);
        if (!m_ctx.progressBar) {
            m_ctx.out << (succeeded ? "已更新：" : "更新失败：") << name << "\n" << std::flush;
        }
    }

    void Finish() {
        std::lock_guard lock(m_mutex);
        EndBar();
    }

private:
    void DrawBar() {
        const int filled = m_overall * kBarWidth / 100;
        m_ctx.err << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(kBarWidth - filled), '.') << "] "
                  << m_overall << "%  file " << m_file << "%   " << std::flush;
        m_drawn = true;
    }
    void EndBar() {
        if (m_drawn) {
            m_ctx.err << "\n" << std::flush;
            m_drawn = false;
        }
    }

    CliContext& m_ctx;
    std::mutex m_mutex;
    int m_file = 0;
    int m_overall = 0;
    bool m_drawn = false;
};

class TerminalPrompter : public Prompter {
public:
    TerminalPrompter(CliContext& ctx, std::optional<UnknownPluginsAnswer> unknownAnswer,
                     bool assumeYes)
        : m_ctx(ctx), m_unknownAnswer(unknownAnswer), m_assumeYes(assumeYes) {}

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override {
        std::lock_guard lock(m_mutex);
        std::ostream& stream = icon == PromptIcon::Error ? m_ctx.err : m_ctx.out;
        const std::string head = caption.empty() ? text : caption + ": " + text;
        if (buttons == PromptButtons::Ok) {
            stream << head << "\n" << std::flush;
            return PromptAnswer::Ok;
        }
        const bool okCancel = buttons == PromptButtons::OkCancel;
        m_ctx.out << head;
        if (m_assumeYes) {
            m_ctx.out << " y\n" << std::flush;
            return okCancel ? PromptAnswer::Ok : PromptAnswer::Yes;
        }
        m_ctx.out << " [y/N] " << std::flush;
        std::string answer;
        const bool yes = std::getline(m_ctx.in, answer) &&
                         (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES");
        if (!m_ctx.in) {
            m_ctx.out << "\n";
        }
        if (okCancel) {
            return yes ? PromptAnswer::Ok : PromptAnswer::Cancel;
        }
        return yes ? PromptAnswer::Yes : PromptAnswer::No;
    }

    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>& folders,
                                           bool& rememberChoice) override {
        std::lock_guard lock(m_mutex);
        rememberChoice = false;
        m_ctx.out << "在您的系统里检测到一些不明的插件：\n";
        for (const std::string& folder : folders) {
            m_ctx.out << "  " << folder << "\n";
        }
        m_ctx.out << kUnknownPluginsReason << "\n";
        if (m_unknownAnswer) {
            const bool isolate = *m_unknownAnswer == UnknownPluginsAnswer::Isolate;
            m_ctx.out << (isolate ? "隔离 (--isolate)\n" : "保留 (--keep)\n") << std::flush;
            return *m_unknownAnswer;
        }
        m_ctx.out << "输入YES隔离这些插件（放入interface.obsoleted），其他输入保留它们："
                  << std::flush;
        std::string answer;
        if (!std::getline(m_ctx.in, answer)) {
            m_ctx.out << "\n";
        }
        // The same confirmation as the dialog's: exactly "YES".
        return answer == "YES" ? UnknownPluginsAnswer::Isolate : UnknownPluginsAnswer::Keep;
    }

    void RunSettingsDialog() override {
        std::lock_guard lock(m_mutex);
        m_ctx.err << "morvikcj: set the game launcher with\n"
                  << "  morvikcj ini set " << m_ctx.programFolder << "GameSet.ini Path PathType 1\n"
                  << "  morvikcj ini set " << m_ctx.programFolder
                  << "GameSet.ini Path PathText /path/to/gameupdater.exe\n";
    }

private:
    CliContext& m_ctx;
    std::mutex m_mutex;
    std::optional<UnknownPluginsAnswer> m_unknownAnswer;
    bool m_assumeYes;
};

// Keeps what the driver reports for the exit status.
class RunRecorder : public DriverListener {
public:
    void OnBusyChanged(bool) override {}
    void OnRunFinished(const RunReport& report) override {
        std::lock_guard lock(m_mutex);
        m_report = report;
    }
    RunReport Report() const {
        std::lock_guard lock(m_mutex);
        return m_report;
    }

private:
    mutable std::mutex m_mutex;
    RunReport m_report;
};

// A whole, non-negative number of KiB/s.
std::optional<std::uint32_t> ParseKiB(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::stoul(text));
}

int ExitStatus(const RunReport& report) {
    switch (report.outcome) {
        case RunOutcome::Updated:
        case RunOutcome::NothingToUpdate:
        case RunOutcome::None:  // AutoUpdate 0 and nothing forced: no run
            return 0;
        case RunOutcome::GameRunning:
            return kExitGameRunning;
        default:
            return 1;
    }
}

// What the command line asks of the run.
struct UpdateRequest {
    std::string gameFolder;
    WhilePlaying whilePlaying = WhilePlaying::Refuse;
    std::optional<UnknownPluginsAnswer> unknownAnswer;
    bool assumeYes = false;
    std::optional<std::uint32_t> maxRate;
};

// The request, or none after the usage line.
std::optional<UpdateRequest> TakeUpdateRequest(CliContext& ctx, Args& args) {
    UpdateRequest request;
    request.gameFolder = TakeGameFolder(ctx, args);
    const bool isolate = TakeFlag(args, "--isolate");
    const bool keep = TakeFlag(args, "--keep");
    request.assumeYes = TakeFlag(args, "--yes");
    const bool wait = TakeFlag(args, "--wait");
    const bool now = TakeFlag(args, "--now");
    bool badRate = false;
    if (auto rate = TakeOption(args, "--max-rate")) {
        request.maxRate = ParseKiB(*rate);
        badRate = !request.maxRate;
    }
    if (!args.empty() || (isolate && keep) || (wait && now) || badRate) {
        if (badRate) {
            ctx.err << "morvikcj: --max-rate takes a whole number of KiB/s (0: no cap)\n";
        }
        ctx.err << "usage: morvikcj " << kUpdateUsage << "\n";
        return std::nullopt;
    }
    request.whilePlaying =
        wait ? WhilePlaying::Wait : (now ? WhilePlaying::Update : WhilePlaying::Refuse);
    if (isolate) {
        request.unknownAnswer = UnknownPluginsAnswer::Isolate;
    } else if (keep) {
        request.unknownAnswer = UnknownPluginsAnswer::Keep;
    }
    return request;
}

// Refused before anything is touched; the run looks again before it changes
// the game folder, for a game started meanwhile.
std::optional<int> RefuseWhilePlaying(CliContext& ctx, const ClientState& state,
                                      const UpdateRequest& request) {
    if (request.whilePlaying != WhilePlaying::Refuse) {
        return std::nullopt;
    }
    const auto game = state.game.Running(request.gameFolder);
    if (!game) {
        return std::nullopt;
    }
    ctx.err << "morvikcj: the game is running (process " << game->pid
            << (game->path.empty() ? std::string() : ", " + game->path)
            << "); nothing was changed. Update when it has ended, or use --wait or --now\n";
    return kExitGameRunning;
}

// The exit status when the folders are not ours to change.
std::optional<int> RefuseUnlocked(CliContext& ctx, const UpdateLockAttempt& folderLock,
                                  const std::string& gameFolder) {
    if (folderLock) {
        return std::nullopt;
    }
    if (!folderLock.busy) {
        ctx.err << "morvikcj: " << folderLock.refusal << "\n";
        return 1;
    }
    ctx.err << "morvikcj: another update is running on " << ctx.programFolder << " or "
            << gameFolder << "; try again when it has ended\n";
    return kExitBusy;
}

// The exit status when the start-up fetch leaves nothing to update with.
std::optional<int> RefuseWithoutStartup(CliContext& ctx, const StartupReport& report) {
    switch (report.outcome) {
        case StartupOutcome::NoInstallSettings:
            ctx.err << "morvikcj: " << report.problem << "\n";
            return 1;
        case StartupOutcome::Busy:
            if (!report.problem.empty()) {
                ctx.err << "morvikcj: " << report.problem << "\n";
                return 1;
            }
            ctx.err << "morvikcj: another update is running on " << ctx.programFolder << "\n";
            return kExitBusy;
        case StartupOutcome::CannotUpdate:
            ctx.err << "morvikcj: no mirror answered and no earlier remote settings; "
                       "the plugins cannot be updated\n";
            return 1;
        case StartupOutcome::Done:
            break;
    }
    return std::nullopt;
}

// The main form's start-up path on the driver's thread, to its end.
RunReport RunStartupPath(CliContext& ctx, ClientState& state, const UpdateRequest& request) {
    TerminalView view(ctx);
    TerminalPrompter prompter(ctx, request.unknownAnswer, request.assumeYes);
    RunRecorder recorder;
    UpdateDriver driver(state, view, prompter, recorder);
    driver.Controller().SetWhilePlaying(request.whilePlaying);
    driver.Controller().SetRateOverride(request.maxRate);
    driver.RequestInitialise(request.gameFolder);
    driver.WaitIdle();
    view.Finish();
    return recorder.Report();
}

}  // namespace

int RunUpdateCommand(CliContext& ctx, Args args) {
    const auto request = TakeUpdateRequest(ctx, args);
    if (!request) {
        return kExitUsage;
    }
    // Broken installation settings are named before the lock files are
    // made: a refusal leaves the folders as they were.
    if (const Status usable = install::CheckInstallSettings(ctx.programFolder); !usable) {
        ctx.err << "morvikcj: " << usable.error() << "\n";
        return 1;
    }
    ClientState state;
    state.programFolder = ctx.programFolder;
    if (const auto refused = RefuseWhilePlaying(ctx, state, *request)) {
        return *refused;
    }
    // Held from the remote settings to the last worker: a second run on
    // either folder is told so instead of racing for the same files.
    const auto folderLock = UpdateLock::TryAcquire(ctx.programFolder, request->gameFolder);
    if (const auto refused = RefuseUnlocked(ctx, folderLock, request->gameFolder)) {
        return *refused;
    }
    RemoveSelfUpdateLeftovers(state.programFolder);
    // No splash to keep readable here: no pauses.
    const StartupReport report =
        FetchStartupSettings(state.programFolder, state.startup, [](std::uint32_t) {});
    if (const auto refused = RefuseWithoutStartup(ctx, report)) {
        return *refused;
    }
    const RunReport run = RunStartupPath(ctx, state, *request);
    if (run.outcome == RunOutcome::None) {
        ctx.err << "morvikcj: AutoUpdate is 0 and the server forces nothing; "
                   "no update was started\n";
    }
    return ExitStatus(run);
}

}  // namespace kaldra::cli
