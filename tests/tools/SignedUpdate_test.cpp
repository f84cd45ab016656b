// The signed manifest end to end: the publisher's tree served by real nginx,
// morvikcj update and verify run against it as a player runs them, and the
// attacks a man in the middle or a taken-over mirror can make, each changing
// the served tree the way the attacker would.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "net/PartialValidator.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "publish/Publisher.h"
#include "publish/Signing.h"
#include "support/CliRun.h"
#include "support/DirectoryUtils.h"
#include "support/NginxServer.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/ZipTestKit.h"
#include "update/ManifestFormat.h"
#include "update/ManifestGate.h"

namespace kaldra::publish {
namespace {

using test::TempDir;
using test::Tree;

// Bytes a zip cannot shrink, so a download of them takes its time.
std::string Random(std::size_t size) {
    // The seed is the same on every call, so the two Random(400000) calls in kSource and
    // kInstalled produce equal bytes and the installed big.dat can be compared with its source.
    std::string out(size, '\0');
    unsigned x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        // Each byte is taken from bits 16 to 23 of the state after one step.
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// PlugA (Id 2, Version 7) and PlugB (Id 3, Version 4) become the folders "2/" and "3/" below each
// line, and their versions are what the client records. Publish replaces this BaseUrl with the
// nginx address.
const char* const kPublishSettings =
    "[Publish]\n"
    "BaseUrl=http://127.0.0.1:1\n"
    "\n"
    "[Plugin PlugA]\n"
    "Name=插件甲\nDefault=1\nId=2\nVersion=7\n"
    "\n"
    "[Plugin PlugB]\n"
    "Name=插件乙\nDefault=1\nId=3\nVersion=4\n";

// PlugB's big.dat is 400000 bytes that compression cannot shrink, so its archive is large enough
// for the slow-serving and resume tests to stop it part way through.
const Tree kSource = {
    {"plugins/PlugA/a.lua", "-- a, the file an attacker would like to change\n"},
    {"plugins/PlugA/skin/frame.tga", std::string("\0\x01\x02tga", 6)},
    {"plugins/PlugB/b.lua", "-- b\n"},
    {"plugins/PlugB/big.dat", Random(400000)},
};

// The interface folder after a full update (files only).
const Tree kInstalled = {
    {"PlugA/a.lua", "-- a, the file an attacker would like to change\n"},
    {"PlugA/skin/frame.tga", std::string("\0\x01\x02tga", 6)},
    {"PlugB/b.lua", "-- b\n"},
    {"PlugB/big.dat", Random(400000)},
};

// These paths are relative to the temp folder. nginx serves m_dir/tree, so these are the files the
// client fetches.
const std::string kRoot = "tree/kaldra-morvikcj/";
// kArchiveA is the copy served below the "dx" line. ServeALargeFileForArchiveA also replaces the
// copy below "wt".
const std::string kArchiveA = kRoot + "down/dx/2/PlugA/a.lua.zip";
const std::string kArchiveB = kRoot + "down/dx/3/PlugB/b.lua.zip";
const std::string kManifestFile = kRoot + "inf/manifest.dat";
const std::string kSignatureFile = kRoot + "inf/manifest.sig";

class SignedUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // nginx may be on the PATH or only at /usr/sbin. Without either, every test built on this
        // fixture is skipped.
        if (!test::HaveProgram("nginx") && !platform::FileExists("/usr/sbin/nginx")) {
            GTEST_SKIP() << "nginx is not installed";
        }
        m_dir.WriteFile("src/manifest.ini", kPublishSettings);
        test::WriteTree(m_dir / "src", kSource);
        platform::CreateFolders(m_dir / "tree");
        platform::CreateFolders(m_dir / "game");
        // While ".slow" lies in the tree, nginx sends slowly, so a test can
        // stop a download half way.
        m_nginx = std::make_unique<test::NginxServer>(
            m_dir / "tree", "    if (-f $document_root/.slow) { set $limit_rate 16k; }\n");
        // If nginx fails to start, its error log is printed and SetUp stops.
        ASSERT_TRUE(m_nginx->Running()) << m_nginx->ErrorLog();
    }

    void Publish(std::int64_t now = 0) {
        PublishOptions options;
        options.manifestPath = m_dir / "src/manifest.ini";
        options.outFolder = m_dir / "tree";
        options.keyFile = m_dir / "keys/publish.key";
        options.manifestKeyFile = m_dir / "keys/manifest.key";
        // Url("") can end in '/'. The loop strips every trailing slash before the address becomes
        // the base URL.
        std::string base = m_nginx->Url("");
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        options.baseUrl = base;
        // Publish writes the client's InstallSet.ini. WithoutTheKeyNoManifestIsAskedFor removes
        // the manifest public key from it.
        options.installSetPath = m_dir / "client/InstallSet.ini";
        // No lifetime is set here, so the expiry comes out as now plus seven days, as
        // ExpiryRefusalNamesTheDate checks.
        options.now = now;
        PublishReport report;
        std::string error;
        ASSERT_TRUE(kaldra::publish::Publish(options, report, error)) << error;
        ASSERT_GT(report.manifestSerial, 0u);
    }

    test::CliRun Update() {
        // Runs the real client with m_dir/client/ as its program folder, which is where Publish
        // put InstallSet.ini.
        return test::RunMorvikcj(m_dir / "client/",
                                 {"update", "--game-folder", m_dir / "game", "--keep"});
    }
    test::CliRun Verify(bool repair) {
        std::vector<std::string> args = {"verify", "--game-folder", m_dir / "game"};
        if (repair) {
            args.push_back("--repair");
        }
        return test::RunMorvikcj(m_dir / "client/", args);
    }

    // The files below interface, without the client's own records.
    Tree Installed() const {
        // Folder entries (names ending in '/') and the client's version list and serial file are
        // skipped, so the result can be compared directly with kInstalled.
        Tree files;
        for (const auto& [name, content] : test::ReadTree(m_dir / "game/interface")) {
            if (name.back() != '/' && name != settings::kVerListFile &&
                name != kManifestSerialFile) {
                files[name] = content;
            }
        }
        return files;
    }
    // Returns the version the client recorded for a plugin folder in verlist.ini, or an empty
    // string when nothing is recorded.
    std::string Recorded(const std::string& folder) const {
        return platform::GetPrivateProfileString(settings::kVerListSection, folder, "", 64,
                                                 m_dir / "game/interface/verlist.ini");
    }

    // The manifest rewritten by edit and signed again with key (the maker's
    // key unless another is given).
    void Resign(const std::function<void(std::string&)>& edit, const std::string& keyFile) {
        // Edits first, then signs the edited text. The signature therefore matches the tampered
        // bytes, and only the key decides whether the client accepts them.
        std::string text = m_dir.ReadFile(kManifestFile);
        edit(text);
        std::string error;
        // keys/attacker.key is written nowhere else in this file, so the key loaded from it is not
        // the one whose public half went into InstallSet.ini.
        const auto key = LoadOrCreateSigningKey(keyFile, error);
        ASSERT_TRUE(key) << error;
        m_dir.WriteFile(kManifestFile, text);
        m_dir.WriteFile(kSignatureFile, SignDetached(*key, text));
    }

    TempDir m_dir;
    std::unique_ptr<test::NginxServer> m_nginx;
};

// Forward-declared because Attack's tamper takes this class by reference before the class is
// defined.
class SignedUpdateAttackTest;

// What one attack does to the served tree, and what the client must do.
struct Attack {
    // Used as the test instance name through AttackName and PrintTo.
    const char* name;
    // Runs after a normal Publish and before Update, and changes the served tree.
    std::function<void(SignedUpdateAttackTest&)> tamper;
    // Refused before anything is fetched: this text in the refusal, and
    // nothing installed.
    const char* refusal;
    // Otherwise: a.lua of PlugA fails its check and is neither installed nor
    // recorded; everything else is.
    bool archiveFails;
};

class SignedUpdateAttackTest : public SignedUpdateTest,
                               public ::testing::WithParamInterface<Attack> {
public:
    // Publish is protected in SignedUpdateTest. These public members let the tamper lambdas, which
    // sit outside the class, reach it.
    void PublishMadeAt(std::int64_t now) { Publish(now); }
    void FlipOneByteOfArchiveA() {
        std::string bytes = m_dir.ReadFile(kArchiveA);
        // Flipping bit 0x20 of the middle byte keeps the size the same, so only a content check
        // can notice the change.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
        m_dir.WriteFile(kArchiveA, bytes);
    }
    void ServeALargeFileForArchiveA() {
        // Far more than listed: refused when announced, never read to its end.
        m_dir.WriteFile(kArchiveA, m_dir.ReadFile(kRoot + "down/dx/3/PlugB/big.dat.zip"));
        m_dir.WriteFile(kRoot + "down/wt/2/PlugA/a.lua.zip",
                        m_dir.ReadFile(kRoot + "down/dx/3/PlugB/big.dat.zip"));
    }
    // B's archive is a real archive, but its bytes are not the ones listed for A's archive.
    void SwapArchiveAWithB() { m_dir.WriteFile(kArchiveA, m_dir.ReadFile(kArchiveB)); }
    void ReplayOlderManifest() {
        // The client took the newer one; the attacker serves the older again.
        const std::string older = m_dir.ReadFile(kManifestFile);
        const std::string olderSignature = m_dir.ReadFile(kSignatureFile);
        // Publishing ten seconds ahead of now gives a serial above the first one (the clock is the
        // serial's floor). The update then makes the client remember that higher serial.
        Publish(platform::CurrentUnixTime() + 10);
        ASSERT_EQ(Update().rc, 0);
        // Removing PlugA leaves the replayed update something to install. If the replay is
        // refused, the folder stays missing, just as in the snapshot taken before Update.
        DeleteTree(m_dir / "game/interface/PlugA");
        m_dir.WriteFile(kManifestFile, older);
        m_dir.WriteFile(kSignatureFile, olderSignature);
    }
    void ServeVersionListOfTheLastRelease() {
        // Mix and match: the current manifest with the lists of the release
        // before (the freeze an attacker gets by holding lists back).
        const std::string list = kRoot + "ver/verlist9.dat";
        const std::string older = m_dir.ReadFile(list);
        std::string settings = kPublishSettings;
        // "Version=7" is nine characters. It becomes "Version=8", so the new release changes
        // PlugA's version and its version list.
        settings.replace(settings.find("Version=7"), 9, "Version=8");
        m_dir.WriteFile("src/manifest.ini", settings);
        Publish(platform::CurrentUnixTime() + 10);
        // The list has to differ, or putting the old one back would test nothing.
        ASSERT_NE(m_dir.ReadFile(list), older);
        m_dir.WriteFile(list, older);
    }
    // Nine days back with the default seven-day lifetime means the manifest expired two days ago,
    // beyond the slack that ExpiredWithinTheClockSlackInstalls stays inside.
    void Expire() { Publish(platform::CurrentUnixTime() - 9 * 24 * 3600); }
    void SignWithAnotherKey() {
        // The edit does nothing: the content is the maker's, and only the signing key differs.
        Resign([](std::string&) {}, m_dir / "keys/attacker.key");
    }
    void DropSignature() { platform::DeleteFileAt(m_dir / kSignatureFile); }
    void DropManifest() { platform::DeleteFileAt(m_dir / kManifestFile); }
    void ListAnotherSizeForTheUnpackedFileOfA() {
        // A manifest that does not fit its own archive (a maker's slip): the
        // archive passes, the file it unpacks does not.
        Resign(
            [](std::string& text) {
                // Finds the manifest line for PlugA/a.lua. rfind gives the newline before it, and
                // the size runs from after "unpacked " to the next space.
                const std::size_t at = text.find(" PlugA/a.lua\n");
                const std::size_t lineStart = text.rfind('\n', at) + 1;
                const std::size_t sizeStart = lineStart + std::string("unpacked ").size();
                const std::size_t sizeEnd = text.find(' ', sizeStart);
                // The unpacked size becomes 7, while the archive's own listing stays true. The
                // archive check passes and the unpacked file fails.
                text.replace(sizeStart, sizeEnd - sizeStart, "7");
            },
            m_dir / "keys/manifest.key");
    }
    void ListHugeSizeForArchiveA() {
        Resign(
            [](std::string& text) {
                const std::size_t at = text.find(" 2/PlugA/a.lua.zip\n");
                const std::size_t lineStart = text.rfind('\n', at) + 1;
                const std::size_t sizeStart = lineStart + std::string("line ").size();
                const std::size_t sizeEnd = text.find(' ', sizeStart);
                // 1099511627776 is 2^40 bytes, far beyond the archive's real size, while the
                // archive's bytes still match in content.
                text.replace(sizeStart, sizeEnd - sizeStart, "1099511627776");
            },
            m_dir / "keys/manifest.key");
    }
};

TEST_P(SignedUpdateAttackTest, IsStoppedAndNothingElseSuffers) {
    const Attack& attack = GetParam();
    Publish();
    attack.tamper(*this);
    // The snapshot is taken after tamper, because some tampers (the replay) have already installed
    // files.
    const Tree before = Installed();
    const auto run = Update();
    SCOPED_TRACE(run.out + run.err);
    // A refused run must exit with 1, print the refusal text and leave the installed files exactly
    // as they were.
    if (attack.refusal != nullptr) {
        EXPECT_EQ(run.rc, 1);
        EXPECT_NE(run.out.find(attack.refusal), std::string::npos);
        EXPECT_EQ(Installed(), before);
        return;
    }
    Tree expected = kInstalled;
    // When the archive fails, only PlugA/a.lua is missing, PlugA has no recorded version and no
    // .down partial file remains. PlugB is still installed and recorded.
    if (attack.archiveFails) {
        EXPECT_EQ(run.rc, 1);
        EXPECT_NE(run.out.find("文件校验失败，未安装：PlugA a.lua.zip"), std::string::npos);
        expected.erase("PlugA/a.lua");
        EXPECT_EQ(Recorded("PlugA"), "");
        EXPECT_FALSE(platform::FileExists(m_dir / "game/interface/PlugA/a.lua.down"));
    } else {
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(Recorded("PlugA"), "7");
    }
    EXPECT_EQ(Installed(), expected);
    EXPECT_EQ(Recorded("PlugB"), "4");
}

// gtest calls PrintTo to show a parameter in failure messages, so the attack's name is printed
// instead of the raw struct bytes.
void PrintTo(const Attack& attack, std::ostream* out) {
    *out << attack.name;
}

// Each instance is named after its attack, so every name must be a valid gtest name made of
// letters, digits and underscores.
std::string AttackName(const ::testing::TestParamInfo<Attack>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, SignedUpdateAttackTest,
    ::testing::Values(
        Attack{"CorrectManifestInstalls", [](SignedUpdateAttackTest&) {}, nullptr, false},
        Attack{"ExpiredWithinTheClockSlackInstalls",
               [](SignedUpdateAttackTest& t) {
                   // Seven days and twelve hours ago with the seven-day lifetime means the
                   // manifest expired twelve hours ago, and the client is still expected to
                   // install.
                   t.PublishMadeAt(platform::CurrentUnixTime() - 7 * 24 * 3600 - 12 * 3600);
               },
               nullptr, false},
        Attack{"ArchiveChangedInOneByteSameSize",
               [](SignedUpdateAttackTest& t) { t.FlipOneByteOfArchiveA(); }, nullptr, true},
        Attack{"ArchiveSwappedWithAnotherPluginsArchive",
               [](SignedUpdateAttackTest& t) { t.SwapArchiveAWithB(); }, nullptr, true},
        Attack{"SizeListedFarLargerThanTheFile",
               [](SignedUpdateAttackTest& t) { t.ListHugeSizeForArchiveA(); }, nullptr, true},
        Attack{"UnpackedFileListedWithAnotherSize",
               [](SignedUpdateAttackTest& t) { t.ListAnotherSizeForTheUnpackedFileOfA(); }, nullptr,
               true},
        Attack{"FileServedFarLargerThanListed",
               [](SignedUpdateAttackTest& t) { t.ServeALargeFileForArchiveA(); }, nullptr, true},
        Attack{"OlderSignedManifestReplayed",
               [](SignedUpdateAttackTest& t) { t.ReplayOlderManifest(); }, "比本机已用过的", false},
        Attack{"VersionListOfTheLastRelease",
               [](SignedUpdateAttackTest& t) { t.ServeVersionListOfTheLastRelease(); },
               "插件更新失败", false},
        Attack{"Expired", [](SignedUpdateAttackTest& t) { t.Expire(); }, "过期", false},
        Attack{"SignedByAnotherKey", [](SignedUpdateAttackTest& t) { t.SignWithAnotherKey(); },
               "签名无效", false},
        Attack{"SignatureMissing", [](SignedUpdateAttackTest& t) { t.DropSignature(); },
               "无法下载服务器的文件清单", false},
        Attack{"ManifestMissing", [](SignedUpdateAttackTest& t) { t.DropManifest(); },
               "无法下载服务器的文件清单", false}),
    AttackName);

TEST_F(SignedUpdateTest, ExpiryRefusalNamesTheDate) {
    // Made nine days ago, so the expiry at made + 7 days lies two days in the past.
    const std::int64_t made = platform::CurrentUnixTime() - 9 * 24 * 3600;
    Publish(made);
    const auto run = Update();
    EXPECT_EQ(run.rc, 1);
    // The refusal must contain the expiry date in the form FormatUtcTime gives.
    const std::string date = FormatUtcTime(made + 7 * 24 * 3600);
    EXPECT_NE(run.out.find("已于" + date + "过期"), std::string::npos) << run.out;
    // A refused run never creates PlugA's folder.
    EXPECT_FALSE(platform::PathExists(m_dir / "game/interface/PlugA"));
}

TEST_F(SignedUpdateTest, VerifyListsChangedAndDeletedFilesAndRepairRestoresThem) {
    Publish();
    ASSERT_EQ(Update().rc, 0);
    auto clean = Verify(false);
    EXPECT_EQ(clean.rc, 0) << clean.out << clean.err;

    // One file is changed and one is deleted. A verify without --repair must report both, exit
    // with 1 and leave the recorded versions alone.
    m_dir.WriteFile("game/interface/PlugA/a.lua", "-- a, changed by someone\n");
    platform::DeleteFileAt(m_dir / "game/interface/PlugB/big.dat");
    const auto found = Verify(false);
    EXPECT_EQ(found.rc, 1);
    EXPECT_NE(found.out.find("已修改  PlugA/a.lua"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find("缺少  PlugB/big.dat"), std::string::npos) << found.out;
    EXPECT_EQ(Recorded("PlugA"), "7");  // verify alone changes nothing

    // With --repair, every file matches kInstalled again and both recorded versions stay as they
    // were.
    const auto repaired = Verify(true);
    EXPECT_EQ(repaired.rc, 0) << repaired.out << repaired.err;
    EXPECT_EQ(Installed(), kInstalled);
    EXPECT_EQ(Recorded("PlugA"), "7");
    EXPECT_EQ(Recorded("PlugB"), "4");
}

TEST_F(SignedUpdateTest, AKilledRunResumesAndTheWholeFileIsChecked) {
    Publish();
    // While .slow exists, the nginx rule from SetUp limits the rate to 16k, so big.dat.zip, around
    // 400000 bytes, takes roughly 24 seconds.
    m_dir.WriteFile("tree/.slow", "");
    test::ServerProcess run;
    ASSERT_TRUE(run.Start({KALDRA_BINARY_DIR "/morvikcj", "--program-folder", m_dir / "client/",
                           "update", "--game-folder", m_dir / "game", "--keep"},
                          m_dir / "killed-run.log"));
    // Killed once the large archive is partly on disk; the guard only stops
    // a hang.
    const std::string partial = m_dir / "game/interface/PlugB/big.dat.down";
    // Polls every 10 ms until the .down file has any bytes, for at most 60 seconds.
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 60000;
    while (platform::FileSize(partial).value_or(0) == 0 &&
           platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(10);
    }
    // Killing the client partway leaves the partial .down file on disk for the next run.
    run.Kill();
    ASSERT_GT(platform::FileSize(partial).value_or(0), 0u);

    // Lifts the rate limit so the resumed run finishes quickly.
    platform::DeleteFileAt(m_dir / "tree/.slow");
    const auto resumed = Update();
    EXPECT_EQ(resumed.rc, 0) << resumed.out << resumed.err;
    EXPECT_EQ(Installed(), kInstalled);
    // A 206 in the access log shows that the second run asked for a byte range and continued the
    // file instead of starting over.
    EXPECT_NE(m_nginx->AccessLog().find("big.dat.zip HTTP/1.1\" 206"), std::string::npos);
}

// A partial archive a run left behind: the whole file is checked, whatever
// part of it the resume kept, and a start from byte 0 checks the new bytes.
struct KeptPart {
    const char* name;
    bool changeAByte;       // the kept part differs from the served archive
    bool ofAnotherVersion;  // its side file names another version: 200, from 0
};

class SignedResumeTest : public SignedUpdateTest, public ::testing::WithParamInterface<KeptPart> {};

TEST_P(SignedResumeTest, ChecksTheWholeFile) {
    const KeptPart& c = GetParam();
    Publish();
    const std::string partial = m_dir / "game/interface/PlugB/big.dat.down";
    // The kept part is the first half of the archive as served.
    std::string kept = m_dir.ReadFile(kRoot + "down/dx/3/PlugB/big.dat.zip");
    kept.resize(kept.size() / 2);
    if (c.changeAByte) {
        // Flips bit 0x40 of the byte a third of the way into the kept part, so the bad byte lies
        // inside the range the resume does not fetch again.
        kept[kept.size() / 3] = static_cast<char>(kept[kept.size() / 3] ^ 0x40);
    }
    // In the other-version case, the partial file is 300000 unrelated random bytes and the kept
    // archive half is not used.
    m_dir.WriteFile("game/interface/PlugB/big.dat.down",
                    c.ofAnotherVersion ? Random(300000) : kept);
    if (c.ofAnotherVersion) {
        // The side file at ValidatorPathFor(partial) holds a validator that does not match the
        // served archive, so the client must discard the part and fetch from byte 0.
        ASSERT_TRUE(
            SavePartialValidator(ValidatorPathFor(partial), PartialValidator{"\"other\"", ""}));
    }

    const auto run = Update();
    SCOPED_TRACE(run.out + run.err);
    const std::string log = m_nginx->AccessLog();
    // A kept part of the served archive resumes with a 206. A part of another version restarts
    // with a 200.
    EXPECT_NE(
        log.find(c.ofAnotherVersion ? "big.dat.zip HTTP/1.1\" 200" : "big.dat.zip HTTP/1.1\" 206"),
        std::string::npos)
        << log;
    // In every case, success or failure, no .down file is left behind.
    EXPECT_FALSE(platform::FileExists(partial));
    if (!c.changeAByte) {
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(Installed(), kInstalled);
        EXPECT_EQ(Recorded("PlugB"), "4");
        return;
    }
    // The changed byte sits in the kept half, so the whole-file check fails. Nothing of big.dat is
    // installed and PlugB gets no recorded version.
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.out.find("文件校验失败，未安装：PlugB big.dat.zip"), std::string::npos);
    EXPECT_FALSE(platform::FileExists(m_dir / "game/interface/PlugB/big.dat"));
    EXPECT_EQ(Recorded("PlugB"), "");
    // Nothing of the bad part is kept: the next run fetches the file whole.
    const auto again = Update();
    EXPECT_EQ(again.rc, 0) << again.out << again.err;
    EXPECT_EQ(Installed(), kInstalled);
}

INSTANTIATE_TEST_SUITE_P(KeptParts, SignedResumeTest,
                         ::testing::Values(KeptPart{"OfTheServedArchive", false, false},
                                           KeptPart{"ChangedInOneByte", true, false},
                                           KeptPart{"OfAnotherVersion", false, true}),
                         [](const ::testing::TestParamInfo<KeptPart>& info) {
                             // gtest needs a std::string test name, so the char pointer is
                             // converted.
                             return std::string(info.param.name);
                         });

TEST_F(SignedUpdateTest, WithoutTheKeyNoManifestIsAskedFor) {
    Publish();
    platform::DeleteFileAt(m_dir / kManifestFile);
    // Without the manifest public key, the client does not check a manifest. The manifest file is
    // also deleted, so if the update asked for it, the run would fail.
    ASSERT_TRUE(platform::DeletePrivateProfileKey(install::kSection, install::kManifestPublicKey,
                                                  m_dir / "client/InstallSet.ini"));
    const auto run = Update();
    EXPECT_EQ(run.rc, 0) << run.out << run.err;
    EXPECT_EQ(Installed(), kInstalled);
    // No manifest serial file is written when no manifest is used.
    EXPECT_FALSE(
        platform::FileExists(m_dir / ("game/interface/" + std::string(kManifestSerialFile))));
    // Verify still exits with 1 here even though every file is installed.
    EXPECT_EQ(Verify(false).rc, 1);
}

}  // namespace
}  // namespace kaldra::publish
