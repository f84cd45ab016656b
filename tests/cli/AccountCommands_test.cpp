/*
 * Runs the command-line account commands against one scripted loopback server that plays the
 * maker's side. It serves the remote settings file on the mirror path and answers the login and
 * data forms with replies the tests change between runs. Run puts the program folder in front,
 * feeds the given text as standard input, and keeps stdout and stderr for checks. Posts filters
 * the recorded requests down to POSTs, to count what was sent. The handler reads the reply strings
 * under the mutex, so tests change them under the same lock.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

#include "account/AccountTexts.h"
#include "cli/CliMain.h"
#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "support/SavedPassword.h"
#include "support/TempDir.h"
#include "support/fakes/LoopbackFormServer.h"

namespace kaldra::test {
namespace {

// The maker's side in one scripted server: the remote settings file on the
// mirror path and the two account forms.
class AccountCommandsTest : public ::testing::Test {
protected:
    // The handler captures this and reads urlInfo and the replies at request time. urlInfo is
    // filled in after the server starts, which works because nothing requests it before the
    // constructor ends.
    AccountCommandsTest()
        : server([this](const RecordedRequest& r) {
              std::lock_guard lock(mutex);
              if (r.method == "GET" && r.target == "/kaldra-morvikcj/inf/URLInfo.dat") {
                  return LoopbackFormServer::Ok(urlInfo, "text/plain");
              }
              if (r.method == "POST" && r.target == "/account/login.php") {
                  return LoopbackFormServer::Ok(loginReply);
              }
              if (r.method == "POST" && r.target == "/account/data.php") {
                  return LoopbackFormServer::Ok(dataReply);
              }
              // Any other request gets a 404 with an empty body; NoMirrorNoRequest relies on this
              // for its missing mirror file.
              return LoopbackFormServer::Status(404, "Not Found", "", "");
          }) {
        program = dir / "program/";
        platform::CreateFolders(program);
        // The mirror URL needs the server's port, so it can only be written once the server is up.
        dir.WriteFile("program/InstallSet.ini",
                      "[Install]\r\nSavedPasswordKey=VELMORAN\r\nMirrorUrl1=" +
                          server.Url("/kaldra-morvikcj/inf/URLInfo.dat") + "\r\n");
        // The host slot points both forms back at this same server.
        urlInfo =
            "[URLInfo]\r\nMYMACRO_BIZ_BUILD_DOMAIN=127.0.0.1:" + std::to_string(server.Port()) +
            "\r\nURL_USER_LOGIN=/account/login.php\r\nURL_DATA_POST=/account/data.php\r\n";
    }

    // Each call replaces out and err, so checks read only the last command's output.
    int Run(std::vector<std::string> args, const std::string& input = {}) {
        args.insert(args.begin(), {"--program-folder", program});
        std::istringstream in(input);
        std::ostringstream outStream;
        std::ostringstream errStream;
        const int rc = cli::RunCli(std::move(args), outStream, errStream, in);
        out = outStream.str();
        err = errStream.str();
        return rc;
    }

    std::vector<RecordedRequest> Posts() const {
        std::vector<RecordedRequest> posts;
        for (const auto& r : server.Requests()) {
            if (r.method == "POST") {
                posts.push_back(r);
            }
        }
        return posts;
    }

    std::string GameSetPath() const { return settings::GameSetPath(program); }
    int AutoLogin() const { return settings::ReadInt(GameSetPath(), settings::kLoginAutoLogin); }

    TempDir dir;
    std::string program;
    std::mutex mutex;
    std::string urlInfo;
    // "101" is the reply both forms give by default. Tests change it under the mutex.
    std::string loginReply = "101";
    std::string dataReply = "101";
    // Declared after the fields its handler reads, so those fields are constructed before the
    // server and outlive it.
    LoopbackFormServer server;
    std::string out;
    std::string err;
};

TEST_F(AccountCommandsTest, LoginAsksAndRemembersOnlyWhenAsked) {
    // The name and password come from standard input lines, and the password must show in neither
    // output stream.
    EXPECT_EQ(Run({"login", "--remember"}, "player\nsecret\n"), 0) << err;
    EXPECT_NE(out.find("player"), std::string::npos);
    EXPECT_EQ((out + err).find("secret"), std::string::npos);
    EXPECT_EQ(AutoLogin(), 1);
    EXPECT_EQ(settings::ReadText(GameSetPath(), settings::kLoginLastUserName), "player");
    // Decoding with the key from InstallSet.ini shows the password is stored encoded with that
    // key.
    EXPECT_EQ(DecodeSavedPassword(settings::ReadText(GameSetPath(), settings::kLoginLastUserPwd),
                                  "VELMORAN"),
              "secret");

    // Without --remember the check box is clear: the account is forgotten.
    EXPECT_EQ(Run({"login", "--user", "player"}, "secret\n"), 0) << err;
    EXPECT_EQ(AutoLogin(), 0);
    EXPECT_EQ(settings::ReadText(GameSetPath(), settings::kLoginLastUserName), "");
    ASSERT_EQ(Posts().size(), 2u);
}

TEST_F(AccountCommandsTest, LoginFailuresAndEmptyFields) {
    const struct {
        const char* name;
        std::string input;
        std::string reply;
        const char* message;
        std::size_t posts;
    } cases[] = {
        {"wrong password", "player\nbad\n", "100", kWrongPasswordText, 1},
        {"busy", "player\nsecret\n", "301", kServerBusyText, 1},
        {"empty password", "player\n\n", "101", kEmptyFieldsText, 0},
        {"empty user", "\nsecret\n", "101", kEmptyFieldsText, 0},
    };
    // A running total. The wrong-password reply "100" and the busy reply "301" each follow one
    // post, while empty fields post nothing, so the count grows by 1, 1, 0, 0.
    std::size_t posts = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            loginReply = c.reply;
        }
        EXPECT_EQ(Run({"login"}, c.input), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        posts += c.posts;
        EXPECT_EQ(Posts().size(), posts);
    }
}

TEST_F(AccountCommandsTest, LogoutForgetsTheRememberedAccountAfterYes) {
    ASSERT_EQ(Run({"login", "--remember"}, "player\nsecret\n"), 0) << err;
    // Answering n keeps the remembered account and exits with 1.
    EXPECT_EQ(Run({"logout"}, "n\n"), 1);
    EXPECT_NE(out.find(kLogoutQuestion), std::string::npos);
    EXPECT_EQ(AutoLogin(), 1);
    EXPECT_EQ(Run({"logout"}, "y\n"), 0);
    EXPECT_EQ(AutoLogin(), 0);
    EXPECT_EQ(settings::ReadText(GameSetPath(), settings::kLoginLastUserPwd), "");
}

TEST_F(AccountCommandsTest, BackupUsesTheRememberedAccountAndAsksBeforeReplacing) {
    dir.WriteFile("game/userdata/config.ini", "x=1");
    ASSERT_EQ(Run({"login", "--remember"}, "player\nsecret\n"), 0) << err;

    EXPECT_EQ(Run({"backup", "upload", "--game-folder", dir / "game"}), 0) << err;
    EXPECT_NE(out.find(kUploadDoneText), std::string::npos);
    auto posts = Posts();
    ASSERT_EQ(posts.size(), 3u);  // login at the start, login again, upload
    // Its a=0 and d= fields mark the third post as the upload.
    EXPECT_NE(posts[2].body.find("&a=0&d="), std::string::npos);

    // No: nothing is sent.
    EXPECT_EQ(Run({"backup", "download", "--game-folder", dir / "game"}, "n\n"), 1);
    EXPECT_NE(out.find(kReplaceQuestion), std::string::npos);
    EXPECT_EQ(Posts().size(), 3u);

    {
        std::lock_guard lock(mutex);
        // "101|" is the reply for no stored configuration: the download exits with 1 and leaves
        // the local file as it was.
        dataReply = "101|";
    }
    EXPECT_EQ(Run({"backup", "download", "--yes", "--game-folder", dir / "game"}), 1);
    EXPECT_NE(err.find(kDownloadNoConfigText), std::string::npos);
    EXPECT_EQ(dir.ReadFile("game/userdata/config.ini"), "x=1");
}

TEST_F(AccountCommandsTest, NoMirrorNoRequest) {
    dir.WriteFile("program/InstallSet.ini",
                  "[Install]\r\nMirrorUrl1=" + server.Url("/missing") + "\r\n");
    EXPECT_EQ(Run({"login"}, "player\nsecret\n"), 1);
    // The mirror path gets the 404, the error names the remote settings, and no login post
    // follows.
    EXPECT_NE(err.find("remote settings"), std::string::npos);
    EXPECT_TRUE(Posts().empty());
}

}  // namespace
}  // namespace kaldra::test
