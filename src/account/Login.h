#pragma once
// Login with an account of the maker's site, the remembered account in
// GameSet.ini, and logout. Window-free: the login dialog and the command line
// both drive these. Texts passed in and stored are wire bytes (GBK); front
// ends convert what the user typed.

#include <functional>
#include <string>
#include <string_view>

#include "account/AccountPlace.h"
#include "config/AccountSession.h"
#include "frontend/Prompter.h"

namespace kaldra {

// Reply codes of the login form, with the account server's numbers. The
// reply may carry any other number too; those are failures without a name.
enum class LoginReply : int {
    None = 0,  // nothing sent, the post failed, or the reply had no number
    WrongPassword = 100,
    Ok = 101,
    Busy = 301,
};

// The user name that logs in but is never remembered.
inline constexpr std::string_view kGuestUser = "guest";

// What the user entered, and the dialog's "save my account" check box.
struct LoginForm {
    std::string user;
    std::string password;
    bool rememberChecked = false;
};

struct LoginResult {
    bool requestSent = false;
    // The name holds a byte that cannot travel raw; nothing was sent.
    bool userNameRefused = false;
    // The reply read as an integer; None when nothing was sent or the post
    // failed.
    LoginReply code = LoginReply::None;
    bool LoggedIn() const { return code == LoginReply::Ok; }
};

// Lower-case MD5 of the password: what the server sees instead of it.
std::string PasswordDigest(std::string_view password);
// MD5 of "kaldra" "u=" user "p=" digest "vexil" + tail + data (data: the
// backup's hex text, digested in place rather than copied).
std::string AccountSignature(std::string_view user, std::string_view passwordDigest,
                             std::string_view tail, std::string_view data = {});
// "u=" user "&p=" digest "&s=" signature: the user name travels as typed (GBK
// bytes included), the same bytes the signature covers. Callers refuse a name
// that IsSendableUserName rejects before building a body.
std::string BuildLoginBody(std::string_view user, std::string_view password);

// One login attempt at the account server of place.remote. Shows its own
// messages (caption: the client title). On success: onLoggedIn runs first
// (the main form switches its buttons), then the session credentials are set,
// then, when saveSettings is set, the remembered account is written to the
// program folder's GameSet.ini from the form's check box.
LoginResult SubmitLogin(const AccountPlace& place, AccountSession& session, Prompter& prompter,
                        const LoginForm& form, bool saveSettings,
                        const std::function<void()>& onLoggedIn = {});

// Writes AutoLogin, LastUserName and LastUserPwd after a successful login;
// "" and "guest" save nothing. False when a write failed, or when the
// password could not be enciphered (no key installed): it is then not
// stored, never in the clear.
bool SaveLoginSettings(const std::string& programFolder, std::string_view user,
                       std::string_view password, bool rememberChecked);

// The login dialog's opening: with AutoLogin set, the check box is ticked and
// the remembered account is read; start is set when both values are there.
struct AutoLoginStart {
    bool autoLogin = false;
    bool start = false;
    std::string user;
    std::string password;
};
AutoLoginStart ReadAutoLogin(const std::string& programFolder);

// The registration page for the "创建账号..." button; "" unless it is an
// http or https address (nothing else goes to the browser).
std::string RegisterPageUrl(const RemoteSettings& settings);

// The logout command: asks first; true when the user was logged out. Clears
// the session credentials and, when AutoLogin is 1, the remembered account in
// the program folder's GameSet.ini.
bool Logout(const std::string& programFolder, AccountSession& session, Prompter& prompter);

}  // namespace kaldra
