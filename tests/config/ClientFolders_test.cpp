/*
 * Checks how the client picks its two folders: a per-user program folder and an install folder
 * holding the maker's files. DecideClientFolders takes a ClientFolderFacts record and returns a
 * layout with both paths. The record covers the executable folder, its writability, XDG_DATA_HOME,
 * HOME, the system data folder and a fileExists callback. The table tests feed invented facts, so
 * no real file system is consulted. FindClientFolders is then checked against the running process,
 * and PrepareClientFolders against a temp folder, where it creates the per-user folder and links
 * the maker's files into it unless the user already has a file of that name.
 */
#include "config/ClientFolders.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <set>
#include <string>

#include "config/InstallSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/UserDataFolder.h"
#include "support/HostTools.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// One row of the Linux table. The first five fields after the name are inputs to
// DecideClientFolders, and the last three are its expected result. Folder paths end in a slash,
// and an empty programFolder means no per-user folder could be named.
struct FolderCase {
    const char* name;
    const char* exeFolder;
    bool writable;
    const char* xdgDataHome;
    const char* home;
    std::set<std::string> existing;  // files that exist
    ClientLayout layout;
    const char* programFolder;
    const char* installFolder;
};

// Read across the rows, Portable needs an executable folder that is both writable and holds
// InstallSet.ini; everything else is Installed. The install folder is /etc/kaldra-morvik/ when it
// holds InstallSet.ini ahead of the share copy, the executable folder when it holds one itself, or
// else share/kaldra-morvik/ under the executable folder's parent (for /src/build/ that gives
// /src/share/kaldra-morvik/). The per-user folder comes from an absolute XDG_DATA_HOME, otherwise
// from an absolute HOME plus .local/share; with neither it is empty.
const FolderCase kFolderCases[] = {
    {"portable folder as the demo sets it up",
     "/opt/kaldra/",
     true,
     "",
     "/home/p",
     {"/opt/kaldra/InstallSet.ini"},
     ClientLayout::Portable,
     "/opt/kaldra/",
     "/opt/kaldra/"},
    {"package in /usr/bin",
     "/usr/bin/",
     false,
     "",
     "/home/p",
     {"/usr/share/kaldra-morvik/InstallSet.ini"},
     ClientLayout::Installed,
     "/home/p/.local/share/kaldra-morvik/",
     "/usr/share/kaldra-morvik/"},
    {"root may write /usr/bin, but it holds no InstallSet.ini",
     "/usr/bin/",
     true,
     "",
     "/root",
     {"/usr/share/kaldra-morvik/InstallSet.ini"},
     ClientLayout::Installed,
     "/root/.local/share/kaldra-morvik/",
     "/usr/share/kaldra-morvik/"},
    {"the administrator's copy in /etc comes first",
     "/usr/bin/",
     false,
     "",
     "/home/p",
     {"/etc/kaldra-morvik/InstallSet.ini", "/usr/share/kaldra-morvik/InstallSet.ini"},
     ClientLayout::Installed,
     "/home/p/.local/share/kaldra-morvik/",
     "/etc/kaldra-morvik/"},
    {"a read-only copy with its InstallSet.ini beside it",
     "/opt/kaldra/",
     false,
     "",
     "/home/p",
     {"/opt/kaldra/InstallSet.ini"},
     ClientLayout::Installed,
     "/home/p/.local/share/kaldra-morvik/",
     "/opt/kaldra/"},
    {"/usr/local prefix",
     "/usr/local/bin/",
     false,
     "",
     "/home/p",
     {},
     ClientLayout::Installed,
     "/home/p/.local/share/kaldra-morvik/",
     "/usr/local/share/kaldra-morvik/"},
    {"writable build folder without InstallSet.ini",
     "/src/build/",
     true,
     "",
     "/home/p",
     {},
     ClientLayout::Installed,
     "/home/p/.local/share/kaldra-morvik/",
     "/src/share/kaldra-morvik/"},
    {"XDG_DATA_HOME names the data home",
     "/usr/bin/",
     false,
     "/data/p",
     "/home/p",
     {},
     ClientLayout::Installed,
     "/data/p/kaldra-morvik/",
     "/usr/share/kaldra-morvik/"},
    {"a relative XDG_DATA_HOME is ignored",
     "/usr/bin/",
     false,
     "data",
     "/home/p",
     {},
     ClientLayout::Installed,
     "/home/p/.local/share/kaldra-morvik/",
     "/usr/share/kaldra-morvik/"},
    {"XDG_DATA_HOME with a trailing slash",
     "/usr/bin/",
     false,
     "/data/p/",
     "",
     {},
     ClientLayout::Installed,
     "/data/p/kaldra-morvik/",
     "/usr/share/kaldra-morvik/"},
    {"no home at all names no folder",
     "/usr/bin/",
     false,
     "",
     "",
     {},
     ClientLayout::Installed,
     "",
     "/usr/share/kaldra-morvik/"},
    {"a relative HOME names no folder either",
     "/usr/bin/",
     false,
     "",
     "home",
     {},
     ClientLayout::Installed,
     "",
     "/usr/share/kaldra-morvik/"},
};

TEST(ClientFolders, OneRuleForBothLayouts) {
    KALDRA_SKIP_ON_WINDOWS("the table's folders are Linux paths");
    for (const auto& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        ClientFolderFacts facts;
        facts.executableFolder = c.exeFolder;
        facts.executableFolderWritable = c.writable;
        facts.xdgDataHome = c.xdgDataHome;
        facts.home = c.home;
        // The lambda captures c by reference, so in each iteration the fake answers true only for
        // that row's existing paths and false for every other path.
        facts.fileExists = [&](const std::string& path) { return c.existing.count(path) > 0; };
        const ClientFolders folders = DecideClientFolders(facts);
        EXPECT_EQ(folders.layout, c.layout);
        EXPECT_EQ(folders.programFolder, c.programFolder);
        EXPECT_EQ(folders.installFolder, c.installFolder);
    }
}

// Where the system names the user's data folder (Windows' %APPDATA%), the
// per-user folder is there and the maker's files are beside the program:
// such a system has no /etc or share tree. The folders are real ones of a
// temp dir, so they are absolute on either system.
TEST(ClientFolders, TheSystemsDataFolderComesFirst) {
    test::TempDir dir;
    // exe ends in a separator, so exe + "InstallSet.ini" below names a file inside it. perUser is
    // the data folder plus kaldra-morvik with a trailing slash.
    const std::string exe = dir / "Program Files/Kaldra/";
    const std::string data = dir / "AppData/Roaming";
    const std::string perUser = dir / "AppData/Roaming/kaldra-morvik/";
    struct Case {
        const char* name;
        bool writable;
        bool installSetBeside;
        std::string systemDataFolder;
        std::string xdgDataHome;
        ClientLayout layout;
        std::string programFolder;
        std::string installFolder;
    };
    // Once systemDataFolder is absolute, no /etc or share folder is consulted: installFolder is
    // exe in every row, even the row without InstallSet.ini. A relative systemDataFolder counts as
    // none, so the last row falls back to XDG_DATA_HOME and yields dir/xdg/kaldra-morvik/. Only
    // the writable row with InstallSet.ini beside the executable becomes Portable, using exe for
    // both folders.
    const Case cases[] = {
        {"installed: the data folder, the maker's files beside the program", false, true, data, "",
         ClientLayout::Installed, perUser, exe},
        {"no InstallSet.ini anywhere: still beside the program, never /etc", true, false, data, "",
         ClientLayout::Installed, perUser, exe},
        {"the data folder wins over XDG_DATA_HOME", false, true, data, dir / "xdg",
         ClientLayout::Installed, perUser, exe},
        {"with a trailing separator", false, true, data + "/", "", ClientLayout::Installed, perUser,
         exe},
        {"a portable folder stays portable", true, true, data, "", ClientLayout::Portable, exe,
         exe},
        {"a relative data folder is none", false, true, "AppData", dir / "xdg",
         ClientLayout::Installed, dir / "xdg/kaldra-morvik/", exe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientFolderFacts facts;
        facts.executableFolder = exe;
        facts.executableFolderWritable = c.writable;
        facts.systemDataFolder = c.systemDataFolder;
        facts.xdgDataHome = c.xdgDataHome;
        // The only file that exists is InstallSet.ini in exe, and only in rows where
        // installSetBeside is set.
        facts.fileExists = [&](const std::string& path) {
            return c.installSetBeside && path == exe + "InstallSet.ini";
        };
        const ClientFolders folders = DecideClientFolders(facts);
        EXPECT_EQ(folders.layout, c.layout);
        EXPECT_EQ(folders.programFolder, c.programFolder);
        EXPECT_EQ(folders.installFolder, c.installFolder);
    }
}

// The test program's folder is writable but holds no InstallSet.ini, so the
// rule picks the per-user folder: on Windows under %APPDATA%, not one made
// from a HOME that Windows paths cannot use.
TEST(ClientFolders, TheRunningProcessNamesItsPerUserFolder) {
    const ClientFolders folders = FindClientFolders();
    ASSERT_EQ(folders.layout, ClientLayout::Installed);
    // An empty program folder means neither a system data folder nor a usable home was found. The
    // failure message then carries MissingUserDataFolderHint so the test environment can be
    // checked.
    ASSERT_FALSE(folders.programFolder.empty()) << platform::MissingUserDataFolderHint();
    EXPECT_TRUE(platform::IsAbsolutePath(folders.programFolder)) << folders.programFolder;
    const std::string system = platform::SystemUserDataFolder();
    // With a system data folder the expected path is exact. Without one, only the last path
    // component is compared, because the rest depends on the HOME or XDG_DATA_HOME of whoever runs
    // the tests.
    if (!system.empty()) {
        EXPECT_EQ(folders.programFolder, platform::JoinPath(system, kClientFolderName) + "/");
    } else {
        // substr drops the trailing slash before LeafNameOf takes the folder's own name.
        EXPECT_EQ(
            platform::LeafNameOf(folders.programFolder.substr(0, folders.programFolder.size() - 1)),
            kClientFolderName);
    }
}

TEST(ClientFolders, NamedFolderIsPortableWithItsSeparator) {
    // PortableFolders appends the missing separator to the given name and uses that one folder for
    // both roles.
    const ClientFolders folders = PortableFolders("/tmp/client");
    EXPECT_EQ(folders.layout, ClientLayout::Portable);
    EXPECT_EQ(folders.programFolder, "/tmp/client/");
    EXPECT_EQ(folders.installFolder, "/tmp/client/");
}

// A real per-user folder under a temp home, the maker's files in a temp
// share folder.
class PrepareTest : public ::testing::Test {
protected:
    // Reads a key from the [Install] section of a file in the per-user folder, following any link
    // PrepareClientFolders placed there. It passes an empty default and a buffer size of 512 to
    // GetPrivateProfileString.
    std::string Read(const std::string& file, const char* key) const {
        return platform::GetPrivateProfileString("Install", key, "", 512,
                                                 platform::JoinPath(m_folders.programFolder, file));
    }

    test::TempDir m_dir;
    // m_dir is declared before m_folders, so it is constructed first and its path is valid when
    // m_folders is built from it. Neither subfolder exists until a test writes into it or
    // PrepareClientFolders creates it.
    ClientFolders m_folders{ClientLayout::Installed, m_dir / "home/.local/share/kaldra-morvik/",
                            m_dir / "usr/share/kaldra-morvik/"};
};

TEST_F(PrepareTest, FirstStartCreatesTheUserFolderAndReadsTheMakersFiles) {
    KALDRA_SKIP_ON_WINDOWS("the maker's files reach the user's folder by symbolic links");
    // The maker's files must exist before the first prepare so the per-user folder receives links
    // to them. Their text uses CR LF line ends.
    m_dir.WriteFile("usr/share/kaldra-morvik/InstallSet.ini",
                    "[Install]\r\nMirrorUrl1=http://a/\r\n");
    m_dir.WriteFile("usr/share/kaldra-morvik/PartnerSet.ini", "[PartnerSet]\r\nPartners=7\r\n");
    ASSERT_TRUE(PrepareClientFolders(m_folders));
    EXPECT_TRUE(platform::IsFolder(m_folders.programFolder));
    // The user's saved login lives there: nobody else may look in.
#if !defined(_WIN32)
    struct stat st {};
    ASSERT_EQ(::stat(m_folders.programFolder.c_str(), &st), 0);
    // Only the permission bits are compared; 0700 leaves group and others with no access at all.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
    EXPECT_EQ(install::ReadInstallSetting(m_folders.programFolder, install::kMirrorUrl1),
              "http://a/");
    EXPECT_EQ(platform::GetPrivateProfileInt("PartnerSet", "Partners", 0,
                                             m_folders.programFolder + "PartnerSet.ini"),
              7);

    // A package upgrade reaches the user without another copy.
    m_dir.WriteFile("usr/share/kaldra-morvik/InstallSet.ini",
                    "[Install]\r\nMirrorUrl1=http://b/\r\n");
    // After the share copy is rewritten, a second prepare reads the new value. The per-user entry
    // is a link to the share file rather than a copy taken at first start.
    ASSERT_TRUE(PrepareClientFolders(m_folders));
    EXPECT_EQ(install::ReadInstallSetting(m_folders.programFolder, install::kMirrorUrl1),
              "http://b/");
}

TEST_F(PrepareTest, LinkFollowsTheInstallationThatHasTheFile) {
    KALDRA_SKIP_ON_WINDOWS("the maker's files reach the user's folder by symbolic links");
    m_dir.WriteFile("usr/share/kaldra-morvik/InstallSet.ini", "[Install]\r\nMirrorUrl1=share\r\n");
    m_dir.WriteFile("etc/kaldra-morvik/InstallSet.ini", "[Install]\r\nMirrorUrl1=etc\r\n");
    ASSERT_TRUE(PrepareClientFolders(m_folders));
    EXPECT_EQ(Read("InstallSet.ini", "MirrorUrl1"), "share");
    // Both install locations hold InstallSet.ini with different values. Pointing installFolder at
    // the etc copy and preparing again must repoint the existing link, as the second Read shows.
    m_folders.installFolder = m_dir / "etc/kaldra-morvik/";
    ASSERT_TRUE(PrepareClientFolders(m_folders));
    EXPECT_EQ(Read("InstallSet.ini", "MirrorUrl1"), "etc");
}

TEST_F(PrepareTest, UsersOwnFileIsLeftAlone) {
    m_dir.WriteFile("usr/share/kaldra-morvik/InstallSet.ini", "[Install]\r\nMirrorUrl1=maker\r\n");
    m_dir.WriteFile("home/.local/share/kaldra-morvik/InstallSet.ini",
                    "[Install]\r\nMirrorUrl1=mine\r\n");
    // The per-user InstallSet.ini is a regular file written before prepare. PrepareClientFolders
    // keeps it instead of replacing it with a link, so the user's value is the one read.
    ASSERT_TRUE(PrepareClientFolders(m_folders));
    EXPECT_FALSE(platform::IsLink(m_folders.programFolder + "InstallSet.ini"));
    EXPECT_EQ(Read("InstallSet.ini", "MirrorUrl1"), "mine");
}

TEST_F(PrepareTest, NoHomeNoFolderAndPortableWritesNothing) {
    // An Installed layout with an empty program folder is what DecideClientFolders returns when no
    // home is known. Preparing that layout fails.
    EXPECT_FALSE(PrepareClientFolders({ClientLayout::Installed, "", m_dir.Path()}));
    const std::string portable = m_dir / "portable/";
    // For a portable layout, preparing succeeds without creating anything, not even the folder
    // itself.
    EXPECT_TRUE(PrepareClientFolders(PortableFolders(portable)));
    EXPECT_FALSE(platform::PathExists(portable));
}

}  // namespace
}  // namespace kaldra
