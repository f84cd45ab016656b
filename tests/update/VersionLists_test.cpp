// Catalogue and server version lists fetched from real nginx; the lists are
// enciphered by the test with the file cipher, as the maker's tools do.
#include "update/VersionLists.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/FileSystem.h"
#include "support/FileCipher.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "update/ListResultPrint.h"
#include "update/NetFetcher.h"
#include "update/RunSettings.h"

namespace kaldra {
namespace {

// Checks how the version lists and the plugin catalogue are fetched from a real nginx that serves
// the m_site folder. The fixture writes InstallSet.ini with the same kKey that PublishList
// enciphers with, and points the two list URLs at that site. FetchLists then reads the key back
// through ReadRunSettings and fills m_lists. Each case deletes and republishes both files before
// it fetches, so what one case publishes never reaches the next.
constexpr std::string_view kKey = "tolvanir";

// Joins entries as "id=folder:version" with single spaces, so {1,"Base",10} gives "1=Base:10" and
// an empty list gives "".
std::string Describe(const VersionList& list) {
    std::string out;
    for (const auto& e : list) {
        out += (out.empty() ? "" : " ") + std::to_string(e.id) + "=" + e.folder + ":" +
               std::to_string(e.version);
    }
    return out;
}

class ListServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_nginx.Running()) << m_nginx.ErrorLog();
        // The second test rewrites this file without PluginListKey to get the no-key path.
        m_program.WriteFile("InstallSet.ini", "[Install]\r\nPluginListKey=" + std::string(kKey) +
                                                  "\r\nDownloadPieceDelayMs=0\r\n");
        // list9 comes from versionUrl9 and list7 from the "VERSION_URL" slot; the expected strings
        // show list9's entries placed before list7's.
        m_remote.versionUrl9 = m_nginx.Url("/ver/list9.dat");
        m_remote.slots["VERSION_URL"] = m_nginx.Url("/ver/list7.dat");
    }

    // As a check does: the key as the request's settings read it.
    int FetchLists() {
        return FetchServerVersions(m_program.Path(), m_remote,
                                   ReadRunSettings(m_program.Path()).pluginListKey, m_fetcher,
                                   m_lists);
    }

    // Publishes plain text enciphered under the site's relative name.
    void PublishList(std::string_view relative, std::string_view plain) {
        // Goes through a scratch file because EncryptFile works from file to file.
        const std::string source = m_scratch.WriteFile("plain.txt", plain);
        const std::string target = m_site / relative;
        // Relative names such as "ver/list9.dat" need their parent folder before EncryptFile can
        // write there.
        ASSERT_TRUE(platform::CreateFolders(platform::ParentFolderOf(target)));
        ASSERT_TRUE(EncryptFile(source, target, kKey));
    }

    test::TempDir m_site;
    test::TempDir m_program;
    test::TempDir m_scratch;
    // Declared after m_site, so the folder exists before nginx is built to serve it.
    test::NginxServer m_nginx{m_site.Path()};
    RemoteSettings m_remote;
    MainFormLists m_lists;
    std::vector<PluginInfo> m_catalogue;
    // Declared after m_program, whose path it takes during construction.
    NetFetcher m_fetcher{m_program.Path()};
};

// A trailing '+' on a version puts the entry in forced entries as well: "12=MyPlugin=103+" shows
// up as "12=MyPlugin:103" in both strings.
struct FetchCase {
    const char* name;
    std::optional<std::string> list9;  // nullopt: not on the server
    std::optional<std::string> list7;
    int wantCount;
    std::string wantEntries;
    std::string wantForced;
    ListResult wantLastResult;
};

TEST_F(ListServer, BothListsInOrderWithForcedEntries) {
    // A default ListResult is what a fully fetched pair of lists reports.
    const ListResult kFetched;
    const ListResult kRefused = ListResult::DownloadFailed(kDownloadRefused);
    const FetchCase cases[] = {
        {"both lists", "1=Base=10\r\n12=MyPlugin=103+\r\n", "30=Extra=5\n31=Map=7+\n", 4,
         "1=Base:10 12=MyPlugin:103 30=Extra:5 31=Map:7", "12=MyPlugin:103 31=Map:7", kFetched},
        {"empty line ends a list", "1=Base=10\n\n2=Late=1\n", "3=C=1\n", 2, "1=Base:10 3=C:1", "",
         kFetched},
        {"duplicates across lists stay", "1=A=1\n", "1=A=1+\n", 2, "1=A:1 1=A:1", "1=A:1",
         kFetched},
        // The second list's failure must not re-read the first list's plain
        // file: it would count every entry twice.
        {"second list missing", "1=A=1\n2=B=2+\n", std::nullopt, 2, "1=A:1 2=B:2", "2=B:2",
         kRefused},
        // Nor may a good second list hide the first one's failure.
        {"first list missing", std::nullopt, "5=E=1\n", 1, "5=E:1", "", kRefused},
        {"no list at all", std::nullopt, std::nullopt, 0, "", "", kRefused},
        {"empty lists", "", "", 0, "", "", kFetched},
        // 1,000 bytes: the cipher adds a whole chunk of zeros.
        {"list of exactly one cipher chunk", "1=A=" + std::string(994, '0') + "1\n", "", 1, "1=A:1",
         "", kFetched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go first, so a list the case leaves out really is absent from the server.
        platform::DeleteFileAt(m_site / "ver/list9.dat");
        platform::DeleteFileAt(m_site / "ver/list7.dat");
        if (c.list9) {
            PublishList("ver/list9.dat", *c.list9);
        }
        if (c.list7) {
            PublishList("ver/list7.dat", *c.list7);
        }
        // The stale value checks that knownFolders is rebuilt rather than appended to.
        m_lists.knownFolders = {"stale"};
        EXPECT_EQ(FetchLists(), c.wantCount);
        EXPECT_EQ(Describe(m_lists.serverVersions), c.wantEntries);
        EXPECT_EQ(Describe(m_lists.forcedEntries), c.wantForced);
        EXPECT_EQ(m_lists.lastListResult, c.wantLastResult);
        // knownFolders must mirror each server entry's folder, in the same order.
        ASSERT_EQ(m_lists.knownFolders.size(), m_lists.serverVersions.size());
        for (std::size_t i = 0; i < m_lists.knownFolders.size(); ++i) {
            EXPECT_EQ(m_lists.knownFolders[i], m_lists.serverVersions[i].folder);
        }
        // No encryption.txt may be left in the program folder after any case.
        EXPECT_FALSE(platform::PathExists(m_program / "encryption.txt"));
    }
}

TEST_F(ListServer, PlainFileStaysAndAMissingKeyReadsNothing) {
    PublishList("ver/list9.dat", "1=A=1\n");
    PublishList("ver/list7.dat", "2=B=1\n");
    EXPECT_EQ(FetchLists(), 2);
    // The deciphered plain file stays after a good fetch; the next fetch must not reuse it.
    EXPECT_TRUE(platform::FileExists(m_program / "temporary.dat"));

    // Without the deployment's key nothing can be deciphered; the plain file
    // left from the run before must not stand in for the lists.
    m_program.WriteFile("InstallSet.ini", "[Install]\r\nDownloadPieceDelayMs=0\r\n");
    // Without a key the fetch reads nothing, reports NotDeciphered and names PluginListKey in its
    // error.
    EXPECT_EQ(FetchLists(), 0);
    EXPECT_TRUE(m_lists.serverVersions.empty());
    EXPECT_TRUE(m_lists.knownFolders.empty());
    EXPECT_EQ(m_lists.lastListResult, ListResult::NotDeciphered());
    EXPECT_NE(m_lists.lastListError.find("PluginListKey"), std::string::npos);
}

// What a wrong key makes of a list is told from a list.
TEST(LooksDecipheredTest, TextOrNoise) {
    test::TempDir dir;
    const std::string plain = dir.WriteFile("plain.txt", "31=Small1=1\r\n32=Large=4+\r\n");
    const std::string empty = dir.WriteFile("empty.txt", "");
    ASSERT_TRUE(EncryptFile(plain, dir / "list.dat", kKey));
    ASSERT_TRUE(EncryptFile(empty, dir / "empty.dat", kKey));
    const auto decipher = [&](const char* name, std::string_view key) {
        EXPECT_TRUE(DecryptFile(dir / name, dir / "out.txt", key));
        // An unreadable output counts as "", which keeps a failed decipher from throwing.
        return platform::ReadWholeFile(dir / "out.txt").value_or("");
    };
    struct Case {
        const char* what;
        std::string text;
        bool looks;
    };
    const Case cases[] = {
        {"the right key", decipher("list.dat", kKey), true},
        {"an empty list, right key", decipher("empty.dat", kKey), true},
        {"a wrong key", decipher("list.dat", "wrong-key"), false},
        {"an empty list, wrong key", decipher("empty.dat", "wrong-key"), false},
        {"text without an entry", "just some words\r\n", false},
        {"a control byte before the padding", std::string("1=A=1\x01\r\n", 8), false},
        {"nothing at all", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LooksDeciphered(c.text), c.looks) << c.what;
    }
}

TEST_F(ListServer, CatalogueFromServerOrFromTheCopyOnDisk) {
    // A folder alone ("Base") is a whole entry, and the blank line ends the catalogue, so "Late"
    // is never read.
    m_site.WriteFile("cat/plugInfo.txt", "Base\r\nQuest=任务=1M=helper=0\r\n\r\nLate=l=1k=x=1\r\n");
    // An empty URL fails and adds nothing.
    EXPECT_FALSE(FetchCatalogue(m_program.Path(), m_fetcher, "", m_catalogue));
    EXPECT_TRUE(m_catalogue.empty());

    EXPECT_TRUE(
        FetchCatalogue(m_program.Path(), m_fetcher, m_nginx.Url("/cat/plugInfo.txt"), m_catalogue));
    ASSERT_EQ(m_catalogue.size(), 2u);
    EXPECT_EQ(m_catalogue[0].folder, "Base");
    EXPECT_EQ(m_catalogue[0].defaultSelected, 1);
    EXPECT_EQ(m_catalogue[1].name, "任务");
    // A good download keeps a copy in the program folder.
    EXPECT_TRUE(platform::FileExists(m_program / "plugInfo.txt"));

    // A failed download goes on with the copy on disk, and appends.
    EXPECT_TRUE(
        FetchCatalogue(m_program.Path(), m_fetcher, m_nginx.Url("/cat/missing.txt"), m_catalogue));
    // The fallback reads that copy and appends its two entries to the two already there: 2 + 2 =
    // 4.
    EXPECT_EQ(m_catalogue.size(), 4u);

    test::TempDir fresh;
    std::vector<PluginInfo> other;
    NetFetcher fetcher(fresh.Path());
    // A fresh folder has no copy to fall back on, so the call fails and the list stays empty.
    EXPECT_FALSE(FetchCatalogue(fresh.Path(), fetcher, m_nginx.Url("/cat/missing.txt"), other));
    EXPECT_TRUE(other.empty());
}

}  // namespace
}  // namespace kaldra
