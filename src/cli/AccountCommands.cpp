// morvikcj login | logout | backup upload | backup download: the account
// functions of the main form without windows.

#include <iostream>
#include <string>

#include "account/AccountPlace.h"
#include "account/AccountTexts.h"
#include "account/ConfigBackup.h"
#include "account/Login.h"
#include "account/PostForm.h"
#include "cli/Commands.h"
#include "config/GameFolder.h"
#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "update/NetFetcher.h"
#include "update/StartupFetch.h"
#include "update/UpdateLock.h"

namespace kaldra::cli {
namespace {

// Message boxes become lines; questions take --yes or a typed answer.
class CliPrompter : public Prompter {
public:
    // With assumeYes set, every yes/no question is answered Yes without reading input.
    CliPrompter(CliContext& ctx, bool assumeYes) : m_ctx(ctx), m_assumeYes(assumeYes) {}

    PromptAnswer Ask(const std::string& caption, const std::string& text, PromptButtons buttons,
                     PromptIcon icon) override {
        // Only OK-only messages follow the icon; errors go to err. Questions always go to out.
        std::ostream& stream = icon == PromptIcon::Error ? m_ctx.err : m_ctx.out;
        if (buttons == PromptButtons::Ok) {
            stream << caption << ": " << text << "\n";
            return PromptAnswer::Ok;
        }
        m_ctx.out << caption << ": " << text;
        if (m_assumeYes) {
            m_ctx.out << " y\n";
            return PromptAnswer::Yes;
        }
        m_ctx.out << " [y/N] " << std::flush;
        std::string answer;
        // End of input counts as No, and a newline is written so the next output starts on its own
        // line.
        if (!std::getline(m_ctx.in, answer)) {
            m_ctx.out << "\n";
            return PromptAnswer::No;
        }
        // Only "y", "Y" or "yes" accepts, so "YES" or " y" counts as No.
        return answer == "y" || answer == "Y" || answer == "yes" ? PromptAnswer::Yes
                                                                 : PromptAnswer::No;
    }

    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>&, bool&) override {
        // Unknown plugins are always kept, without asking the terminal.
        return UnknownPluginsAnswer::Keep;
    }

private:
    CliContext& m_ctx;
    bool m_assumeYes;
};

// Echo stays off only while the password is typed, whatever happens.
class EchoOff {
public:
    // m_changed records whether echo was really switched off, so the destructor restores only what
    // it changed, for example when input is a pipe.
    EchoOff() : m_changed(platform::SetStdinEcho(false)) {}
    ~EchoOff() {
        if (m_changed) {
            platform::SetStdinEcho(true);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool Changed() const { return m_changed; }

private:
    bool m_changed;
};

// A typed line in the wire encoding (GBK); nullopt at the end of input or when
// the text has no GBK form.
std::optional<std::string> AskLine(CliContext& ctx, const char* label, bool secret) {
    // Prompts go to err, which leaves out for results.
    ctx.err << label << std::flush;
    std::string line;
    bool read = false;
    if (secret) {
        EchoOff echo;
        read = static_cast<bool>(std::getline(ctx.in, line));
        // The Enter key was not echoed, so a newline is written to finish the prompt line.
        if (echo.Changed()) {
            ctx.err << "\n";
        }
    } else {
        read = static_cast<bool>(std::getline(ctx.in, line));
    }
    if (!read) {
        return std::nullopt;
    }
    // Drops a CR left by CRLF line endings.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    auto gbk = platform::TryUtf8ToGbk(line);
    // Unencodable text returns nullopt after the message; the callers then exit with 2.
    if (!gbk) {
        ctx.err << "morvikcj: the text cannot be written in GBK\n";
    }
    return gbk;
}

// The remote settings as the start-up reads them: the first mirror, else the
// second.
bool LoadRemoteSettings(CliContext& ctx, AccountPlace& place) {
    // The install settings are checked before any network use.
    if (const Status usable = install::CheckInstallSettings(ctx.programFolder); !usable) {
        ctx.err << "morvikcj: " << usable.error() << "\n";
        return false;
    }
    // Mirror 1 is tried first, then mirror 2, each with a fresh fetcher; the first download that
    // finishes fills place.remote.
    for (const int mirror : {1, 2}) {
        NetFetcher fetcher(ctx.programFolder);
        if (DownloadRemoteSettings(fetcher, ctx.programFolder, mirror) == kDownloadDone) {
            ReadRemoteSettings(ctx.programFolder, place.remote);
            return true;
        }
    }
    ctx.err << "morvikcj: no mirror of the remote settings answered\n";
    return false;
}

// Logs in with the typed account; the save step follows --remember as the
// dialog's check box.
int LoginByAsking(CliContext& ctx, const AccountPlace& place, AccountSession& session,
                  Prompter& prompter, std::string user, bool remember, bool saveSettings) {
    // An empty user is asked for. A given user is converted from UTF-8 to GBK, like typed lines,
    // so both reach SubmitLogin in the same encoding.
    if (user.empty()) {
        auto typed = AskLine(ctx, "用户名：", false);
        if (!typed) {
            return 2;
        }
        user = *typed;
    } else if (auto gbk = platform::TryUtf8ToGbk(user)) {
        user = *gbk;
    } else {
        ctx.err << "morvikcj: the user name cannot be written in GBK\n";
        return 2;
    }
    const auto password = AskLine(ctx, "密码：", true);
    if (!password) {
        return 2;
    }
    const auto result =
        SubmitLogin(place, session, prompter, {user, *password, remember}, saveSettings);
    // 2 means no input or unencodable text, 1 a failed login, and 0 logged in.
    return result.LoggedIn() ? 0 : 1;
}

// Backups need a session: the remembered account as the auto-login would use
// it, otherwise the typed one.
int EnsureLoggedIn(CliContext& ctx, const AccountPlace& place, AccountSession& session,
                   Prompter& prompter, const std::string& user) {
    const auto saved = ReadAutoLogin(ctx.programFolder);
    // The saved account is used only when no --user was given and auto-login is set; if it fails,
    // the command ends without asking for another account.
    if (user.empty() && saved.start) {
        const auto result =
            SubmitLogin(place, session, prompter, {saved.user, saved.password, true}, true);
        if (result.LoggedIn()) {
            return 0;
        }
        ctx.err << "morvikcj: the remembered account could not log in\n";
        return 1;
    }
    // remember and saveSettings are both false here, while the login command passes true for
    // saveSettings.
    return LoginByAsking(ctx, place, session, prompter, user, false, false);
}

}  // namespace

int RunLoginCommand(CliContext& ctx, Args args) {
    const std::string user = TakeOption(args, "--user").value_or("");
    const bool remember = TakeFlag(args, "--remember");
    // Options are taken out first, so any leftover argument gets the usage message.
    if (!args.empty()) {
        ctx.err << "usage: morvikcj login [--user NAME] [--remember]\n";
        return 2;
    }
    AccountPlace place;
    place.programFolder = ctx.programFolder;
    if (!LoadRemoteSettings(ctx, place)) {
        return 1;
    }
    AccountSession session;
    CliPrompter prompter(ctx, false);
    const int rc = LoginByAsking(ctx, place, session, prompter, user, remember, true);
    if (rc == 0) {
        // The session's user is stored in GBK and is converted back for the terminal.
        ctx.out << "logged in as " << platform::GbkToUtf8(session.User()) << "\n";
    }
    return rc;
}

int RunLogoutCommand(CliContext& ctx, Args args) {
    const bool yes = TakeFlag(args, "--yes");
    if (!args.empty()) {
        ctx.err << "usage: morvikcj logout [--yes]\n";
        return 2;
    }
    AccountSession session;
    // --yes answers the logout's confirmation.
    CliPrompter prompter(ctx, yes);
    return Logout(ctx.programFolder, session, prompter) ? 0 : 1;
}

int RunBackupCommand(CliContext& ctx, Args args) {
    const std::string user = TakeOption(args, "--user").value_or("");
    const std::string gameFolder = TakeOption(args, "--game-folder").value_or("");
    const bool yes = TakeFlag(args, "--yes");
    // Once the options are taken, exactly one word must remain.
    if (args.size() != 1 || (args[0] != "upload" && args[0] != "download")) {
        ctx.err << "usage: morvikcj backup upload|download [--yes] [--user NAME] "
                   "[--game-folder DIR]\n";
        return 2;
    }
    const bool upload = args[0] == "upload";
    AccountPlace place;
    place.programFolder = ctx.programFolder;
    place.gameFolder = gameFolder.empty() ? GameFolderFromSettings(ctx.programFolder) : gameFolder;
    // Drops trailing separators but keeps a one-character root; for example "/games/k//" becomes
    // "/games/k".
    while (place.gameFolder.size() > 1 && place.gameFolder.back() == platform::kPathSeparator) {
        place.gameFolder.pop_back();
    }
    CliPrompter prompter(ctx, yes);
    // A download is confirmed before any network use or login, so a No ends at once.
    if (!upload && !ConfirmBackupRestore(prompter)) {
        return 1;
    }
    if (!LoadRemoteSettings(ctx, place)) {
        return 1;
    }
    AccountSession session;
    if (const int rc = EnsureLoggedIn(ctx, place, session, prompter, user); rc != 0) {
        return rc;
    }
    ctx.out << (upload ? kUploadWaitText : kDownloadWaitText) << "\n";
    // No wait dialog here: nothing to keep on screen.
    const BackupDialogHooks hooks{
        [](std::uint32_t) {},
        {},
        [](const std::string& program, const std::string& game) {
            // The hold takes the update lock on both folders and passes on its refusal text.
            auto attempt = UpdateLock::TryAcquire(program, game);
            return FolderHold{std::move(attempt.lock), std::move(attempt.refusal)};
        }};
    const auto result = upload ? UploadBackup(place, session, prompter, hooks)
                               : DownloadBackup(place, session, prompter, hooks);
    if (!result.detail.empty()) {
        ctx.err << "morvikcj: " << result.detail << "\n";
    }
    if (!result.previousState.empty()) {
        ctx.out << "previous configuration kept in " << result.previousState << "\n";
    }
    // A busy lock gets its own exit code, apart from the 1 for other failures.
    if (result.outcome == BackupOutcome::Busy) {
        return kExitBusy;
    }
    return result.outcome == BackupOutcome::Done ? 0 : 1;
}

}  // namespace kaldra::cli
