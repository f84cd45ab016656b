// Login, remembered account, logout and the configuration backup against the
// reference server with real accounts.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "AccountFixture.h"
#include "account/AccountTexts.h"
#include "account/ConfigBackup.h"
#include "account/Login.h"
#include "cli/CliMain.h"
#include "config/ClientBuild.h"
#include "config/LocalSettings.h"
#include "support/ServerProcess.h"

namespace kaldra::test {
namespace {

// The reference server binary built with the tests; RefServer runs it as a child process, and
// AddAccount runs it as a one-shot command.
const std::string kRefServer = std::string(KALDRA_BINARY_DIR) + "/tools/refserver/refserver";

// "张三" and "设置/界面.ini" in UTF-8; the wire and the archive carry GBK.
const std::string kChineseUserUtf8 = "\xE5\xBC\xA0\xE4\xB8\x89";
// The same name as the UTF-8 constant above, as GBK bytes. Logins send this form, while
// add-account takes the UTF-8 form.
const std::string kChineseUserGbk = "\xD5\xC5\xC8\xFD";
const std::string kChineseFolder = "\xE8\xAE\xBE\xE7\xBD\xAE";
const std::string kChineseFile = "\xE7\x95\x8C\xE9\x9D\xA2.ini";

// One reference server with its own account store, on a free loopback port.
class RefServer {
public:
    // Up to five tries, each with a new port, because a port found free may be taken before the
    // server binds it. A failed start or a port that never listens leads to the next try. If all
    // five fail, m_port stays 0 and Running reports false.
    RefServer(const TempDir& dir, const std::string& name, std::vector<std::string> extra = {})
        : m_root(dir / (name + "-root")), m_db(dir / (name + ".db")), m_log(dir / (name + ".log")) {
        platform::CreateFolders(m_root);
        for (int attempt = 0; attempt < 5 && m_port == 0; ++attempt) {
            const std::uint16_t port = FreeLoopbackPort();
            std::vector<std::string> argv{kRefServer, "serve", "--root", m_root,
                                          "--db",     m_db,    "--port", std::to_string(port),
                                          "--log"};
            // Extra flags such as --max-checks go after the fixed ones.
            argv.insert(argv.end(), extra.begin(), extra.end());
            if (m_process.Start(argv, m_log) && m_process.WaitUntilListening(port)) {
                m_port = port;
            }
        }
    }

    // Zero means no start attempt succeeded, so tests check this before they use Host.
    bool Running() const { return m_port != 0; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& Root() const { return m_root; }

    // Runs the add-account command against this server's database. Any output goes into the
    // failure message when the exit code is not 0. A failed ASSERT returns only from this helper.
    void AddAccount(const std::string& userUtf8, const std::string& password) const {
        std::string out;
        ASSERT_EQ(RunProgram({kRefServer, "add-account", "--db", m_db, "--user", userUtf8,
                              "--password", password},
                             &out),
                  0)
            << out;
    }

    // Posts the server saw, from its access log.
    std::size_t PostCount() const {
        // A missing log reads as empty, which gives a count of 0.
        const std::string log = platform::ReadWholeFile(m_log).value_or("");
        std::size_t count = 0;
        // Counts each occurrence of the access-log marker. Searching again from pos + 1 steps past
        // the match just found, so no match is counted twice.
        for (auto pos = log.find("refserver: POST "); pos != std::string::npos;
             pos = log.find("refserver: POST ", pos + 1)) {
            ++count;
        }
        return count;
    }
    std::string Log() const { return platform::ReadWholeFile(m_log).value_or(""); }

private:
    std::string m_root;
    std::string m_db;
    std::string m_log;
    std::uint16_t m_port = 0;
    ServerProcess m_process;
};

class RefServerAccountTest : public AccountFixture {
protected:
    // The server starts and the shared client is pointed at it before SetUp, so SetUp only has to
    // check that it runs and add the account.
    RefServerAccountTest() : ref(dir, "ref") { PointAt(ref, state); }

    // Fills the three remote settings slots that the login and data requests take their host and
    // paths from. The host carries the server's loopback port.
    static void PointAt(const RefServer& server, AccountClient& s) {
        s.place.remote.slots["MYMACRO_BIZ_BUILD_DOMAIN"] = server.Host();
        s.place.remote.slots["URL_USER_LOGIN"] = "/account/login.php";
        s.place.remote.slots["URL_DATA_POST"] = "/account/data.php";
    }

    void SetUp() override {
        // Stops the test and shows the server log when all start attempts failed.
        ASSERT_TRUE(ref.Running()) << ref.Log();
        ref.AddAccount("player", "secret");
    }

    // A second client on the same program folder (AccountClient does not copy).
    void Fresh(AccountClient& s, const std::string& gameFolder) const {
        // The session is not copied, so the second client starts with a session as new as its own.
        s.place.programFolder = state.place.programFolder;
        s.place.gameFolder = gameFolder;
        s.place.remote = state.place.remote;
    }

    std::string GameSetPath() const { return settings::GameSetPath(state.place.programFolder); }
    // Reads AutoLogin from the settings file in the program folder. Below, 1 follows a remembered
    // login and 0 a forgotten one.
    int AutoLogin() const { return settings::ReadInt(GameSetPath(), settings::kLoginAutoLogin); }

    RefServer ref;
};

// A wrong password and an unknown user get the same prompt, so the reply does not reveal which one
// was wrong. A successful login shows no prompt.
TEST_F(RefServerAccountTest, LoginReplies) {
    const struct {
        const char* name;
        LoginForm form;
        bool loggedIn;
        const char* message;
    } cases[] = {
        {"right password", {"player", "secret", false}, true, nullptr},
        {"wrong password", {"player", "Secret", false}, false, kWrongPasswordText},
        {"unknown user", {"nobody", "secret", false}, false, kWrongPasswordText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AccountClient s;
        Fresh(s, state.place.gameFolder);
        RecordingPrompter prompts;
        EXPECT_EQ(SubmitLogin(s.place, s.session, prompts, c.form, true).LoggedIn(), c.loggedIn);
        EXPECT_EQ(s.session.LoggedIn(), c.loggedIn);
        if (c.message == nullptr) {
            EXPECT_TRUE(prompts.prompts.empty());
        } else {
            ASSERT_EQ(prompts.prompts.size(), 1u);
            EXPECT_EQ(prompts.prompts[0].text, c.message);
            EXPECT_EQ(prompts.prompts[0].caption, kClientTitle);
        }
    }
}

// The server takes the raw GBK name; a name it could not read back raw is
// refused by the client before anything is sent.
TEST_F(RefServerAccountTest, UserNamesWithGbkAndFormCharacters) {
    // The password holds each form-special character, so the login passes only if the client
    // encodes it.
    ref.AddAccount(kChineseUserUtf8, "pass &=%+");
    ref.AddAccount("a&b=c%d", "secret");
    {
        AccountClient s;
        Fresh(s, state.place.gameFolder);
        EXPECT_TRUE(
            SubmitLogin(s.place, s.session, prompter, {kChineseUserGbk, "pass &=%+", false}, false)
                .LoggedIn());
        EXPECT_TRUE(prompter.prompts.empty());
    }
    AccountClient s;
    Fresh(s, state.place.gameFolder);
    // The name with '&', '=' and '%' is refused before sending: requestSent is false even though
    // the account exists on the server.
    const auto refused =
        SubmitLogin(s.place, s.session, prompter, {"a&b=c%d", "secret", false}, false);
    EXPECT_TRUE(refused.userNameRefused);
    EXPECT_FALSE(refused.requestSent);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, kUserNameNotSendableText);
}

TEST_F(RefServerAccountTest, BusyServer) {
    // With --max-checks 0 this second server gives the busy reply to the login below.
    RefServer busy(dir, "busy", {"--max-checks", "0"});
    ASSERT_TRUE(busy.Running()) << busy.Log();
    busy.AddAccount("player", "secret");
    AccountClient s;
    Fresh(s, state.place.gameFolder);
    PointAt(busy, s);
    const auto result = SubmitLogin(s.place, s.session, prompter, {"player", "secret", true}, true);
    EXPECT_EQ(result.code, LoginReply::Busy);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, kServerBusyText);
    EXPECT_FALSE(s.session.LoggedIn());
    // A busy reply stores nothing even with remember set: no settings file is written.
    EXPECT_FALSE(platform::PathExists(GameSetPath()));
}

// Either empty field stops the login before any post. Each form gives its own prompt, hence two
// prompts and no POST in the access log.
TEST_F(RefServerAccountTest, EmptyFieldsSendNoRequest) {
    const LoginForm forms[] = {{"player", "", true}, {"", "secret", true}};
    for (const auto& form : forms) {
        EXPECT_FALSE(SubmitLogin(state.place, state.session, prompter, form, true).requestSent);
    }
    EXPECT_EQ(ref.PostCount(), 0u);
    EXPECT_EQ(prompter.prompts.size(), 2u);
}

TEST_F(RefServerAccountTest, RememberGuestAndLogout) {
    ref.AddAccount("guest", "guestpw");

    // Guest logs in but is never remembered.
    EXPECT_TRUE(SubmitLogin(state.place, state.session, prompter, {"guest", "guestpw", true}, true)
                    .LoggedIn());
    // The guest logs in with remember set and still leaves no settings file.
    EXPECT_FALSE(platform::PathExists(GameSetPath()));

    // Remember on: the next start logs in by itself.
    EXPECT_TRUE(SubmitLogin(state.place, state.session, prompter, {"player", "secret", true}, true)
                    .LoggedIn());
    // ReadAutoLogin returns the stored name and password, which a new client then uses as its next
    // start would.
    const auto start = ReadAutoLogin(state.place.programFolder);
    ASSERT_TRUE(start.start);
    AccountClient next;
    Fresh(next, state.place.gameFolder);
    EXPECT_TRUE(
        SubmitLogin(next.place, next.session, prompter, {start.user, start.password, true}, true)
            .LoggedIn());

    // Remember off: forgotten.
    EXPECT_TRUE(SubmitLogin(state.place, state.session, prompter, {"player", "secret", false}, true)
                    .LoggedIn());
    // Remember off writes AutoLogin 0 rather than leaving the earlier 1.
    EXPECT_EQ(AutoLogin(), 0);
    EXPECT_FALSE(ReadAutoLogin(state.place.programFolder).start);

    // Logout without AutoLogin leaves the file as it is ...
    const std::string before = GameSet();
    EXPECT_TRUE(Logout(state.place.programFolder, state.session, prompter));
    // Comparing the whole file shows that logout writes nothing while AutoLogin is 0.
    EXPECT_EQ(GameSet(), before);
    EXPECT_FALSE(state.session.LoggedIn());

    // ... and with it forgets the account.
    EXPECT_TRUE(SubmitLogin(state.place, state.session, prompter, {"player", "secret", true}, true)
                    .LoggedIn());
    EXPECT_EQ(AutoLogin(), 1);
    EXPECT_TRUE(Logout(state.place.programFolder, state.session, prompter));
    EXPECT_EQ(AutoLogin(), 0);
    // Both the stored name and the stored password are cleared, not only the flag.
    EXPECT_EQ(settings::ReadText(GameSetPath(), settings::kLoginLastUserName), "");
    EXPECT_EQ(settings::ReadText(GameSetPath(), settings::kLoginLastUserPwd), "");
}

TEST_F(RefServerAccountTest, BackupRoundTrip) {
    ASSERT_TRUE(
        SubmitLogin(state.place, state.session, prompter, {"player", "secret", false}, false)
            .LoggedIn());
    // The first hook does nothing with the number it is given, so the exchanges run without
    // pausing.
    const BackupDialogHooks noPause{[](std::uint32_t) {}, {}, test::UpdateLockHolder()};

    // Nothing stored yet: "101|" and nothing changes.
    dir.WriteFile("game/userdata/keep.ini", "local");
    EXPECT_EQ(DownloadBackup(state.place, state.session, prompter, noPause).outcome,
              BackupOutcome::NoConfiguration);
    EXPECT_EQ(prompter.prompts.back().text, kDownloadNoConfigText);
    // keep.ini is unchanged, so a NoConfiguration download removes no local file.
    EXPECT_EQ(dir.ReadFile("game/userdata/keep.ini"), "local");

    dir.WriteFile("game/userdata/config.ini", "[UI]\r\nScale=1\r\n");
    dir.WriteFile("game/userdata/chars/hero/macros.txt", "/cast 1");
    dir.WriteFile("game/userdata/" + kChineseFolder + "/" + kChineseFile, "gbk name");
    // The .cache file is written only to show that the upload leaves it out: the other PC never
    // gets that folder.
    dir.WriteFile("game/userdata/.cache/big.bin", "left out");
    EXPECT_EQ(UploadBackup(state.place, state.session, prompter, noPause).outcome,
              BackupOutcome::Done);
    EXPECT_EQ(prompter.prompts.back().text, kUploadDoneText);

    // Another PC: an empty game folder.
    platform::CreateFolders(dir / "other-game");
    AccountClient other;
    Fresh(other, dir / "other-game");
    ASSERT_TRUE(
        SubmitLogin(other.place, other.session, prompter, {"player", "secret", false}, false)
            .LoggedIn());
    EXPECT_EQ(DownloadBackup(other.place, other.session, prompter, noPause).outcome,
              BackupOutcome::Done);
    EXPECT_EQ(prompter.prompts.back().text, kDownloadDoneText);
    std::vector<std::string> restored;
    // Paths are made relative to the restored folder and sorted, so the listing order does not
    // matter. keep.ini appears because it was in the folder at upload time.
    ListFilesRecursive(dir / "other-game/userdata", restored);
    std::vector<std::string> names;
    for (const auto& path : restored) {
        names.push_back(path.substr((dir / "other-game/userdata/").size()));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"chars/hero/macros.txt", "config.ini", "keep.ini",
                                               kChineseFolder + "/" + kChineseFile}));
    // The folder and file with non-ASCII names come back under their UTF-8 names, although the
    // archive carries GBK.
    EXPECT_EQ(dir.ReadFile("other-game/userdata/" + kChineseFolder + "/" + kChineseFile),
              "gbk name");
    EXPECT_EQ(dir.ReadFile("other-game/userdata/chars/hero/macros.txt"), "/cast 1");
    EXPECT_FALSE(platform::PathExists(dir / "other-game/userdata/.cache"));
}

// A configuration of a real player's size: hundreds of kilobytes that do not
// pack, many files.
TEST_F(RefServerAccountTest, LargeBackupRoundTrip) {
    ASSERT_TRUE(
        SubmitLogin(state.place, state.session, prompter, {"player", "secret", false}, false)
            .LoggedIn());
    // 600 KiB of pseudo-random bytes from a linear congruential generator, taking the top byte of
    // each state. The fixed seed makes the data the same on every run, and being random it cannot
    // be packed smaller.
    std::string noise(600 * 1024, '\0');
    std::uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    dir.WriteFile("game/userdata/chars/noise.bin", noise);
    // 300 small files to give the archive many entries.
    for (int i = 0; i < 300; ++i) {
        dir.WriteFile("game/userdata/addons/a" + std::to_string(i) + ".lua",
                      "-- saved variables " + std::to_string(i) + "\n");
    }
    const BackupDialogHooks noPause{[](std::uint32_t) {}, {}, test::UpdateLockHolder()};
    ASSERT_EQ(UploadBackup(state.place, state.session, prompter, noPause).outcome,
              BackupOutcome::Done)
        << ref.Log();

    platform::CreateFolders(dir / "other-game");
    AccountClient other;
    Fresh(other, dir / "other-game");
    ASSERT_TRUE(
        SubmitLogin(other.place, other.session, prompter, {"player", "secret", false}, false)
            .LoggedIn());
    ASSERT_EQ(DownloadBackup(other.place, other.session, prompter, noPause).outcome,
              BackupOutcome::Done);
    // Compares the large file byte for byte, and checks the last of the 300 small files, so
    // nothing was cut short.
    EXPECT_EQ(dir.ReadFile("other-game/userdata/chars/noise.bin"), noise);
    EXPECT_EQ(dir.ReadFile("other-game/userdata/addons/a299.lua"), "-- saved variables 299\n");
}

TEST_F(RefServerAccountTest, RefusedExchangesAreFailures) {
    dir.WriteFile("game/userdata/config.ini", "x");
    // A session whose password the server does not accept: the reply is not 101.
    { state.session.LogIn("player", "not the password"); }
    const BackupDialogHooks noPause{[](std::uint32_t) {}, {}, test::UpdateLockHolder()};
    EXPECT_EQ(UploadBackup(state.place, state.session, prompter, noPause).outcome,
              BackupOutcome::NetworkFailure);
    EXPECT_EQ(prompter.prompts.back().text, kUploadNetworkText);
    EXPECT_EQ(DownloadBackup(state.place, state.session, prompter, noPause).outcome,
              BackupOutcome::NetworkFailure);
    EXPECT_EQ(prompter.prompts.back().text, kDownloadNetworkText);
    // Neither refused exchange touched the local file.
    EXPECT_EQ(dir.ReadFile("game/userdata/config.ini"), "x");
}

// Drives the command-line front end end to end. The remote settings are fetched through the mirror
// URL, and the saved-password key comes from InstallSet.ini.
TEST_F(RefServerAccountTest, CommandLineRoundTrip) {
    // The remote settings as the mirror serves them.
    const std::string urlInfo = "[URLInfo]\r\nMYMACRO_BIZ_BUILD_DOMAIN=" + ref.Host() +
                                "\r\nURL_USER_LOGIN=/account/login.php\r\n"
                                "URL_DATA_POST=/account/data.php\r\n";
    // Written under the server's root, so the mirror URL in InstallSet.ini below is served from
    // this file.
    dir.WriteFile("ref-root/kaldra-morvikcj/inf/URLInfo.dat", urlInfo);
    dir.WriteFile("program/InstallSet.ini",
                  "[Install]\r\nSavedPasswordKey=VELMORAN\r\nMirrorUrl1=http://" + ref.Host() +
                      "/kaldra-morvikcj/inf/URLInfo.dat\r\n");
    const auto run = [&](std::vector<std::string> args, const std::string& input,
                         std::string* out = nullptr) {
        // Every command gets the program folder in front. Standard output and errors are joined
        // for failure messages.
        args.insert(args.begin(), {"--program-folder", state.place.programFolder});
        std::istringstream in(input);
        std::ostringstream o;
        std::ostringstream e;
        const int rc = cli::RunCli(std::move(args), o, e, in);
        if (out != nullptr) {
            *out = o.str() + e.str();
        }
        return rc;
    };
    std::string out;
    EXPECT_EQ(run({"login", "--remember"}, "player\nsecret\n", &out), 0) << out;
    dir.WriteFile("game/userdata/sub/a.ini", "A");
    EXPECT_EQ(run({"backup", "upload", "--game-folder", dir / "game"}, "", &out), 0) << out;
    dir.WriteFile("game/userdata/sub/a.ini", "changed");
    // --yes answers the replace question, so the download needs no input.
    EXPECT_EQ(run({"backup", "download", "--yes", "--game-folder", dir / "game"}, "", &out), 0)
        << out;
    EXPECT_EQ(dir.ReadFile("game/userdata/sub/a.ini"), "A");
    // The replaced folder is kept as userdata.previous.zip beside it.
    EXPECT_TRUE(platform::FileExists(dir / "game/userdata.previous.zip"));
    EXPECT_EQ(run({"logout", "--yes"}, "", &out), 0) << out;
    EXPECT_EQ(AutoLogin(), 0);
    // The password text must appear nowhere in the server's log.
    EXPECT_EQ(ref.Log().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace kaldra::test
