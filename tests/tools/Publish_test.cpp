// The publisher's tree read back the way the client reads it: remote
// settings through the settings reader, version lists through the file
// cipher, every address formed from the patterns as the update run forms
// it, fetched by our download engine from the reference server and from real
// nginx, and unpacked with our zip reader into an interface folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/InstallSettings.h"
#include "config/LocalSettings.h"
#include "config/RemoteSettings.h"
#include "net/CHttpDownloader.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "publish/Publisher.h"
#include "publish/Signing.h"
#include "refserver/RefServer.h"
#include "support/FileCipher.h"
#include "support/Md5.h"
#include "support/NginxServer.h"
#include "support/SignatureCheck.h"
#include "support/TempDir.h"
#include "support/ZipArchive.h"
#include "support/ZipTestKit.h"
#include "update/ClientState.h"
#include "update/ListFormats.h"
#include "update/MapCheck.h"
#include "update/NetFetcher.h"
#include "update/RunSettings.h"
#include "update/StartupFetch.h"
#include "update/VersionLists.h"

namespace kaldra::publish {
namespace {

using test::TempDir;
using test::Tree;

// The 27 keys in the order remote.ini must list them. The test compares line i+1 with entry i, so
// the file has one leading line that the loop skips, 28 lines in all.
const char* const kRemoteKeys[] = {
    "DOWNLOAD_TEXT",
    "UPDATE_URL",
    "SOFT_DOWNLOAD_URL",
    "SOFT_VERSION",
    "PLUGINFO_URL",
    "PLUGINFO_URL_1",
    "DOWNLOAD_URL_2",
    "DOWNLOAD_URL_2_1",
    "DOWNLOAD_URL_3",
    "DOWNLOAD_URL_3_1",
    "VERSION_URL",
    "HOME_URL",
    "INFORMATION_URL",
    "FORUM_URL",
    "HELP_URL",
    "NO_WEB",
    "AD_WEB",
    "PLUG_HOME_WEB",
    "KALDRAMAP_FILES_MD5",
    "MORVIKBK_DOWNLOAD_URL",
    "MORVIKBKNAME",
    "XIEYI_URL",
    "MORVIKBK_VERSION",
    "MYMACRO_BIZ_BUILD_DOMAIN",
    "URL_USER_LOGIN",
    "URL_DATA_POST",
    "URL_USER_REGISTER",
};

// Four plugins: Main is forced, PlugA and the map plugin are on by default, and PlugP is only on
// list 3 with Default=0. Tests edit this text by finding exact pieces such as "Version=7",
// "Id=30", "List=3" and "Partners=0,3", so each piece's first match must stay the intended line.
// Run also passes the live server's address in PublishOptions.
const char* const kManifest =
    "[Publish]\n"
    "BaseUrl=http://127.0.0.1:1\n"
    "Partners=0,3\n"
    "Notes=notes.txt\n"
    "UpdateProgram=update.exe\n"
    "Scanner=scanner\n"
    "\n"
    "[Plugin Main]\n"
    "Id=1\nVersion=100\nForced=1\n"
    "\n"
    "[Plugin PlugA]\n"
    "Name=插件甲\nSize=3KB\nDescription=说明，带逗号\nDefault=1\nId=2\nVersion=7\n"
    "\n"
    "[Plugin MORVIK_Map]\n"
    "Name=地图\nDefault=1\nId=20\nVersion=1\n"
    "\n"
    "[Plugin PlugP]\n"
    "Name=伙伴\nDefault=0\nId=30\nVersion=2\nList=3\n";

// The source folder every test starts from, relative to the manifest.
const Tree kSource = {
    {"plugins/Main/main.lua", "-- main\n"},
    {"plugins/PlugA/a.lua", "-- a\n"},
    {"plugins/PlugA/skin/frame.tga", std::string("\0\x01\x02tga", 6)},
    {"plugins/PlugA/@interface/Main/hook.lua", "-- hook into Main\n"},
    {"plugins/PlugA/说明.txt", "说明\n"},
    {"plugins/PlugA/.gitkeep", ""},
    {"plugins/MORVIK_Map/maps/m1.map", "map one\n"},
    {"plugins/MORVIK_Map/maps/sub/m2.map", "map two\n"},
    {"plugins/PlugP/p.lua", "-- partner 3\n"},
    {"notes.txt", "更新说明\n第二行\n"},
    {"update.exe", "#!/bin/sh\necho updater\n"},
    {"scanner/bkgameembed.dll", "dll"},
    {"scanner/beikescan-morvik.exe", "exe"},
};

// The interface folder a full update should leave (UTF-8 local names).
const Tree kInstalled = {
    {"Main/main.lua", "-- main\n"},
    {"Main/hook.lua", "-- hook into Main\n"},
    {"PlugA/a.lua", "-- a\n"},
    {"PlugA/skin/frame.tga", std::string("\0\x01\x02tga", 6)},
    {"PlugA/说明.txt", "说明\n"},
    {"MORVIK_Map/maps/m1.map", "map one\n"},
    {"MORVIK_Map/maps/sub/m2.map", "map two\n"},
    {"PlugP/p.lua", "-- partner 3\n"},
};

// Splits on LF and drops one trailing CR per line, so CRLF files compare like LF ones. A final
// newline adds no empty line, and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Replaces only the first %d, e.g. Format("ver/verlist%d.dat", 9) gives "ver/verlist9.dat". A
// pattern without %d comes back unchanged.
std::string Format(const std::string& pattern, int number) {
    std::string out = pattern;
    const auto at = out.find("%d");
    if (at != std::string::npos) {
        out.replace(at, 2, std::to_string(number));
    }
    return out;
}

// The addresses, destination and unpack folder of one list line, formed as
// the update run forms them (interface folder IF, local names in UTF-8).
struct ItemPlan {
    // Download address built from the pattern, the id and the list line.
    std::string url;
    // Local file the archive is downloaded to: the line's UTF-8 name without its last extension.
    std::string destination;
    // Folder the archive is unpacked into.
    std::string unpackFolder;
};

ItemPlan PlanItem(const std::string& pattern, int id, const std::string& folder,
                  const std::string& line, const std::string& interfaceFolder) {
    // Every URL starts from the formatted pattern plus "/". URLs take the raw list line, while
    // local paths use its UTF-8 form from GbkToUtf8.
    const std::string base = Format(pattern, id) + "/";
    const std::string local = platform::GbkToUtf8(line);
    // Drops the last extension, so "a.lua.zip" becomes "a.lua". With no dot, rfind gives npos and
    // the whole name stays.
    std::string stem = local.substr(0, local.rfind('.'));
    auto slashes = [](std::string text) {
        for (char& c : text) {
            c = c == '\\' ? '/' : c;
        }
        return text;
    };
    ItemPlan plan;
    // A line holding "..\\" leaves the plugin's folder. For example, "..\\Main\\hook.lua.zip"
    // fetches base + "Main\\hook.lua.zip", lands at IF/Main/hook.lua and unpacks into IF itself.
    if (line.find("..\\") != std::string::npos) {
        plan.url = base + line.substr(line.find('\\') + 1);
        plan.destination = interfaceFolder + "/" + slashes(stem.substr(stem.find('\\') + 1));
        plan.unpackFolder = interfaceFolder;
    } else if (line.front() == '\\') {
        plan.url = base + folder + slashes(line);
        plan.destination = interfaceFolder + "/" + folder + slashes(stem);
        plan.unpackFolder =
            interfaceFolder + "/" + folder + slashes(stem.substr(0, stem.rfind('\\')));
    } else {
        plan.url = base + folder + "/" + line;
        plan.destination = interfaceFolder + "/" + folder + "/" + stem;
        plan.unpackFolder = interfaceFolder + "/" + folder;
    }
    return plan;
}

// Each test gets a fresh temporary folder holding the source and an empty output tree. The
// reference server already serves that tree, so files a later Run writes can be fetched at once.
class PublishTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.WriteFile("src/manifest.ini", kManifest);
        test::WriteTree(m_dir / "src", kSource);
        platform::CreateFolders(m_dir / "tree");
        refserver::RefServerOptions options;
        options.root = m_dir / "tree";
        m_server = std::make_unique<refserver::RefServer>(options);
        std::string error;
        // A fatal failure in SetUp keeps the test body from running when the server cannot start.
        ASSERT_TRUE(m_server->Start(&error)) << error;
    }

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_server->Port()); }

    // Publishes src into tree, with the key at keys/publish.key and the client's install settings
    // at client/InstallSet.ini. The key file stays between Runs within one test. The outcome is
    // checked with EXPECT, so a wrong result is recorded and the report is still returned.
    PublishReport Run(bool expectOk = true, std::string* errorOut = nullptr) {
        PublishOptions options;
        options.manifestPath = m_dir / "src/manifest.ini";
        options.outFolder = m_dir / "tree";
        options.keyFile = m_dir / "keys/publish.key";
        options.baseUrl = BaseUrl();
        options.installSetPath = m_dir / "client/InstallSet.ini";
        PublishReport report;
        std::string error;
        EXPECT_EQ(Publish(options, report, error), expectOk) << error;
        if (errorOut) {
            *errorOut = error;
        }
        return report;
    }

    // Reads a key from the URLInfo section of the fetched remote.ini, up to 512 bytes, and gives
    // "" when the key is absent. It only works after FetchRemoteSettings.
    std::string Remote(const char* key) {
        const std::string file = m_dir / "client/remote.ini";
        return platform::GetPrivateProfileString("URLInfo", key, "", 512, file);
    }

    // Fetches the remote settings file as the client does, under a name the
    // client's own reader does not delete.
    void FetchRemoteSettings(const std::string& mirrorKey) {
        // The mirror address comes from the install settings Run wrote under client/, so a
        // successful download also shows they lead to the published tree.
        const std::string mirror = install::ReadInstallSetting(m_dir / "client/", mirrorKey);
        CHttpDownloader loader;
        ASSERT_EQ(loader.Download(mirror, m_dir / "client/remote.ini", true), kDownloadDone);
    }

    std::string DecipherList(const std::string& url) {
        CHttpDownloader loader;
        // Deleted first so that a failed download cannot leave the previous list to be deciphered
        // again.
        platform::DeleteFileAt(m_dir / "client/encryption.txt");
        EXPECT_EQ(loader.Download(url, m_dir / "client/encryption.txt", false), kDownloadDone);
        EXPECT_TRUE(DecryptFile(m_dir / "client/encryption.txt", m_dir / "client/temporary.dat",
                                "tolvanir"));
        const std::string text = m_dir.ReadFile("client/temporary.dat");
        // Drops everything from the first NUL byte on; without a NUL the whole text is kept.
        return text.substr(0, text.find('\0'));
    }

    // A whole first installation with the given download line patterns.
    void InstallEverything(const std::string& pattern, const std::string& listPattern,
                           const std::function<std::string(std::string_view)>& rebase) {
        // Reads lists 9 then 3, installs every line into game/interface, and compares the result
        // with kInstalled. rebase maps each URL built here, while listPattern must arrive already
        // rebased by the caller.
        const std::string interfaceFolder = m_dir / "game/interface";
        platform::CreateFolders(interfaceFolder);
        std::vector<std::string> entries;
        for (int list : {9, 3}) {
            for (const auto& line : SplitLines(DecipherList(Format(listPattern, list)))) {
                entries.push_back(line);
            }
        }
        // Lists 9 and 3 together must hold exactly four entries.
        ASSERT_EQ(entries.size(), 4u);
        CHttpDownloader loader;
        loader.SetPieceDelayMs(0);
        for (const auto& entry : entries) {
            // An entry "2=PlugA=7" gives first=1 and second=7, so id 2 and folder "PlugA"; the
            // version after the second '=' is not used here.
            const auto first = entry.find('=');
            const auto second = entry.find('=', first + 1);
            const int id = std::stoi(entry.substr(0, first));
            const std::string folder = entry.substr(first + 1, second - first - 1);
            // The plugin's own file list is fetched from the formatted pattern followed by
            // folder/folder.txt, read, then deleted.
            const std::string listFile = m_dir / ("client/" + folder + ".txt");
            ASSERT_EQ(loader.Download(rebase(Format(pattern, id) + folder + "/" + folder + ".txt"),
                                      listFile, false),
                      kDownloadDone)
                << folder;
            const auto lines = SplitLines(m_dir.ReadFile("client/" + folder + ".txt"));
            platform::DeleteFileAt(listFile);
            for (const auto& line : lines) {
                SCOPED_TRACE(line);
                ASSERT_FALSE(line.empty());
                platform::CreateFolders(interfaceFolder + "/" + folder);
                const ItemPlan plan = PlanItem(pattern, id, folder, line, interfaceFolder);
                platform::CreateFolders(platform::ParentFolderOf(plan.destination));
                ASSERT_EQ(loader.Download(rebase(plan.url), plan.destination, false),
                          kDownloadDone);
                ASSERT_TRUE(UnpackArchiveInto(plan.destination, plan.unpackFolder).Complete());
            }
        }
        // ReadTree lists folders as "name/" with empty content, so the expected tree adds each
        // created folder to kInstalled. No PlugA/@interface appears, because those files land in
        // Main.
        EXPECT_EQ(test::ReadTree(interfaceFolder), [] {
            Tree tree = kInstalled;
            for (const auto& folder : {"Main/", "PlugA/", "PlugA/skin/", "MORVIK_Map/",
                                       "MORVIK_Map/maps/", "MORVIK_Map/maps/sub/", "PlugP/"}) {
                tree[folder] = "";
            }
            return tree;
        }());
    }

    TempDir m_dir;
    std::unique_ptr<refserver::RefServer> m_server;
};

TEST_F(PublishTest, ClientReadsEveryListAndInstallsEveryFileFromBothLines) {
    Run();
    FetchRemoteSettings(std::string(install::kMirrorUrl1));
    // All keys, in the order the client reads them, none empty.
    const auto urlInfo = SplitLines(m_dir.ReadFile("client/remote.ini"));
    ASSERT_EQ(urlInfo.size(), 28u);
    for (std::size_t i = 0; i < std::size(kRemoteKeys); ++i) {
        EXPECT_EQ(urlInfo[i + 1].substr(0, urlInfo[i + 1].find('=')), kRemoteKeys[i]);
        EXPECT_FALSE(Remote(kRemoteKeys[i]).empty()) << kRemoteKeys[i];
    }

    // The client's own start: remote settings from mirror 1, the catalogue,
    // both version lists (partner 3), the selection and the first plan.
    ClientState state;
    state.programFolder = m_dir / "client/";
    // Partner 3 is set before the start, so the version fetch also reads list 3 and finds PlugP.
    ASSERT_TRUE(platform::WritePrivateProfileString("PartnerSet", "Partners", "3",
                                                    settings::PartnerSetPath(state.programFolder)));
    NetFetcher fetcher(state.programFolder);
    // The startup fetch must report mirror 1 and leave every remote key non-empty.
    ASSERT_EQ(
        FetchStartupSettings(state.programFolder, state.startup, fetcher, [](std::uint32_t) {})
            .mirror,
        1);
    ASSERT_EQ(state.startup.remoteSettingsState, RemoteSettingsState::Read);
    for (const auto& key : remote::kKeys) {
        EXPECT_FALSE(state.startup.remoteSettings.Get(key.name).empty()) << key.name;
    }
    struct Record {
        std::string folder, name, size, description;
        int defaultSelected;
    };
    // Expected names and descriptions are GBK, as the catalogue delivers them. Where the manifest
    // sets no Size, the expected size is "" for Main and 1KB for the map plugin and PlugP.
    const Record records[] = {
        {"Main", "", "", "", 1},
        {"PlugA", platform::Utf8ToGbk("插件甲"), "3KB", platform::Utf8ToGbk("说明，带逗号"), 1},
        {"MORVIK_Map", platform::Utf8ToGbk("地图"), "1KB", "", 1},
        {"PlugP", platform::Utf8ToGbk("伙伴"), "1KB", "", 0},
    };
    ASSERT_EQ(state.startup.pluginCatalogue.size(), std::size(records));
    for (std::size_t i = 0; i < std::size(records); ++i) {
        const PluginInfo& got = state.startup.pluginCatalogue[i];
        EXPECT_EQ(got.folder, records[i].folder);
        EXPECT_EQ(got.name, records[i].name);
        EXPECT_EQ(got.size, records[i].size);
        EXPECT_EQ(got.description, records[i].description);
        EXPECT_EQ(got.defaultSelected, records[i].defaultSelected);
    }
    MainFormLists lists;
    // 4 matches the four server entries checked next.
    ASSERT_EQ(
        FetchServerVersions(state.programFolder, state.startup.remoteSettings,
                            ReadRunSettings(state.programFolder).pluginListKey, fetcher, lists),
        4);
    auto folders = [](const VersionList& list) {
        std::vector<std::string> out;
        for (const auto& e : list) {
            out.push_back(std::to_string(e.id) + "=" + e.folder + "=" + std::to_string(e.version));
        }
        return out;
    };
    EXPECT_EQ(
        folders(lists.serverVersions),
        (std::vector<std::string>{"1=Main=100", "2=PlugA=7", "20=MORVIK_Map=1", "30=PlugP=2"}));
    EXPECT_EQ(folders(lists.forcedEntries), (std::vector<std::string>{"1=Main=100"}));
    SelectEntries(state.programFolder, state.startup.pluginCatalogue, lists);
    // PlugP, not on by default and not selected, stays out of the plan, which leaves three
    // entries.
    EXPECT_EQ(BuildUpdatePlan(lists, m_dir / "game"), UpdatePlanResult::Update);
    EXPECT_EQ(folders(lists.updatePlan),
              (std::vector<std::string>{"1=Main=100", "2=PlugA=7", "20=MORVIK_Map=1"}));
    // The partner-0 list exists and is empty.
    EXPECT_TRUE(ParseVersionList(DecipherList(Format(Remote("VERSION_URL"), 0))).entries.empty());
    CHttpDownloader loader;

    // Map checksums by bare name.
    ASSERT_EQ(loader.Download(Format(Remote("KALDRAMAP_FILES_MD5"), 20),
                              m_dir / "client/KaldramapMd5.txt", false),
              kDownloadDone);
    // Checksums are keyed by bare file name, so m2.map under maps/sub appears as m2.map. This is
    // why two maps with one bare name are refused in the bad-input test.
    const auto sums = ParseMapChecksums(m_dir.ReadFile("client/KaldramapMd5.txt"));
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[0].name + "=" + sums[0].checksum, "m1.map=" + Md5Hex("map one\n"));
    EXPECT_EQ(sums[1].name + "=" + sums[1].checksum, "m2.map=" + Md5Hex("map two\n"));

    // Notes in GBK with CR LF lines.
    ASSERT_EQ(loader.Download(Remote("DOWNLOAD_TEXT"), m_dir / "client/downInfo.txt", false),
              kDownloadDone);
    // The LF notes source is published with CRLF line ends and in GBK.
    EXPECT_EQ(m_dir.ReadFile("client/downInfo.txt"), platform::Utf8ToGbk("更新说明\r\n第二行\r\n"));

    // Every file through the first pattern of line 0, then again through the
    // second pattern of line 1, into a fresh game folder.
    const auto same = [](std::string_view url) { return std::string(url); };
    // The second install uses another download line. Moving the first game folder aside makes it
    // start empty, so it alone must produce the full tree.
    InstallEverything(Remote("DOWNLOAD_URL_2"), Remote("VERSION_URL"), same);
    platform::RenameOver(m_dir / "game", m_dir / "game1");
    InstallEverything(Remote("DOWNLOAD_URL_3_1"), Remote("VERSION_URL"), same);

    // Installed maps match the checksums; one changed locally is the only
    // line the map check keeps.
    ASSERT_EQ(loader.Download(Format(Remote("DOWNLOAD_URL_2"), 20) + "MORVIK_Map/MORVIK_Map.txt",
                              m_dir / "client/MORVIK_Map.txt", false),
              kDownloadDone);
    std::vector<std::string> lines = SplitLines(m_dir.ReadFile("client/MORVIK_Map.txt"));
    // CheckMapFiles keeps only the lines whose installed map differs from its checksum. With all
    // maps intact nothing stays; after m2.map is damaged only its line stays.
    std::vector<std::string> kept = lines;
    const std::string checksums =
        MapChecksumUrl(state.startup.remoteSettings, lists.serverVersions);
    CheckMapFiles(checksums, state.programFolder, fetcher, MapsFolderOf(m_dir / "game"), kept);
    EXPECT_TRUE(kept.empty());
    m_dir.WriteFile("game/interface/MORVIK_Map/maps/sub/m2.map", "damaged");
    CheckMapFiles(checksums, state.programFolder, fetcher, MapsFolderOf(m_dir / "game"), lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"\\maps\\sub\\m2.map.zip"}));
}

TEST_F(PublishTest, TreeServesFromPlainNginxToo) {
    if (!test::HaveProgram("nginx") && !platform::FileExists("/usr/sbin/nginx")) {
        GTEST_SKIP() << "nginx is not installed";
    }
    Run();
    test::NginxServer nginx(m_dir / "tree");
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // Mirror 2 is read here, so the two tests together fetch through both mirror settings.
    FetchRemoteSettings(std::string(install::kMirrorUrl2));
    const std::string ours = BaseUrl();
    const std::string theirs = nginx.Url("");
    // Rewrites only addresses that start with the reference server's base, e.g. ours + "/x"
    // becomes theirs + "/x", and leaves the rest unchanged. The list pattern is rebased by hand
    // because InstallEverything does not rebase it.
    const auto rebase = [&](std::string_view url) {
        std::string out(url);
        if (out.rfind(ours, 0) == 0) {
            out.replace(0, ours.size(), theirs);
        }
        return out;
    };
    InstallEverything(rebase(Remote("DOWNLOAD_URL_3")), rebase(Remote("VERSION_URL")), rebase);
}

TEST_F(PublishTest, SignaturesVerifyWithTheInstalledKey) {
    Run();
    FetchRemoteSettings(std::string(install::kMirrorUrl1));
    // The public key comes from the install settings as hex and must equal the contents of
    // keys/publish.key.pub without its final newline.
    const auto publicKey =
        FromHex(install::ReadInstallSetting(m_dir / "client/", install::kUpdateSigningKey));
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(ToHex(*publicKey) + "\n", m_dir.ReadFile("keys/publish.key.pub"));
    // The private key file must be readable and writable by its owner only, with no other
    // permission bits.
    EXPECT_EQ(std::filesystem::status(m_dir / "keys/publish.key").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const std::string scanner =
        install::ReadInstallSetting(m_dir / "client/", install::kScannerPackageUrl);
    // Checks both the updater address from remote.ini and the scanner package from the install
    // settings, each with its .sig file beside it.
    for (const std::string& url : {Remote("UPDATE_URL"), scanner}) {
        SCOPED_TRACE(url);
        const std::string local = "client/" + platform::LeafNameOf(url);
        CHttpDownloader loader;
        ASSERT_EQ(loader.Download(url, m_dir / local, false), kDownloadDone);
        ASSERT_EQ(loader.Download(url + ".sig", m_dir / (local + ".sig"), false), kDownloadDone);
        std::string data = m_dir.ReadFile(local);
        const std::string signature = m_dir.ReadFile(local + ".sig");
        // The client's own check, with the key from its installation settings.
        const std::string keyHex =
            install::ReadInstallSetting(m_dir / "client/", install::kUpdateSigningKey);
        EXPECT_EQ(VerifyFileSignature(m_dir / local, m_dir / (local + ".sig"), keyHex),
                  SignatureStatus::Valid);
        // Flipping the lowest bit of the middle byte must make the same signature a Mismatch.
        data[data.size() / 2] ^= 1;
        EXPECT_EQ(VerifyDetachedSignature(data, signature, keyHex), SignatureStatus::Mismatch);
    }
    // The scanner package unpacks to its two files.
    CHttpDownloader loader;
    ASSERT_EQ(loader.Download(scanner, m_dir / "client/beike.zip", false), kDownloadDone);
    ASSERT_TRUE(UnpackArchiveInto(m_dir / "client/beike.zip", m_dir / "scanner").Complete());
    EXPECT_EQ(test::ReadTree(m_dir / "scanner"),
              (Tree{{"beikescan-morvik.exe", "exe"}, {"bkgameembed.dll", "dll"}}));

    // A second publish keeps the key.
    const PublishReport again = Run();
    // keyCreated false and the unchanged public key show that the existing key file was reused.
    EXPECT_FALSE(again.keyCreated);
    EXPECT_EQ(again.publicKeyHex, ToHex(*publicKey));
}

TEST_F(PublishTest, NewVersionOfOnePluginChangesOnlyWhatMustChange) {
    Run();
    // A second Run over unchanged source must write and remove nothing.
    const PublishReport same = Run();
    EXPECT_TRUE(same.written.empty());
    EXPECT_TRUE(same.removed.empty());

    // Times of everything before the change (names relative to the tree).
    std::map<std::string, std::int64_t> before;
    // Records the modification time of each file, skipping folders and anything under .publish/,
    // to prove later that untouched files were not rewritten.
    for (const auto& [name, content] : test::ReadTree(m_dir / "tree")) {
        if (name.back() != '/' && name.rfind(".publish/", 0) != 0) {
            before[name] = *platform::FileModTime(m_dir / ("tree/" + name));
        }
    }

    std::string manifest = kManifest;
    // "Version=7" is nine characters long, so PlugA goes from version 7 to 8.
    manifest.replace(manifest.find("Version=7"), 9, "Version=8");
    m_dir.WriteFile("src/manifest.ini", manifest);
    m_dir.WriteFile("src/plugins/PlugA/a.lua", "-- a, second version\n");
    platform::DeleteFileAt(m_dir / "src/plugins/PlugA/skin/frame.tga");
    const PublishReport next = Run();

    // Both download lines, dx and wt, get the new a.lua archive and PlugA list and lose the
    // frame.tga archive, and verlist9.dat is the only version list rewritten.
    const std::string root = "kaldra-morvikcj/";
    const std::set<std::string> written(next.written.begin(), next.written.end());
    EXPECT_EQ(written, (std::set<std::string>{
                           root + "down/dx/2/PlugA/a.lua.zip",
                           root + "down/wt/2/PlugA/a.lua.zip",
                           root + "down/dx/2/PlugA/PlugA.txt",
                           root + "down/wt/2/PlugA/PlugA.txt",
                           root + "ver/verlist9.dat",
                       }));
    const std::set<std::string> removed(next.removed.begin(), next.removed.end());
    EXPECT_EQ(removed, (std::set<std::string>{root + "down/dx/2/PlugA/skin/frame.tga.zip",
                                              root + "down/wt/2/PlugA/skin/frame.tga.zip"}));
    // The skin folder, now empty, is removed as well.
    EXPECT_FALSE(platform::PathExists(m_dir / ("tree/" + root + "down/dx/2/PlugA/skin")));
    // Every file not written or removed must keep its old time.
    for (const auto& [name, time] : before) {
        if (!written.count(name) && !removed.count(name)) {
            EXPECT_EQ(platform::FileModTime(m_dir / ("tree/" + name)), time) << name;
        }
    }
}

// Each bad source must fail with an error naming the problem and leave both the tree and
// client/InstallSet.ini exactly as the good publish left them.
TEST_F(PublishTest, BadInputLeavesTheTreeAsItWas) {
    Run();
    const Tree tree = test::ReadTree(m_dir / "tree");
    const std::string installSet = m_dir.ReadFile("client/InstallSet.ini");
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* error;  // part of the reason
    };
    const auto manifestWith = [&](const std::string& from, const std::string& to) {
        // from and to are captured by value because the returned lambda outlives this call. The
        // piece must exist in kManifest, or find gives npos and replace throws out_of_range.
        return [&, from, to] {
            std::string text = kManifest;
            text.replace(text.find(from), from.size(), to);
            m_dir.WriteFile("src/manifest.ini", text);
        };
    };
    const Case cases[] = {
        {"blank in a file name", [&] { m_dir.WriteFile("src/plugins/PlugA/my file.lua", "x"); },
         "my file.lua"},
        {"percent in a file name", [&] { m_dir.WriteFile("src/plugins/PlugA/100%.lua", "x"); },
         "100%.lua"},
        {"two maps with one name",
         [&] { m_dir.WriteFile("src/plugins/MORVIK_Map/maps/other/m1.map", "x"); }, "m1.map"},
        {"missing plugin folder",
         [&] {
             m_dir.WriteFile("src/manifest.ini",
                             std::string(kManifest) + "[Plugin Gone]\nId=40\nVersion=1\n");
         },
         "Gone"},
        {"= in a description", manifestWith("Description=说明，带逗号", "Description=a=b"),
         "Description"},
        {"taken id", manifestWith("Id=30", "Id=2"), "Id 2"},
        {"list of no partner", manifestWith("List=3", "List=4"), "List 4"},
        {"partner 9", manifestWith("Partners=0,3", "Partners=9"), "partner 9"},
        {"unknown key", manifestWith("Forced=1", "Forcd=1"), "forcd"},
        {"version not a number", manifestWith("Version=100", "Version=1x"), "version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good source.
        m_dir.WriteFile("src/manifest.ini", kManifest);
        // Removing plugins entirely drops files an earlier case added, such as "my file.lua",
        // before the good source is written again.
        std::filesystem::remove_all(m_dir / "src/plugins");
        test::WriteTree(m_dir / "src", kSource);
        c.change();
        std::string error;
        Run(false, &error);
        // Only part of the message is checked, e.g. "Id 2" for the taken id.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(test::ReadTree(m_dir / "tree"), tree);
        EXPECT_EQ(m_dir.ReadFile("client/InstallSet.ini"), installSet);
    }
}

}  // namespace
}  // namespace kaldra::publish
