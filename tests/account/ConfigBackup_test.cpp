/*
 * Tests the configuration backup: listing and packing the game's userdata folder, uploading it as
 * a signed hex form field, and restoring it from the server's reply. Each test works in the
 * fixture's temporary program and game folders against a loopback server whose reply is set per
 * case. Results are checked three ways: the returned BackupOutcome, the prompts kept by
 * RecordingPrompter, and, where order matters, one event log that the pause and hide hooks and the
 * prompter all append to. Archives are read back with the external unzip tool, so entry names and
 * integrity are checked by code other than the code under test.
 */
#include "account/ConfigBackup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "AccountFixture.h"
#include "account/AccountTexts.h"
#include "account/Login.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/InstanceLock.h"
#include "support/Hex.h"
#include "support/Md5.h"
#include "support/ServerProcess.h"
#include "support/ZipArchive.h"
#include "support/ZipTestKit.h"

namespace kaldra::test {
namespace {

// "张三的设置" and "界面" in UTF-8 (on disk) and GBK (in the archive).
const std::string kChineseFileUtf8 =
    "\xE5\xBC\xA0\xE4\xB8\x89\xE7\x9A\x84\xE8\xAE\xBE\xE7\xBD\xAE.ini";
// The archive stores names in this GBK form, so ArchiveNames must return these bytes for the
// Chinese entry rather than the UTF-8 bytes used on disk.
const std::string kChineseFileGbk = "\xD5\xC5\xC8\xFD\xB5\xC4\xC9\xE8\xD6\xC3.ini";
const std::string kChineseFolderUtf8 = "\xE7\x95\x8C\xE9\x9D\xA2";
const std::string kChineseFolderGbk = "\xBD\xE7\xC3\xE6";

// Sorting both sides lets listings be compared whatever order the folder walk or the archive
// produced them in.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Entry names of an archive as stored, read with the real unzip.
std::vector<std::string> ArchiveNames(const std::string& archive) {
    // unzip -Z1 prints one stored entry name per line; a nonzero exit is recorded as a test
    // failure, but parsing still goes on with whatever output came back.
    std::string out;
    EXPECT_EQ(RunProgram({"unzip", "-Z1", archive}, &out), 0);
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < out.size()) {
        auto end = out.find('\n', pos);
        if (end == std::string::npos) {
            end = out.size();
        }
        // Skips empty pieces, such as the one after the final newline, so no empty name is ever
        // added.
        if (end > pos) {
            names.push_back(out.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return Sorted(names);
}

// The session is logged in at construction so upload and download get past the login check;
// LoggedOutSendsNothing builds its own client for the other case.
class BackupTest : public AccountFixture {
protected:
    BackupTest() { state.session.LogIn("player", "secret"); }

    // A configuration with sub-folders, Chinese names and a dot folder.
    void WriteUserData() {
        dir.WriteFile("game/userdata/config.ini", "[a]\r\nb=1\r\n");
        // The explicit length 10 keeps the leading NUL and every byte after it; built from the
        // bare literal, the string would stop at the first NUL and the file would be empty.
        dir.WriteFile("game/userdata/sub/deeper/keys.ini", std::string("\0\x01\xFF binary", 10));
        dir.WriteFile("game/userdata/" + kChineseFolderUtf8 + "/" + kChineseFileUtf8, "gbk");
        // Files under a dot folder such as .svn are expected to stay out of the listing and the
        // archive. A dot file directly in userdata (next line) is expected to be kept.
        dir.WriteFile("game/userdata/.svn/entries", "left out");
        dir.WriteFile("game/userdata/.hidden.ini", "dot file travels");
    }

    // The work archive in the program folder. Upload deletes it once encoded, while a successful
    // download leaves it in place.
    std::string WorkFile() const { return dir / "program/userdata.zip"; }

    // The hex reply carrying a backup of `folder`.
    std::string ReplyWithArchiveOf(const std::string& folder) {
        // HexEncodeFile deletes the file it reads (see the first test), so each call leaves no
        // reply.zip behind, and the next call builds a fresh one.
        const std::string archive = dir / "reply.zip";
        EXPECT_TRUE(BuildBackupArchive(folder, archive));
        return "101|" + HexEncodeFile(archive);
    }

    // The pause and hide hooks and the prompter write to the same vector. The order of pause, hide
    // and ask is therefore visible in one log. holdFolders takes the update lock the way the front
    // ends do.
    BackupDialogHooks RecordingHooks() {
        BackupDialogHooks hooks;
        hooks.pause = [this](std::uint32_t ms) { events.push_back("pause:" + std::to_string(ms)); };
        hooks.hideDialog = [this] { events.push_back("hide"); };
        hooks.holdFolders = test::UpdateLockHolder();
        prompter.events = &events;
        return hooks;
    }

    std::vector<std::string> events;
};

// Hex is uppercase, two digits per byte. The file is removed after reading, so a second call on
// the same path finds nothing and returns an empty string.
TEST_F(BackupTest, HexEncodeFileReadsThenDeletes) {
    const std::string path = dir.WriteFile("f.bin", std::string("\x01\xAB", 2));
    EXPECT_EQ(HexEncodeFile(path), "01AB");
    EXPECT_FALSE(platform::PathExists(path));
    EXPECT_EQ(HexEncodeFile(path), "");
}

// The listing appends to the vector it is given instead of replacing it, which is why "already
// there" survives. The expected set skips .svn/entries but keeps .hidden.ini.
TEST_F(BackupTest, ListingLeavesOutDotFoldersOnly) {
    WriteUserData();
    std::vector<std::string> files{"already there"};
    ListFilesRecursive(UserData(), files);
    EXPECT_EQ(
        Sorted(files),
        Sorted({"already there", UserData("config.ini"), UserData("sub/deeper/keys.ini"),
                UserData(kChineseFolderUtf8 + "/" + kChineseFileUtf8), UserData(".hidden.ini")}));
}

// Names are relative to userdata, with the Chinese folder and file in GBK. unzip -tq then checks
// every entry's data, not just the directory.
TEST_F(BackupTest, ArchiveHoldsRelativeGbkNames) {
    WriteUserData();
    ASSERT_TRUE(BuildBackupArchive(state.place));
    EXPECT_EQ(ArchiveNames(WorkFile()),
              Sorted({"config.ini", "sub/deeper/keys.ini",
                      kChineseFolderGbk + "/" + kChineseFileGbk, ".hidden.ini"}));
    std::string out;
    EXPECT_EQ(RunProgram({"unzip", "-tq", WorkFile()}, &out), 0) << out;
}

// The setups build on each other, because dir persists across iterations: "empty" creates the
// folder, and "only a dot folder" adds .git inside it. None of them has a file to list, so each
// ends with one warning and no work archive, and no request reaches the server in any of them.
TEST_F(BackupTest, NothingToUploadSendsNothing) {
    const char* setups[] = {"missing", "empty", "only a dot folder"};
    for (const char* setup : setups) {
        SCOPED_TRACE(setup);
        RecordingPrompter prompts;
        if (std::string(setup) != "missing") {
            platform::CreateFolders(UserData());
        }
        if (std::string(setup) == "only a dot folder") {
            dir.WriteFile("game/userdata/.git/config", "x");
        }
        const auto result = UploadBackup(state.place, state.session, prompts, {});
        EXPECT_EQ(result.outcome, BackupOutcome::NoConfiguration);
        ASSERT_EQ(prompts.prompts.size(), 1u);
        EXPECT_EQ(prompts.prompts[0].caption, kUploadCaption);
        EXPECT_EQ(prompts.prompts[0].text, kUploadNoConfigText);
        EXPECT_EQ(prompts.prompts[0].icon, PromptIcon::Warning);
        EXPECT_FALSE(platform::PathExists(WorkFile()));
    }
    EXPECT_TRUE(server.Requests().empty());
}

// Only the exact reply "101" counts as done. A trailing space, a bar, any other code or a dropped
// connection is a network failure with an error icon. Success is shown with the warning icon.
TEST_F(BackupTest, UploadSendsTheSignedArchiveAndNeedsExactlyOneHundredAndOne) {
    WriteUserData();
    const struct {
        const char* reply;  // "" drops the connection
        BackupOutcome outcome;
        const char* text;
        PromptIcon icon;
    } cases[] = {
        {"101", BackupOutcome::Done, kUploadDoneText, PromptIcon::Warning},
        {"101 ", BackupOutcome::NetworkFailure, kUploadNetworkText, PromptIcon::Error},
        {"101|", BackupOutcome::NetworkFailure, kUploadNetworkText, PromptIcon::Error},
        {"100", BackupOutcome::NetworkFailure, kUploadNetworkText, PromptIcon::Error},
        {"", BackupOutcome::NetworkFailure, kUploadNetworkText, PromptIcon::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("reply '") + c.reply + "'");
        if (*c.reply == '\0') {
            server.DropConnections();
        } else {
            server.Reply(c.reply);
        }
        events.clear();
        prompter.prompts.clear();
        // Events and prompts are cleared per case, so each run must produce exactly pause 800,
        // hide, then its single question.
        const auto result = UploadBackup(state.place, state.session, prompter, RecordingHooks());
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"pause:800", "hide", std::string("ask:") + c.text}));
        ASSERT_EQ(prompter.prompts.size(), 1u);
        EXPECT_EQ(prompter.prompts[0].caption, kUploadCaption);
        EXPECT_EQ(prompter.prompts[0].icon, c.icon);
        // The work archive is gone once encoded.
        EXPECT_FALSE(platform::PathExists(WorkFile()));
    }

    // One request is made per case, and every request carries the archive. Only the first body is
    // taken apart, and it must have exactly five fields.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[0].target, "/user/data.php");
    const auto fields = FormFields(requests[0].body);
    ASSERT_EQ(fields.size(), 5u);
    const std::string digest = Md5Hex("secret");
    EXPECT_EQ(fields[0].first + "=" + fields[0].second, "u=player");
    // The password only travels as its MD5 hex digest. The a field is 0 here, while the download
    // test below expects 1.
    EXPECT_EQ(fields[1].first + "=" + fields[1].second, "p=" + digest);
    EXPECT_EQ(fields[2].first + "=" + fields[2].second, "a=0");
    EXPECT_EQ(fields[3].first, "d");
    const std::string hex = fields[3].second;
    // The d field may hold only uppercase hex digits, the same form HexEncodeFile produced in the
    // first test.
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }));
    // s must equal the MD5 of the exact string assembled here from the other field names and
    // values, so any change to what the signature covers or to its order breaks the match.
    EXPECT_EQ(fields[4].first + "=" + fields[4].second,
              "s=" + Md5Hex("kaldrau=playerp=" + digest + "vexil0" + hex));
    // The hex is a real archive of the configuration.
    const std::string sent = dir.WriteFile("sent.zip", *HexToBytes(hex));
    EXPECT_EQ(ArchiveNames(sent).size(), 4u);
}

TEST_F(BackupTest, LoggedOutSendsNothing) {
    WriteUserData();
    // A client with the same place but a fresh session that never logged in. Both operations must
    // stop before prompting or posting.
    AccountClient loggedOut;
    loggedOut.place.programFolder = state.place.programFolder;
    loggedOut.place.gameFolder = state.place.gameFolder;
    loggedOut.place.remote = state.place.remote;
    EXPECT_EQ(UploadBackup(loggedOut.place, loggedOut.session, prompter, {}).outcome,
              BackupOutcome::NotLoggedIn);
    EXPECT_EQ(DownloadBackup(loggedOut.place, loggedOut.session, prompter, {}).outcome,
              BackupOutcome::NotLoggedIn);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(prompter.prompts.empty());
}

TEST_F(BackupTest, ReplaceQuestion) {
    // The prompter's default answer is Yes. Because the question uses YesNo buttons, the recorded
    // answer is returned rather than Ok.
    EXPECT_TRUE(ConfirmBackupRestore(prompter));
    prompter.answer = PromptAnswer::No;
    EXPECT_FALSE(ConfirmBackupRestore(prompter));
    ASSERT_EQ(prompter.prompts.size(), 2u);
    EXPECT_EQ(prompter.prompts[1].caption, kDownloadCaption);
    EXPECT_EQ(prompter.prompts[1].text, kReplaceQuestion);
    EXPECT_EQ(prompter.prompts[1].buttons, PromptButtons::YesNo);
    EXPECT_EQ(prompter.prompts[1].icon, PromptIcon::Warning);
}

TEST_F(BackupTest, DownloadRestoresKeepsThePreviousStateAndLeavesOtherFiles) {
    // The backup on the server: a different configuration.
    dir.WriteFile("server-side/userdata/config.ini", "restored");
    dir.WriteFile("server-side/userdata/" + kChineseFolderUtf8 + "/" + kChineseFileUtf8, "new gbk");
    // The backup is packed from a different folder, and the trailing line break in the reply must
    // not stop the restore.
    server.Reply(ReplyWithArchiveOf(dir / "server-side/userdata") + "\r\n");

    WriteUserData();
    dir.WriteFile("game/userdata/local-only.ini", "stays");
    const auto result = DownloadBackup(state.place, state.session, prompter, RecordingHooks());
    EXPECT_EQ(result.outcome, BackupOutcome::Done) << result.detail;
    // Download pauses 500 ms, where upload pauses 800, before hiding the dialog and reporting.
    EXPECT_EQ(events, (std::vector<std::string>{"pause:500", "hide",
                                                std::string("ask:") + kDownloadDoneText}));
    EXPECT_EQ(dir.ReadFile("game/userdata/config.ini"), "restored");
    EXPECT_EQ(dir.ReadFile("game/userdata/" + kChineseFolderUtf8 + "/" + kChineseFileUtf8),
              "new gbk");
    // Restoring only overwrites the files the archive holds. A file that exists only locally, and
    // the dot folder, are left in place.
    EXPECT_EQ(dir.ReadFile("game/userdata/local-only.ini"), "stays");
    EXPECT_EQ(dir.ReadFile("game/userdata/.svn/entries"), "left out");
    // The work archive stays in the program folder.
    EXPECT_TRUE(platform::FileExists(WorkFile()));

    // The previous state, dot folder included, can be unpacked back.
    ASSERT_EQ(result.previousState, dir / "game/userdata.previous.zip");
    std::string out;
    ASSERT_EQ(RunProgram({"unzip", "-o", "-q", result.previousState, "-d", dir / "undo"}, &out), 0)
        << out;
    EXPECT_EQ(dir.ReadFile("undo/config.ini"), "[a]\r\nb=1\r\n");
    EXPECT_EQ(dir.ReadFile("undo/.svn/entries"), "left out");
    EXPECT_EQ(dir.ReadFile("undo/local-only.ini"), "stays");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string digest = Md5Hex("secret");
    // The download body has no d field, a is 1, and the signature covers only u, p and that tag.
    EXPECT_EQ(requests[0].body,
              "u=player&p=" + digest + "&a=1&s=" + Md5Hex("kaldrau=playerp=" + digest + "vexil1"));
}

// While another process updates the game folder, the restore writes nothing,
// sends nothing and says an update is running.
TEST_F(BackupTest, RestoreWaitsForNoUpdate) {
    // A reply that would look acceptable, so any post the restore made would show up in the
    // request list.
    server.Reply("101|00\r\n");
    WriteUserData();
    const std::string lockPath =
        platform::FolderLock::PathFor(state.place.gameFolder, kUpdateLockFile);
    test::ServerProcess holder;
    // An external flock process holds the update lock file for 60 seconds, standing in for a
    // concurrent update in another process.
    ASSERT_TRUE(holder.Start({"flock", lockPath, "sleep", "60"}, dir / "flock.log"));
    // Polls for up to 10 seconds until an exclusive try-lock fails, which proves the other process
    // holds the lock. Without this wait, DownloadBackup could run before flock took the lock, and
    // the test would race.
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 10000;
    bool held = false;
    while (!held && platform::MonotonicMilliseconds() < guard) {
        auto file = platform::File::Open(lockPath, platform::File::Mode::ReadWrite);
        held = file && !file->TryLockExclusive();
        if (!held) {
            platform::SleepMilliseconds(20);
        }
    }
    ASSERT_TRUE(held);
    const auto before = test::ReadTree(dir / "game/userdata");
    const auto result =
        DownloadBackup(state.place, state.session, prompter, {{}, {}, test::UpdateLockHolder()});
    EXPECT_EQ(result.outcome, BackupOutcome::Busy);
    ASSERT_EQ(prompter.prompts.size(), 1u);
    EXPECT_EQ(prompter.prompts[0].text, kUpdateBusyText);
    EXPECT_TRUE(server.Requests().empty());
    // The userdata tree must be unchanged byte for byte, and no work archive may have been made.
    EXPECT_EQ(test::ReadTree(dir / "game/userdata"), before);
    EXPECT_FALSE(platform::FileExists(WorkFile()));
    holder.Kill();
}

TEST_F(BackupTest, DownloadCreatesAMissingConfigurationFolder) {
    dir.WriteFile("server-side/userdata/sub/a.ini", "a");
    server.Reply(ReplyWithArchiveOf(dir / "server-side/userdata"));
    // userdata does not exist yet. The restore creates it, and with nothing to save, previousState
    // stays empty.
    const auto result = DownloadBackup(state.place, state.session, prompter,
                                       {[](std::uint32_t) {}, {}, test::UpdateLockHolder()});
    EXPECT_EQ(result.outcome, BackupOutcome::Done) << result.detail;
    EXPECT_EQ(dir.ReadFile("game/userdata/sub/a.ini"), "a");
    EXPECT_TRUE(result.previousState.empty());
}

TEST_F(BackupTest, BadRepliesChangeNothing) {
    WriteUserData();
    // The content is long enough that the packed data has bytes in the middle to change.
    dir.WriteFile("server-side/userdata/config.ini", "restored configuration, long enough to pack");
    const std::string good = ReplyWithArchiveOf(dir / "server-side/userdata");
    // A changed byte in the middle of the first entry's packed data, found
    // from its local header: the CRC check must catch it.
    std::string corrupt;
    {
        // substr(4) drops the "101|" prefix. u16 reads a little-endian 16-bit value from the
        // decoded bytes.
        std::string bytes = *HexToBytes(std::string_view(good).substr(4));
        const auto u16 = [&](std::size_t at) {
            return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                               << 8;
        };
        // In the first ZIP local header, offset 18 holds the compressed size (its low half is read
        // here), and offsets 26 and 28 hold the name and extra-field lengths. The data therefore
        // starts at 30 plus those two lengths.
        const std::size_t packed = u16(18);
        const std::size_t data = 30 + u16(26) + u16(28);
        // The size must be more than 4, so that packed / 2 lands inside the data and not on a
        // header byte. XOR with 0x55 always changes the byte.
        ASSERT_GT(packed, 4u);
        bytes[data + packed / 2] = static_cast<char>(bytes[data + packed / 2] ^ 0x55);
        corrupt = "101|" + HexUpper(bytes);
    }
    // Keeps only the first half of the reply text, which leaves a truncated archive.
    std::string cut = good.substr(0, good.size() / 2);

    const std::string traversal = dir / "traversal.zip";
    // Python's zipfile stores "../escaped.ini" as written, producing an entry that would land
    // outside userdata. The whole restore must be refused, including its harmless config.ini.
    ASSERT_EQ(RunProgram({"python3", "-c",
                          "import sys,zipfile\n"
                          "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                          "z.writestr('config.ini','evil')\n"
                          "z.writestr('../escaped.ini','evil')\n"
                          "z.close()",
                          traversal}),
              0);
    const std::string traversalReply = "101|" + HexEncodeFile(traversal);

    const struct {
        const char* name;
        std::string reply;  // "" drops the connection
        BackupOutcome outcome;
        const char* text;
    } cases[] = {
        {"no backup held", "101|", BackupOutcome::NoConfiguration, kDownloadNoConfigText},
        {"no backup held, line break", "101|\r\n", BackupOutcome::NoConfiguration,
         kDownloadNoConfigText},
        {"refused", "100", BackupOutcome::NetworkFailure, kDownloadNetworkText},
        {"empty reply", "\r\n", BackupOutcome::NetworkFailure, kDownloadNetworkText},
        {"failed post", "", BackupOutcome::NetworkFailure, kDownloadNetworkText},
        {"101 without a bar", "101", BackupOutcome::NoConfiguration, kDownloadNoConfigText},
        {"not hex", "101|PK zip", BackupOutcome::NoConfiguration, kDownloadNoConfigText},
        {"not an archive", "101|0011223344", BackupOutcome::NoConfiguration, kDownloadNoConfigText},
        {"corrupt archive", corrupt, BackupOutcome::NoConfiguration, kDownloadNoConfigText},
        {"cut archive", cut, BackupOutcome::NoConfiguration, kDownloadNoConfigText},
        {"entry outside userdata", traversalReply, BackupOutcome::NoConfiguration,
         kDownloadNoConfigText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.empty()) {
            server.DropConnections();
        } else {
            server.Reply(c.reply);
        }
        // A fresh prompter per case keeps the count of exactly one error prompt independent of the
        // earlier cases.
        RecordingPrompter prompts;
        const auto result = DownloadBackup(state.place, state.session, prompts,
                                           {[](std::uint32_t) {}, {}, test::UpdateLockHolder()});
        EXPECT_EQ(result.outcome, c.outcome) << result.detail;
        ASSERT_EQ(prompts.prompts.size(), 1u);
        EXPECT_EQ(prompts.prompts[0].caption, kDownloadCaption);
        EXPECT_EQ(prompts.prompts[0].text, c.text);
        EXPECT_EQ(prompts.prompts[0].icon, PromptIcon::Error);
        // Every failure must be caught before userdata is touched. config.ini keeps its old
        // content, and no escaped file or previous-state zip appears.
        EXPECT_EQ(dir.ReadFile("game/userdata/config.ini"), "[a]\r\nb=1\r\n");
        EXPECT_FALSE(platform::PathExists(dir / "game/escaped.ini"));
        EXPECT_FALSE(platform::PathExists(dir / "game/userdata.previous.zip"));
    }
}

}  // namespace
}  // namespace kaldra::test
