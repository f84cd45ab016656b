// morvikcj plan as a black box: the real program against real nginx.
#include <gtest/gtest.h>

#include <optional>

#include "platform/FileSystem.h"
#include "support/FileCipher.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// verList, when set, becomes interface/verlist.ini in the game folder; wantOut is the exact
// standard output.
struct PlanCliCase {
    const char* name;
    const char* mirror;  // folder of URLInfo.dat on the site, "none": not there
    std::optional<std::string> verList;
    int wantExit;
    std::string wantOut;
};

TEST(PlanCommand, PrintsThePlanOfTheServerLists) {
    const PlanCliCase cases[] = {
        {"first installation", "m", std::nullopt, 0,
         "1\tBase\t10\n2\tQuest\t5\n9\tMORVIK_Map\t3+\nplan: 3 entries\n"},
        {"installed: only newer plugins", "m",
         "[PlugVersionInfo]\r\nBase=10\r\nQuest=4\r\nMORVIK_Map=3\r\n", 0,
         "2\tQuest\t5\nplan: 1 entries\n"},
        {"up to date", "m", "[PlugVersionInfo]\r\nBase=10\r\nQuest=5\r\nMORVIK_Map=3\r\n", 0,
         "plan: 0 entries\n"},
        {"no mirror", "none", std::nullopt, 1, ""},
        {"lists missing on a first installation", "nolists", std::nullopt, 1, "plan: 0 entries\n"},
    };
    test::TempDir site;
    test::NginxServer nginx(site.Path());
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // The mirror file names the plugin info and the version lists; the lists published below are
    // list9.dat and list0.dat, matching the %d in VERSION_URL.
    site.WriteFile("m/kaldra-morvikcj/inf/URLInfo.dat",
                   "[URLInfo]\r\nPLUGINFO_URL=" + nginx.Url("/plugInfo.txt") +
                       "\r\nVERSION_URL=" + nginx.Url("/ver/list%d.dat") + "\r\n");
    site.WriteFile("plugInfo.txt", "Base\r\nQuest=q=1M=quests=1\r\nSkip=s=1k=x=0\r\n");
    // This mirror names version lists under /gone/, where nothing is served, and no plugin info
    // address.
    site.WriteFile("nolists/kaldra-morvikcj/inf/URLInfo.dat",
                   "[URLInfo]\r\nVERSION_URL=" + nginx.Url("/gone/list%d.dat") + "\r\n");
    test::TempDir scratch;
    const auto publish = [&](std::string_view name, std::string_view plain) {
        const std::string source = scratch.WriteFile("plain.txt", plain);
        ASSERT_TRUE(platform::CreateFolders(site / "ver"));
        // Encrypted with the same key each program's InstallSet.ini gives as PluginListKey;
        // plain.txt is overwritten for each list.
        ASSERT_TRUE(EncryptFile(source, site / name, "tolvanir"));
    };
    publish("ver/list9.dat", "1=Base=10\r\n2=Quest=5\r\n3=Skip=1\r\n");
    publish("ver/list0.dat", "9=MORVIK_Map=3+\r\n");

    // Each expected plan line is number, name and version separated by tabs, followed by a count
    // line; with installed versions only Quest, 4 against 5, remains.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir program;
        const std::string mirror =
            nginx.Url("/" + std::string(c.mirror) + "/kaldra-morvikcj/inf/URLInfo.dat");
        program.WriteFile("InstallSet.ini", "[Install]\r\nMirrorUrl1=" + mirror +
                                                "\r\nMirrorUrl2=" + mirror +
                                                "\r\nPluginListKey=tolvanir\r\n"
                                                "DownloadPieceDelayMs=0\r\n");
        test::TempDir game;
        // The interface folder always exists; only some cases give it a verlist.ini.
        ASSERT_TRUE(platform::CreateFolders(game / "interface"));
        if (c.verList) {
            game.WriteFile("interface/verlist.ini", *c.verList);
        }
        std::string out;
        const int status = test::RunProgram({KALDRA_BINARY_DIR "/morvikcj", "--program-folder",
                                             program.Path(), "plan", "--game-folder", game.Path()},
                                            &out);
        // Without a reachable mirror the run prints nothing, while missing lists end with status 1
        // after printing an empty plan.
        EXPECT_EQ(status, c.wantExit);
        EXPECT_EQ(out, c.wantOut);
    }
}

}  // namespace
}  // namespace kaldra
