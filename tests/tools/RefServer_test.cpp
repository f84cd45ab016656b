// The reference server over loopback: static answers as HTTP clients and our
// own download engine see them, and the account forms with a real account in
// a real SQLite file.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "account/ConfigBackup.h"
#include "account/Login.h"
#include "frontend/Prompter.h"
#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "refserver/AccountForms.h"
#include "refserver/AccountPaths.h"
#include "refserver/RefServer.h"
#include "refserver/RefServerCli.h"
#include "refserver/TreeFiles.h"
#include "support/Md5.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipTestKit.h"
#include "update/ClientState.h"
#include "update/UpdateLock.h"

namespace kaldra::refserver {
namespace {

using test::TempDir;

// Gathers the three parts of the client state that the account calls read (program folder, game
// folder, remote settings) into the place they take.
AccountPlace Place(const ClientState& state) {
    return {state.programFolder, state.gameFolder, state.startup.remoteSettings};
}

// Fills n bytes with a fixed pattern: i=0 gives 'a', i=1 gives 'h' (7), i=13 gives 'o'
// ((91+1)%26=14). Slices taken at different offsets differ, so a range answer that starts in the
// wrong place fails the body comparison.
std::string Bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
    }
    return out;
}

class RefServerTest : public ::testing::Test {
protected:
    // The tree holds one plain file, one dot file and, beside the tree, a file that must stay out
    // of reach. The fixture serves the tree and nothing above it.
    void SetUp() override {
        m_dir.WriteFile("tree/a/file.bin", Bytes(5000));
        m_dir.WriteFile("tree/a/.hidden", "state");
        m_dir.WriteFile("secret.txt", "outside the tree");
        // Pins the modification time so the Last-Modified text the tests expect is fixed.
        ASSERT_TRUE(platform::SetFileModTime(m_dir / "tree/a/file.bin", 1276164000));
        StartServer();
    }

    // Defaults suit most tests. The adjust hook runs last, so it overrides the defaults and the
    // two arguments.
    void StartServer(int maxChecks = 4, std::size_t backupLimit = 4096,
                     const std::function<void(RefServerOptions&)>& adjust = {}) {
        // The old server is destroyed before the new one starts, so both never hold the same
        // database file at once.
        m_server.reset();
        RefServerOptions options;
        options.root = m_dir / "tree";
        options.database = m_dir / "accounts.sqlite";
        options.maxConcurrentChecks = maxChecks;
        options.backupLimit = backupLimit;
        if (adjust) {
            adjust(options);
        }
        // Start fills the error text on failure. ASSERT inside a void helper only ends the helper,
        // so a failed start shows up in the calling test.
        m_server = std::make_unique<RefServer>(options);
        std::string error;
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", m_server->Port());
        client.set_url_encode(false);  // paths go out byte for byte, as ours do
        return client;
    }

    std::string Url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_server->Port()) + std::string(path);
    }

    TempDir m_dir;
    std::unique_ptr<RefServer> m_server;
};

TEST_F(RefServerTest, AnswersFilesRangesAndMisses) {
    const std::string body = Bytes(5000);
    struct Case {
        const char* what;
        const char* path;
        const char* range;  // "" for none
        int status;
        std::string body;
        const char* contentRange;
    };
    // Each row gives the request, its optional Range, and the expected status, body and
    // Content-Range. An empty Content-Range means the header is absent.
    const Case cases[] = {
        {"whole file", "/a/file.bin", "", 200, body, ""},
        {"open-ended range (resume)", "/a/file.bin", "bytes=1000-", 206, body.substr(1000),
         "bytes 1000-4999/5000"},
        {"closed range", "/a/file.bin", "bytes=0-9", 206, body.substr(0, 10), "bytes 0-9/5000"},
        {"suffix range", "/a/file.bin", "bytes=-10", 206, body.substr(4990),
         "bytes 4990-4999/5000"},
        {"range past the end", "/a/file.bin", "bytes=5000-", 416, "Range Not Satisfiable",
         "bytes */5000"},
        {"several ranges give the whole file", "/a/file.bin", "bytes=0-1,3-4", 200, body, ""},
        {"doubled slashes merge", "//a///file.bin", "", 200, body, ""},
        {"missing file", "/a/none.bin", "", 404, "Not Found", ""},
        {"dot names are never served", "/a/.hidden", "", 404, "Not Found", ""},
        {"no climbing out", "/../secret.txt", "", 404, "Not Found", ""},
        {"no climbing out, deeper", "/a/../../secret.txt", "", 404, "Not Found", ""},
        {"a folder without index", "/a", "", 404, "Not Found", ""},
    };
    auto client = Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers;
        // An empty range string means no Range header is sent.
        if (*c.range) {
            headers.emplace("Range", c.range);
        }
        const auto res = client.Get(c.path, headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.body);
        EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange);
        // Only answers with content are checked for time and length. For 206 the length is the
        // slice's, e.g. 4000 for bytes=1000-.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(res->get_header_value("Last-Modified"), "Thu, 10 Jun 2010 10:00:00 GMT");
            EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body.size()));
        }
    }
}

TEST_F(RefServerTest, HeadGivesLengthAndTimeWithoutBody) {
    auto client = Client();
    // HEAD must report the full 5000-byte length and the file time while sending no body.
    const auto res = client.Head("/a/file.bin");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Length"), "5000");
    EXPECT_EQ(res->get_header_value("Last-Modified"), "Thu, 10 Jun 2010 10:00:00 GMT");
    EXPECT_TRUE(res->body.empty());
}

TEST_F(RefServerTest, LinkOutOfTheTreeIsNotFollowed) {
    std::error_code ec;
    // The link sits inside the tree but points at the file outside it, so serving it would leak
    // that file.
    std::filesystem::create_symlink(m_dir / "secret.txt", m_dir / "tree/a/link.txt", ec);
    ASSERT_FALSE(ec);
    auto client = Client();
    const auto res = client.Get("/a/link.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(RefServerTest, OurDownloadEngineFetchesResumesAndFindsCurrent) {
    // A backslash and GBK bytes travel raw in the address, as the client
    // forms them from list lines.
    const std::string name = "b\\" + platform::Utf8ToGbk("说明") + ".txt.zip";
    const std::string content = Bytes(30000);
    m_dir.WriteFile("tree/12/" + name, content);
    // The doubled slash must be merged by the server, as the earlier table shows for static paths.
    const std::string url = Url("/12//" + name);
    const std::string target = m_dir / "got.bin";

    CHttpDownloader loader;
    // A zero piece delay keeps the download from pausing between pieces.
    loader.SetPieceDelayMs(0);
    ASSERT_EQ(loader.Download(url, target, false), kDownloadDone);
    EXPECT_EQ(m_dir.ReadFile("got.bin"), content);
    // Same size, Last-Modified within 2 s of the local time: already current.
    EXPECT_EQ(loader.Download(url, target, false), kDownloadCurrent);

    // A partial file whose bytes differ from the server's: only a real range
    // answer keeps them.
    platform::DeleteFileAt(target);
    // 12000 'X' bytes stand in the partial file. A range answer from byte 12000 keeps them and
    // appends the rest. A full 200 answer would replace them, and the comparison would then fail.
    const std::string partial(12000, 'X');
    m_dir.WriteFile("got.bin.down", partial);
    ASSERT_EQ(loader.Download(url, target, false), kDownloadDone);
    EXPECT_EQ(m_dir.ReadFile("got.bin"), partial + content.substr(12000));

    // A 404 gives kDownloadRefused and must leave no target file behind.
    EXPECT_EQ(loader.Download(Url("/12/none.zip"), m_dir / "none.bin", false), kDownloadRefused);
    EXPECT_FALSE(platform::FileExists(m_dir / "none.bin"));
}

TEST(TreeFilesTest, HttpDatesRoundTrip) {
    // The cases cover the epoch, a leap day, and a time past the signed 32-bit range (4102444799 >
    // 2147483647). Each must format and then parse back to the same seconds.
    const struct {
        std::int64_t t;
        const char* text;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1276164000, "Thu, 10 Jun 2010 10:00:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpDate(c.t), c.text);
        EXPECT_EQ(ParseHttpDate(c.text), c.t);
    }
    // Text that is not an HTTP date yields a false result, not a time.
    EXPECT_FALSE(ParseHttpDate("yesterday"));
}

// --- Account forms ---------------------------------------------------------

std::string LoginBody(const std::string& user, const std::string& password) {
    // p is the MD5 hex of the password. s is the MD5 of a fixed prefix, u=user, p=digest and a
    // fixed suffix. Fields are not URL-encoded, so separators inside a name travel raw.
    const std::string p = Md5Hex(password);
    const std::string s = Md5Hex("kaldrau=" + user + "p=" + p + "vexil");
    return "u=" + user + "&p=" + p + "&s=" + s;
}

std::string UploadBody(const std::string& user, const std::string& password,
                       const std::string& hex) {
    const std::string p = Md5Hex(password);
    // The upload signature covers the action digit 0 and the hex data after the fixed suffix. The
    // body must carry the same hex, or the signature no longer matches.
    const std::string s = Md5Hex("kaldrau=" + user + "p=" + p + "vexil0" + hex);
    return "u=" + user + "&p=" + p + "&a=0&d=" + hex + "&s=" + s;
}

std::string DownloadBody(const std::string& user, const std::string& password) {
    const std::string p = Md5Hex(password);
    // The download form signs action digit 1 and carries no data field.
    const std::string s = Md5Hex("kaldrau=" + user + "p=" + p + "vexil1");
    return "u=" + user + "&p=" + p + "&a=1&s=" + s;
}

class AccountTest : public RefServerTest {
protected:
    // Two accounts are made through the command line. One has a UTF-8 name; the other's name and
    // password contain the form's own separators, to test parsing.
    void SetUp() override {
        RefServerTest::SetUp();
        // The operator's way: the command line, a UTF-8 name, the password
        // on standard input.
        for (const auto& [user, password] : {std::pair{"玩家", "secret"}, {"a&p=b", "x&s=1"}}) {
            std::ostringstream out;
            std::ostringstream err;
            // The password is read from standard input up to the newline.
            std::istringstream in(std::string(password) + "\n");
            ASSERT_EQ(RunRefServerCli({"add-account", "--db", m_dir / "accounts.sqlite", "--user",
                                       user, "--password-stdin"},
                                      out, err, in),
                      0)
                << err.str();
        }
        // The forms send the name in GBK while the account was added in UTF-8. The right-password
        // case answering 101 shows both reach the same account.
        m_user = platform::Utf8ToGbk("玩家");
    }

    std::string Post(std::string_view path, const std::string& body) {
        auto client = Client();
        const auto res = client.Post(std::string(path), body, "application/x-www-form-urlencoded");
        // A missing answer becomes a text no reply equals, so the comparison fails and prints it.
        return res ? res->body : "(no answer)";
    }

    std::string m_user;
};

TEST_F(AccountTest, LoginReplies) {
    // The expected replies here are: 101 for success, 100 for a wrong password or an unknown user,
    // and 102 for a malformed body or a bad signature.
    const std::string good = LoginBody(m_user, "secret");
    std::string badSignature = good;
    // Flips the last hex digit of the signature ('0' to '1', anything else to '0'), so it always
    // differs from the original.
    badSignature.back() = badSignature.back() == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string body;
        const char* reply;
    };
    const Case cases[] = {
        {"right password", good, "101"},
        {"wrong password", LoginBody(m_user, "Secret"), "100"},
        {"unknown user", LoginBody("nobody", "secret"), "100"},
        {"name holding the field separators", LoginBody("a&p=b", "x&s=1"), "101"},
        {"signature does not match", badSignature, "102"},
        {"not a login form", "hello", "102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Post(kLoginPath, c.body), c.reply);
    }
}

TEST_F(AccountTest, BusyWhenNoCheckMayRun) {
    // With zero concurrent checks allowed, no password check can run, so the server answers 301
    // instead of checking.
    StartServer(/*maxChecks=*/0);
    EXPECT_EQ(Post(kLoginPath, LoginBody(m_user, "secret")), "301");
}

TEST_F(AccountTest, AddingAnExistingAccountFails) {
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    // Exit code 1 for a name that already exists. The login after it proves the stored password
    // was not replaced.
    EXPECT_EQ(RunRefServerCli({"add-account", "--db", m_dir / "accounts.sqlite", "--user", "玩家",
                               "--password", "other"},
                              out, err, in),
              1);
    EXPECT_EQ(Post(kLoginPath, LoginBody(m_user, "secret")), "101");
}

TEST_F(AccountTest, BackupRoundTripsAndSurvivesARestart) {
    // A real configuration archive, made with our own zip writer.
    const test::Tree userdata = {{"Default/config.wtf", "SET uiScale \"0.9\"\n"},
                                 {"sub/a.lua", "x = 1\n"}};
    test::WriteTree(m_dir / "userdata", userdata);
    {
        ZipHandle zip = CreateArchive(m_dir / "userdata.zip");
        for (const auto& [name, content] : userdata) {
            ASSERT_EQ(AddFile(zip, name, m_dir / ("userdata/" + name)), ZipStatus::Ok);
        }
        ASSERT_EQ(CloseWriter(zip), ZipStatus::Ok);
    }
    const std::string archive = m_dir.ReadFile("userdata.zip");
    // The form carries the archive as upper-case hex.
    const std::string hex = HexEncodeUpper(archive);

    // 101 with nothing after the bar means the account has no backup yet.
    EXPECT_EQ(Post(kDataPath, DownloadBody(m_user, "secret")), "101|") << "no backup yet";
    // A wrong password gets 100 and stores nothing, as the next download shows.
    EXPECT_EQ(Post(kDataPath, UploadBody(m_user, "wrong", hex)), "100");
    EXPECT_EQ(Post(kDataPath, DownloadBody(m_user, "secret")), "101|");
    ASSERT_EQ(Post(kDataPath, UploadBody(m_user, "secret", hex)), "101");

    // A fresh server on the same database file must still hold the upload.
    StartServer();  // the same database file
    const std::string reply = Post(kDataPath, DownloadBody(m_user, "secret"));
    ASSERT_EQ(reply.substr(0, 4), "101|");
    // The strict decoder rejects malformed hex. Then the decoded bytes must equal the archive and
    // unpack to the original tree.
    const auto bytes = HexDecodeStrict(reply.substr(4));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, archive);
    m_dir.WriteFile("restored.zip", *bytes);
    ASSERT_TRUE(UnpackArchiveInto(m_dir / "restored.zip", m_dir / "restored").Complete());
    EXPECT_EQ(test::ReadTree(m_dir / "restored"), test::ReadTree(m_dir / "userdata"));

    // Another account sees nothing of it.
    EXPECT_EQ(Post(kDataPath, DownloadBody("a&p=b", "x&s=1")), "101|");
}

TEST_F(AccountTest, OversizedOrBrokenUploadsKeepTheOldBackup) {
    // The limit is 16 bytes. The first upload of 4 bytes (8 hex digits) fits and becomes the
    // backup that every later case must leave in place.
    StartServer(4, /*backupLimit=*/16);
    ASSERT_EQ(Post(kDataPath, UploadBody(m_user, "secret", "504B0304")), "101");
    struct Case {
        const char* what;
        std::string body;
        const char* reply;
    };
    std::string badSignature = UploadBody(m_user, "secret", "AABB");
    badSignature.back() = badSignature.back() == '0' ? '1' : '0';
    // 34 hex digits decode to 17 bytes, one over the limit, so the reply is 103. The other cases
    // are malformed or unsigned and get 102.
    const Case cases[] = {
        {"larger than the limit", UploadBody(m_user, "secret", std::string(34, 'A')), "103"},
        {"odd number of digits", UploadBody(m_user, "secret", "ABC"), "102"},
        {"not hexadecimal", UploadBody(m_user, "secret", "ZZ"), "102"},
        {"empty archive", UploadBody(m_user, "secret", ""), "102"},
        {"signature does not match", badSignature, "102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Post(kDataPath, c.body), c.reply);
        // After every refused upload, the download still returns the first backup unchanged.
        EXPECT_EQ(Post(kDataPath, DownloadBody(m_user, "secret")), "101|504B0304");
    }
}

// Says Yes to everything and keeps what it was told.
class YesPrompter : public Prompter {
public:
    // Records each text shown. It answers Ok when Ok is the only button and Yes otherwise, so no
    // confirmation stops the flow.
    PromptAnswer Ask(const std::string&, const std::string& text, PromptButtons buttons,
                     PromptIcon) override {
        texts.push_back(text);
        return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Yes;
    }
    // Unknown plugins are kept without a question.
    UnknownPluginsAnswer AskUnknownPlugins(const std::vector<std::string>&, bool&) override {
        return UnknownPluginsAnswer::Keep;
    }
    std::vector<std::string> texts;
};

TEST_F(AccountTest, ClientLogsInBacksUpAndRestoresWithRealAccounts) {
    ClientState state;
    state.programFolder = m_dir / "client/";
    state.gameFolder = m_dir / "game";
    platform::CreateFolders(state.programFolder);
    // The remote settings point the client's account calls at the loopback server and its form
    // paths.
    state.startup.remoteSettings.slots["MYMACRO_BIZ_BUILD_DOMAIN"] =
        "127.0.0.1:" + std::to_string(m_server->Port());
    state.startup.remoteSettings.slots["URL_USER_LOGIN"] = std::string(kLoginPath);
    state.startup.remoteSettings.slots["URL_DATA_POST"] = std::string(kDataPath);
    // The two callbacks do nothing. The third takes the update lock on the program and game
    // folders and hands back either the lock or its refusal.
    const BackupDialogHooks hooks{
        [](std::uint32_t) {}, [] {},
        [](const std::string& program, const std::string& game) {
            auto attempt = UpdateLock::TryAcquire(program, game);
            return FolderHold{std::move(attempt.lock), std::move(attempt.refusal)};
        }};

    // The GBK name travels raw; the server reads it as sent.
    for (const auto& [user, password] : {std::pair{m_user, std::string("secret")}}) {
        SCOPED_TRACE(user);
        YesPrompter prompter;
        // A wrong password must come back as WrongPassword before the right one logs in.
        EXPECT_EQ(
            SubmitLogin(Place(state), state.account, prompter, {user, "wrong", false}, false).code,
            LoginReply::WrongPassword);
        ASSERT_EQ(
            SubmitLogin(Place(state), state.account, prompter, {user, password, false}, false).code,
            LoginReply::Ok);

        // The saved file carries the user name bytes, so the restored content also shows that
        // those bytes survive the round trip.
        const test::Tree saved = {{"Default/config.wtf", "SET uiScale \"0.9\"\n"},
                                  {"sub/a.lua", "x = 1 -- " + user + "\n"}};
        // Clearing the game folder first leaves only the saved tree in the uploaded archive.
        std::filesystem::remove_all(m_dir / "game");
        test::WriteTree(m_dir / "game/userdata", saved);
        ASSERT_EQ(UploadBackup(Place(state), state.account, prompter, hooks).outcome,
                  BackupOutcome::Done);

        // Changing a saved file before the download makes the restore visible. Only the saved
        // names are checked; extra files would not fail the test.
        test::WriteTree(m_dir / "game/userdata", {{"sub/a.lua", "changed\n"}});
        ASSERT_EQ(DownloadBackup(Place(state), state.account, prompter, hooks).outcome,
                  BackupOutcome::Done);
        const test::Tree restored = test::ReadTree(m_dir / "game/userdata");
        for (const auto& [name, content] : saved) {
            EXPECT_EQ(restored.count(name) ? restored.at(name) : "(missing)", content) << name;
        }
    }
}

TEST(AccountFormsTest, BodiesAreTakenApartFromTheRight) {
    // A name made of field names and separators must still be recovered whole, which needs the
    // fields to be taken apart from the right.
    const auto login = ParseLoginBody(LoginBody("u=&p=x", "pw"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, "u=&p=x");
    EXPECT_EQ(login->digest, Md5Hex("pw"));

    const auto upload = ParseDataBody(UploadBody("n&d=1", "pw", "0A0B"));
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->upload);
    EXPECT_EQ(upload->user, "n&d=1");
    EXPECT_EQ(upload->hex, "0A0B");

    const auto download = ParseDataBody(DownloadBody("n", "pw"));
    ASSERT_TRUE(download);
    EXPECT_FALSE(download->upload);

    // Rejected bodies: empty, empty fields, no user, and a digest containing a non-hex character.
    // Both parsers must refuse each one.
    for (const char* bad :
         {"", "u=&p=&s=", "p=0123456789abcdef0123456789abcdef",
          "u=x&p=0123456789abcdef0123456789abcdeg&s=0123456789abcdef0123456789abcdef"}) {
        EXPECT_FALSE(ParseLoginBody(bad)) << bad;
        EXPECT_FALSE(ParseDataBody(bad)) << bad;
    }
}

// A socket to the server that sends a request one byte at a time.
class SlowClient {
public:
    explicit SlowClient(int port) {
        // A bare blocking socket. Connected reports whether the loopback connect succeeded.
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The descriptor is closed even if the connect failed.
    ~SlowClient() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    int Fd() const { return m_fd; }
    void SendNextByte() {
        static constexpr std::string_view kRequest = "GET /a/file.bin HTTP/1.1\r\nHost: x\r\n";
        // The request has no closing blank line and wraps around by index, so the headers never
        // end, however many bytes are sent.
        const char c = kRequest[m_sent++ % kRequest.size()];
        (void)::send(m_fd, &c, 1, MSG_NOSIGNAL);
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    std::size_t m_sent = 0;
};

// More slow clients than the old pool had threads, each sending a byte well
// within the read timeout: a normal request is still answered at once.
TEST_F(RefServerTest, SlowClientsDoNotStarveOthers) {
    // Each byte comes about once a second, well within the 3000 ms read timeout, so no slow client
    // is dropped for silence.
    StartServer(4, 4096, [](RefServerOptions& o) { o.readTimeoutMs = 3000; });
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<SlowClient>(m_server->Port()));
        ASSERT_TRUE(slow.back()->Connected());
    }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // Bounded: at most 30 rounds of one byte per client each.
        for (int round = 0; round < 30 && !stop; ++round) {
            for (auto& client : slow) {
                client->SendNextByte();
            }
            for (int i = 0; i < 10 && !stop; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    // Gives the slow clients time to send and occupy connections before the normal request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto client = Client();
    client.set_read_timeout(std::chrono::seconds(20));
    const auto res = client.Get("/a/file.bin");
    // Stop is set before the assertions, so a failing check still joins the thread rather than
    // leaving it running.
    stop = true;
    trickle.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, Bytes(5000));
}

// A client that stops sending is dropped after the read timeout.
TEST_F(RefServerTest, ASilentClientIsDropped) {
    StartServer(4, 4096, [](RefServerOptions& o) { o.readTimeoutMs = 300; });
    SlowClient silent(m_server->Port());
    ASSERT_TRUE(silent.Connected());
    silent.SendNextByte();
    // Bounded wait for the server to hang up (it answers nothing or 400).
    bool closed = false;
    // Polls for up to 5 seconds. A read of 0 is the server's orderly close; a would-block error
    // means the socket is still open, so polling goes on.
    for (int i = 0; i < 100 && !closed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        char buffer[256];
        const auto n = ::recv(silent.Fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        closed = n == 0;
    }
    EXPECT_TRUE(closed);
}

struct ThrottleStep {
    const char* address;
    const char* account;
    bool expectMayCheck;
    // -1 skips Record, so the step only asks and changes no counts.
    int outcome;  // 1 success, 0 failure, -1 not recorded
};

// The back-off, step by step, with a wait long enough never to run out
// during the table.
TEST(LoginThrottleTest, BacksOffPerAddressAndAccountButNotForTheOwner) {
    ThrottleLimits limits;
    limits.freeFailures = 2;
    // A 60-second base delay keeps every wait in force while the table runs.
    limits.baseDelayMs = 60000;
    LoginThrottle throttle(limits);
    const ThrottleStep steps[] = {
        {"owner", "alice", true, 1},        // the owner logs in once: trusted pair
        {"attacker", "alice", true, 0},     // free failure 1
        {"attacker", "alice", true, 0},     // free failure 2
        {"attacker", "alice", true, 0},     // the third starts the wait
        {"attacker", "alice", false, -1},   // the attacker waits
        {"attacker", "bob", false, -1},     // ... on every account
        {"elsewhere", "alice", false, -1},  // alice's account waits for strangers
        {"owner", "alice", true, 1},        // but not for her own address
        {"elsewhere", "carol", true, 0},    // other accounts are untouched
        {"elsewhere", "carol", true, 1},    // a success clears
        {"elsewhere", "carol", true, -1},
    };
    int index = 0;
    // Each step first asks MayCheck and then records its outcome. Order matters: the same step's
    // Record affects only later steps.
    for (const ThrottleStep& step : steps) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(throttle.MayCheck(step.address, step.account), step.expectMayCheck);
        if (step.outcome >= 0) {
            throttle.Record(step.address, step.account, step.outcome == 1);
        }
    }
}

TEST(LoginThrottleTest, TheWaitEndsAndRegistrationsAreCapped) {
    ThrottleLimits limits;
    // No free failures and a 100 ms ceiling, so one failure starts a wait that ends soon after.
    limits.freeFailures = 0;
    limits.baseDelayMs = 100;
    limits.maxAccountDelayMs = 100;
    limits.maxAddressDelayMs = 100;
    limits.registrationsPerWindow = 2;
    LoginThrottle throttle(limits);
    throttle.Record("a", "x", false);
    // Bounded: the 100 ms wait ends well within five seconds.
    bool freed = false;
    // Polls for up to 5 seconds until the wait is over.
    for (int i = 0; i < 100 && !freed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        freed = throttle.MayCheck("a", "x");
    }
    EXPECT_TRUE(freed);
    // The cap is two registrations per address: the third from "a" is refused while "b" still
    // registers.
    EXPECT_TRUE(throttle.MayRegister("a"));
    EXPECT_TRUE(throttle.MayRegister("a"));
    EXPECT_FALSE(throttle.MayRegister("a"));
    EXPECT_TRUE(throttle.MayRegister("b"));
}

// Over loopback: guesses earn "301" without a password check, the right
// password is heard again once the wait is over; registration is capped.
TEST_F(AccountTest, GuessingBacksOffAndRegistrationIsCapped) {
    StartServer(4, 4096, [](RefServerOptions& o) {
        // Long enough that a loaded machine still asks within the wait.
        o.limits.freeFailures = 1;
        // One free failure. The second guess is still checked and answered 100, but it starts a
        // 2000 ms wait in which even the right password gets 301 without a check.
        o.limits.baseDelayMs = 2000;
        o.limits.maxAccountDelayMs = 2000;
        o.limits.maxAddressDelayMs = 2000;
        o.limits.registrationsPerWindow = 2;
    });
    EXPECT_EQ(Post(kLoginPath, LoginBody(m_user, "guess1")), "100");
    EXPECT_EQ(Post(kLoginPath, LoginBody(m_user, "guess2")), "100");
    EXPECT_EQ(Post(kLoginPath, LoginBody(m_user, "secret")), "301");
    std::string reply;
    // Retries for up to 10 seconds until the wait ends and the right password gets 101.
    for (int i = 0; i < 200 && reply != "101"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reply = Post(kLoginPath, LoginBody(m_user, "secret"));
    }
    EXPECT_EQ(reply, "101");

    auto client = Client();
    std::vector<std::string> pages;
    // Three registrations from one address against a cap of two. The third page must be the
    // refusal page, not the created page.
    for (const char* name : {"n1", "n2", "n3"}) {
        const auto res =
            client.Post(std::string(kRegisterPath), std::string("user=") + name + "&password=pw",
                        "application/x-www-form-urlencoded");
        ASSERT_TRUE(res);
        pages.push_back(res->body);
    }
    EXPECT_NE(pages[0].find("账号已创建"), std::string::npos);
    EXPECT_NE(pages[1].find("账号已创建"), std::string::npos);
    EXPECT_NE(pages[2].find("注册太频繁"), std::string::npos) << pages[2];
}

}  // namespace
}  // namespace kaldra::refserver
