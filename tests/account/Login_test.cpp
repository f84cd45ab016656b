/*
 * Tests login and the remembered account. SubmitLogin posts to the fixture's scripted server,
 * updates the session and, when asked to save, writes the account to GameSet.ini. ReadAutoLogin
 * reads that account back, Logout asks first and may clear it, and RegisterPageUrl filters the
 * register page setting. Cases that need a session which never logged in build a fresh
 * AccountClient, because a success would otherwise leave the shared session logged in. GameSet.ini
 * is read and written through the settings functions, so the tests check the same keys the code
 * uses.
 */
#include "account/Login.h"

#include <gtest/gtest.h>

#include "AccountFixture.h"
#include "account/AccountTexts.h"
#include "account/PostForm.h"
#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "support/Md5.h"
#include "support/SavedPassword.h"

namespace kaldra::test {
namespace {

class LoginTest : public AccountFixture {
protected:
    std::string GameSetPath() const { return settings::GameSetPath(state.place.programFolder); }
    std::string Read(const settings::TextRead& read) const {
        return settings::ReadText(GameSetPath(), read);
    }
    int AutoLogin() const { return settings::ReadInt(GameSetPath(), settings::kLoginAutoLogin); }

    // A remembered account as an earlier login left it.
    void Remember(const std::string& user, const std::string& password) {
        // Writes the keys a ticked login would leave: AutoLogin set, the name, and the password
        // encoded with the fixture's install key.
        settings::WriteInt(GameSetPath(), settings::kAutoLogin, 1);
        settings::WriteText(GameSetPath(), settings::kLastUserName, user);
        settings::WriteText(GameSetPath(), settings::kLastUserPwd,
                            EncodeSavedPassword(password, kTestPasswordKey));
    }
};

// Only a reply that begins with 101 logs in, and text after the number is allowed. 100 and 301
// each show a warning. Other codes and a failed post log nobody in and show nothing.
TEST_F(LoginTest, ReplyCodesGiveTheirMessagesAndOnlyOneHundredAndOneLogsIn) {
    const struct {
        const char* name;
        std::string reply;  // "" drops the connection
        const char* message;
        bool loggedIn;
    } cases[] = {
        {"success", "101", nullptr, true},
        {"success with text after the number", "101 welcome\r\nmore", nullptr, true},
        {"wrong password", "100", kWrongPasswordText, false},
        {"busy", "301", kServerBusyText, false},
        {"unknown code", "500", nullptr, false},
        {"not a number", "<html>", nullptr, false},
        {"failed post", "", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client per case, carrying only the program folder and server settings, so an
        // earlier success cannot leave this session logged in.
        AccountClient fresh;
        fresh.place.programFolder = state.place.programFolder;
        fresh.place.remote = state.place.remote;
        RecordingPrompter prompts;
        if (c.reply.empty()) {
            server.DropConnections();
        } else {
            server.Reply(c.reply);
        }
        int notified = 0;
        const auto result = SubmitLogin(fresh.place, fresh.session, prompts,
                                        {"player", "secret", false}, true, [&] { ++notified; });
        EXPECT_TRUE(result.requestSent);
        EXPECT_EQ(result.LoggedIn(), c.loggedIn);
        // The callback runs once, and only on success.
        EXPECT_EQ(notified, c.loggedIn ? 1 : 0);
        EXPECT_EQ(fresh.session.LoggedIn(), c.loggedIn);
        EXPECT_EQ(fresh.session.Read().user, c.loggedIn ? "player" : "");
        EXPECT_EQ(fresh.session.Read().password, c.loggedIn ? "secret" : "");
        if (c.message == nullptr) {
            EXPECT_TRUE(prompts.prompts.empty());
        } else {
            ASSERT_EQ(prompts.prompts.size(), 1u);
            EXPECT_EQ(prompts.prompts[0].text, c.message);
            EXPECT_EQ(prompts.prompts[0].caption, kClientTitle);
            EXPECT_EQ(prompts.prompts[0].icon, PromptIcon::Warning);
        }
    }
}

// The name goes out as typed, GBK bytes included: the same bytes the
// signature covers, so a server that does not decode reads it right.
TEST_F(LoginTest, RequestCarriesTheTypedNameDigestAndSignature) {
    // The password holds a space and an ampersand. Only its MD5 digest is sent, so neither reaches
    // the form raw.
    const std::string user = "\xD5\xC5\xC8\xFD player.1";
    const std::string password = "pa ss&word";
    SubmitLogin(state.place, state.session, prompter, {user, password, false}, false);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/user/login.php");
    const std::string digest = Md5Hex(password);
    // The body is compared whole, so the name's bytes must appear unescaped and in the same form
    // that the signature covers.
    EXPECT_EQ(requests[0].body, "u=" + user + "&p=" + digest +
                                    "&s=" + Md5Hex("kaldrau=" + user + "p=" + digest + "vexil"));
}

// A byte that would end or change a form field cannot travel raw: the name
// is refused with a message and nothing is sent.
TEST_F(LoginTest, NamesThatCannotTravelRawAreRefusedBeforeSending) {
    // Names holding &, =, +, %, #, a control byte, a tab or DEL are refused before anything is
    // posted.
    for (const char* user :
         {"a&p=1", "a=b", "a+b", "a%41", "a#b", "a\x01z", "tab\tname", "a\x7f"}) {
        SCOPED_TRACE(user);
        RecordingPrompter prompts;
        const LoginResult result =
            SubmitLogin(state.place, state.session, prompts, {user, "secret", true}, true);
        EXPECT_TRUE(result.userNameRefused);
        EXPECT_FALSE(result.requestSent);
        EXPECT_FALSE(state.session.LoggedIn());
        ASSERT_EQ(prompts.prompts.size(), 1u);
        EXPECT_EQ(prompts.prompts[0].text, kUserNameNotSendableText);
    }
    EXPECT_TRUE(server.Requests().empty());
    // High bytes, a space, underscore, dot, hyphen and @ are all accepted.
    EXPECT_TRUE(IsSendableUserName("\xD5\xC5\x81\x40 guest_1.-@"));
}

TEST_F(LoginTest, EmptyFieldsSendNothing) {
    // Any empty field is enough to send nothing and show the empty-fields message.
    const LoginForm forms[] = {{"", "secret", true}, {"player", "", true}, {"", "", true}};
    for (const auto& form : forms) {
        RecordingPrompter prompts;
        const auto result = SubmitLogin(state.place, state.session, prompts, form, true);
        EXPECT_FALSE(result.requestSent);
        ASSERT_EQ(prompts.prompts.size(), 1u);
        EXPECT_EQ(prompts.prompts[0].text, kEmptyFieldsText);
        EXPECT_EQ(prompts.prompts[0].caption, kClientTitle);
    }
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(state.session.LoggedIn());
}

TEST_F(LoginTest, RememberedAccountFollowsTheCheckBox) {
    // Ticked: remembered, and the stored password is not the password.
    SubmitLogin(state.place, state.session, prompter, {"player", "secret", true}, true);
    EXPECT_EQ(AutoLogin(), 1);
    EXPECT_EQ(Read(settings::kLoginLastUserName), "player");
    const std::string stored = Read(settings::kLoginLastUserPwd);
    // The stored value must not contain the password, yet it decodes back to it with the install
    // key. Nothing in GameSet.ini contains it in plain form.
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_EQ(DecodeSavedPassword(stored, kTestPasswordKey), "secret");
    EXPECT_EQ(GameSet().find("secret"), std::string::npos);

    // Cleared: forgotten again.
    SubmitLogin(state.place, state.session, prompter, {"player", "secret", false}, true);
    // A later login with the box cleared, and with saving on, empties all three remembered
    // settings.
    EXPECT_EQ(AutoLogin(), 0);
    EXPECT_EQ(Read(settings::kLoginLastUserName), "");
    EXPECT_EQ(Read(settings::kLoginLastUserPwd), "");
}

TEST_F(LoginTest, NothingIsSavedForGuestFailuresOrWithoutTheSaveStep) {
    Remember("earlier", "old");
    // The file is captured after Remember. Guest logins, failed logins and logins without the save
    // step must all leave it byte for byte the same.
    const std::string before = GameSet();
    const struct {
        const char* name;
        std::string reply;
        LoginForm form;
        bool save;
    } cases[] = {
        {"guest", "101", {"guest", "pw", true}, true},
        {"guest unticked", "101", {"guest", "pw", false}, true},
        {"wrong password", "100", {"player", "pw", false}, true},
        {"no save step", "101", {"player", "pw", false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Reply(c.reply);
        SubmitLogin(state.place, state.session, prompter, c.form, c.save);
        EXPECT_EQ(GameSet(), before);
    }
    // The guest still logs in.
    server.Reply("101");
    AccountClient guest;
    guest.place.programFolder = state.place.programFolder;
    guest.place.remote = state.place.remote;
    EXPECT_TRUE(
        SubmitLogin(guest.place, guest.session, prompter, {"guest", "pw", true}, true).LoggedIn());
    EXPECT_EQ(guest.session.Read().user, "guest");
}

TEST_F(LoginTest, WithoutACipherKeyThePasswordIsNeverStored) {
    // InstallSet.ini without SavedPasswordKey. Login still succeeds, but the password is not
    // stored and AutoLogin stays 0.
    dir.WriteFile("program/InstallSet.ini", "[Install]\r\n");
    SubmitLogin(state.place, state.session, prompter, {"player", "secret", true}, true);
    EXPECT_TRUE(state.session.LoggedIn());
    EXPECT_EQ(GameSet().find("secret"), std::string::npos);
    EXPECT_EQ(Read(settings::kLoginLastUserPwd), "");
    EXPECT_EQ(AutoLogin(), 0);
}

TEST_F(LoginTest, MainFormIsToldBeforeTheSessionIsSet) {
    // Starts true so that a callback that never ran would also fail the check.
    bool sessionSetWhenTold = true;
    SubmitLogin(state.place, state.session, prompter, {"player", "secret", false}, false,
                [&] { sessionSetWhenTold = state.session.Read().loggedIn; });
    EXPECT_FALSE(sessionSetWhenTold);
    EXPECT_TRUE(state.session.Read().loggedIn);
}

TEST_F(LoginTest, PasswordNeverReachesTheTrace) {
    const std::string password = "Zq7-unique-password";
    ::testing::internal::CaptureStderr();
    SubmitLogin(state.place, state.session, prompter, {"player", password, true}, true);
    server.DropConnections();
    SubmitLogin(state.place, state.session, prompter, {"player", password, true}, true);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("PostKeyInformation:end"), std::string::npos);
    EXPECT_NE(trace.find("chucuole ~!"), std::string::npos);
    EXPECT_EQ(trace.find(password), std::string::npos);
    EXPECT_EQ(trace.find(Md5Hex(password)), std::string::npos);
}

TEST_F(LoginTest, AutoLoginStartsOnlyWithARememberedAccount) {
    const struct {
        const char* name;
        std::string gameSet;
        bool autoLogin;
        bool start;
    } cases[] = {
        {"no file", "", false, false},
        {"auto login off", "[Login]\r\nAutoLogin=0\r\nLastUserName=player\r\n", false, false},
        {"no password", "[Login]\r\nAutoLogin=1\r\nLastUserName=player\r\nLastUserPwd=\r\n", true,
         false},
        {"no user", "[Login]\r\nAutoLogin=1\r\nLastUserName=\r\n", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.WriteFile("program/GameSet.ini", c.gameSet);
        const auto start = ReadAutoLogin(state.place.programFolder);
        EXPECT_EQ(start.autoLogin, c.autoLogin);
        EXPECT_EQ(start.start, c.start);
    }
    Remember("player", "secret");
    // After Remember, the start carries the name and the password decoded from the stored value.
    const auto start = ReadAutoLogin(state.place.programFolder);
    EXPECT_TRUE(start.start);
    EXPECT_EQ(start.user, "player");
    EXPECT_EQ(start.password, "secret");
}

TEST_F(LoginTest, LogoutAsksFirstAndForgetsTheAccountOnlyWithAutoLogin) {
    const auto logIn = [&] {
        server.Reply("101");
        ASSERT_TRUE(
            SubmitLogin(state.place, state.session, prompter, {"player", "secret", true}, true)
                .LoggedIn());
    };

    logIn();
    RecordingPrompter no;
    no.answer = PromptAnswer::No;
    // Answering No keeps the session logged in, and exactly one YesNo question is asked.
    EXPECT_FALSE(Logout(state.place.programFolder, state.session, no));
    ASSERT_EQ(no.prompts.size(), 1u);
    EXPECT_EQ(no.prompts[0].caption, kLogoutCaption);
    EXPECT_EQ(no.prompts[0].text, kLogoutQuestion);
    EXPECT_EQ(no.prompts[0].buttons, PromptButtons::YesNo);
    EXPECT_TRUE(state.session.LoggedIn());

    RecordingPrompter yes;
    // Yes clears the session. Because the ticked login set AutoLogin, the remembered name and
    // password are cleared too.
    EXPECT_TRUE(Logout(state.place.programFolder, state.session, yes));
    EXPECT_FALSE(state.session.LoggedIn());
    EXPECT_EQ(state.session.Read().user, "");
    EXPECT_EQ(state.session.Read().password, "");
    EXPECT_EQ(AutoLogin(), 0);
    EXPECT_EQ(Read(settings::kLoginLastUserName), "");
    EXPECT_EQ(Read(settings::kLoginLastUserPwd), "");

    // AutoLogin 0: the settings file stays byte for byte.
    logIn();
    // The file is overwritten after the second login, so Logout sees AutoLogin 0 and must not
    // write to it at all.
    dir.WriteFile("program/GameSet.ini", "[Login]\r\nAutoLogin=0\r\nLastUserName=kept\r\n");
    const std::string before = GameSet();
    EXPECT_TRUE(Logout(state.place.programFolder, state.session, yes));
    EXPECT_EQ(GameSet(), before);
}

TEST(RegisterPageTest, OnlyWebAddressesGoToTheBrowser) {
    const struct {
        const char* value;
        const char* url;
    } cases[] = {
        {"http://127.0.0.1/account/register.php", "http://127.0.0.1/account/register.php"},
        {"HTTPS://127.0.0.1/r", "HTTPS://127.0.0.1/r"},
        {"file:///etc/passwd", ""},
        {"calc.exe", ""},
        {"", ""},
    };
    // Only http and https addresses, in either letter case, are returned as they are. A file
    // address, a bare program name or an empty value gives an empty string.
    for (const auto& c : cases) {
        RemoteSettings remote;
        remote.slots["URL_USER_REGISTER"] = c.value;
        EXPECT_EQ(RegisterPageUrl(remote), c.url) << c.value;
    }
}

}  // namespace
}  // namespace kaldra::test
