/*
 * Signs a user in at the account server, keeps or clears the remembered account in the program
 * folder's GameSet.ini, and logs out. The password travels only as its MD5 digest, and
 * AccountSignature runs a fixed prefix, the fields, the tail and the data through one MD5 pass.
 * SubmitLogin checks the form, posts BuildLoginBody's text through PostForm with the session's
 * closing flag as the stop, and reads the reply's leading integer as a LoginReply. Only an Ok
 * reply sets the session and, on request, writes the settings through SaveLoginSettings.
 * ReadAutoLogin deciphers the stored password with the same install key that SaveLoginSettings
 * enciphers it with.
 */
#include "account/Login.h"

#include "account/AccountTexts.h"
#include "account/PostForm.h"
#include "config/ClientBuild.h"
#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/InternetClient.h"
#include "platform/LeadingInteger.h"
#include "support/Md5.h"
#include "support/SavedPassword.h"

namespace kaldra {
namespace {

// The game id at the head of every signing text.
constexpr std::string_view kGameId = "kaldra";

// Every message from this file uses the client title as caption, an Ok button and the warning
// icon; the answer is not looked at.
void Warn(Prompter& prompter, const char* text) {
    prompter.Ask(kClientTitle, text, PromptButtons::Ok, PromptIcon::Warning);
}

}  // namespace

std::string PasswordDigest(std::string_view password) {
    return Md5Hex(password);
}

// The pieces go into one MD5 in a fixed order with no separators, so moving or adding a piece
// changes every signature. The data view is digested in place, so the backup's long hex text is
// never concatenated into a copy.
std::string AccountSignature(std::string_view user, std::string_view passwordDigest,
                             std::string_view tail, std::string_view data) {
    Md5 md5;
    md5.Update(kGameId);
    md5.Update("u=");
    md5.Update(user);
    md5.Update("p=");
    md5.Update(passwordDigest);
    md5.Update("vexil");
    md5.Update(tail);
    md5.Update(data);
    return md5.FinalHex();
}

// Example: user "bob" gives "u=bob&p=" plus the 32 hex digits of the password digest, then "&s="
// plus the 32 hex digits of a signature that has an empty tail and no data.
std::string BuildLoginBody(std::string_view user, std::string_view password) {
    const std::string digest = PasswordDigest(password);
    return "u=" + std::string(user) + "&p=" + digest + "&s=" + AccountSignature(user, digest, "");
}

LoginResult SubmitLogin(const AccountPlace& place, AccountSession& session, Prompter& prompter,
                        const LoginForm& form, bool saveSettings,
                        const std::function<void()>& onLoggedIn) {
    LoginResult result;
    // Emptiness is checked before sendability, so an empty name gets the empty-fields warning.
    // requestSent stays false and code stays None.
    if (form.user.empty() || form.password.empty()) {
        Warn(prompter, kEmptyFieldsText);
        return result;
    }
    if (!IsSendableUserName(form.user)) {
        Warn(prompter, kUserNameNotSendableText);
        result.userNameRefused = true;
        return result;
    }
    const std::string body = BuildLoginBody(form.user, form.password);
    // This is set before the post, so it is true even when the post then fails and code stays
    // None.
    result.requestSent = true;
    if (const auto reply = PostForm(place.remote, body, place.remote.Get(remote::kUserLoginPath),
                                    kAccountPostTimeoutMs, &session.Closing())) {
        // Any integer the reply starts with is cast as it stands. Numbers without an enumerator
        // fall to the default case and show nothing.
        result.code = static_cast<LoginReply>(
            platform::ParseLeadingInteger(*reply, platform::kReplyCodeRules));
    }
    switch (result.code) {
        case LoginReply::WrongPassword:
            Warn(prompter, kWrongPasswordText);
            break;
        case LoginReply::Ok:
            // The session is set whether or not saveSettings is set, and SaveLoginSettings' false
            // return does not undo the login.
            if (onLoggedIn) {
                onLoggedIn();
            }
            session.LogIn(form.user, form.password);
            if (saveSettings) {
                SaveLoginSettings(place.programFolder, form.user, form.password,
                                  form.rememberChecked);
            }
            break;
        case LoginReply::Busy:
            Warn(prompter, kServerBusyText);
            break;
        default:
            // Other codes and a failed post show nothing.
            break;
    }
    return result;
}

bool SaveLoginSettings(const std::string& programFolder, std::string_view user,
                       std::string_view password, bool rememberChecked) {
    // Returning before the file is opened leaves any earlier remembered account as it was when a
    // guest logs in.
    if (user.empty() || user == kGuestUser) {
        return true;
    }
    const std::string file = settings::GameSetPath(programFolder);
    // && stops at the first failed write, leaving the later values as they were, and the result is
    // then false.
    if (!rememberChecked) {
        return settings::WriteInt(file, settings::kAutoLogin, 0) &&
               settings::WriteText(file, settings::kLastUserName, "") &&
               settings::WriteText(file, settings::kLastUserPwd, "");
    }
    const std::string key = install::ReadInstallSetting(programFolder, install::kSavedPasswordKey);
    const std::string stored = EncodeSavedPassword(password, key);
    // The saved password's key is no secret (InstallSet.ini is readable by
    // all): only the file's permissions keep it from other users.
    if (stored.empty() || !platform::MakeOwnerOnly(file)) {
        // Nothing safe to store: remember nothing rather than half an account.
        settings::WriteInt(file, settings::kAutoLogin, 0);
        settings::WriteText(file, settings::kLastUserName, "");
        settings::WriteText(file, settings::kLastUserPwd, "");
        return false;
    }
    return settings::WriteInt(file, settings::kAutoLogin, 1) &&
           settings::WriteText(file, settings::kLastUserName, user) &&
           settings::WriteText(file, settings::kLastUserPwd, stored);
}

AutoLoginStart ReadAutoLogin(const std::string& programFolder) {
    AutoLoginStart start;
    const std::string file = settings::GameSetPath(programFolder);
    // Only this flag decides. When it is 0, user and password stay empty and start stays false.
    start.autoLogin = settings::ReadInt(file, settings::kLoginAutoLogin) != 0;
    if (!start.autoLogin) {
        return start;
    }
    start.user = settings::ReadText(file, settings::kLoginLastUserName);
    const std::string stored = settings::ReadText(file, settings::kLoginLastUserPwd);
    // The restriction is applied on every read that finds a stored value; its result is not
    // checked.
    if (!stored.empty()) {
        // Saved by an earlier version, readable by others: closed now.
        platform::MakeOwnerOnly(file);
    }
    const std::string key = install::ReadInstallSetting(programFolder, install::kSavedPasswordKey);
    start.password = DecodeSavedPassword(stored, key);
    // An empty decoded password keeps start false, so the dialog opens without logging in by
    // itself.
    start.start = !start.user.empty() && !start.password.empty();
    return start;
}

std::string RegisterPageUrl(const RemoteSettings& settings) {
    const std::string& url = settings.Get(remote::kUserRegisterUrl);
    // Any other value gives "", so the caller has no address to open.
    return platform::IsHttpUrl(url) ? url : std::string();
}

bool Logout(const std::string& programFolder, AccountSession& session, Prompter& prompter) {
    // Any answer other than Yes, including a closed box, returns false with the session and the
    // file untouched.
    if (prompter.Ask(kLogoutCaption, kLogoutQuestion, PromptButtons::YesNo, PromptIcon::Warning) !=
        PromptAnswer::Yes) {
        return false;
    }
    // The session is cleared first. The file is cleared only when the flag reads exactly 1, and
    // the write results are not checked, so the result is true even if they fail.
    session.LogOut();
    const std::string file = settings::GameSetPath(programFolder);
    if (settings::ReadInt(file, settings::kLoginAutoLogin) == 1) {
        settings::WriteText(file, settings::kLastUserName, "");
        settings::WriteText(file, settings::kLastUserPwd, "");
        settings::WriteInt(file, settings::kAutoLogin, 0);
    }
    return true;
}

}  // namespace kaldra
