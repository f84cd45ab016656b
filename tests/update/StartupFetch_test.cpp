/*
 * Checks FetchStartupSettings. It reads two mirror addresses from InstallSet.ini and tries the
 * first, then the second, for the settings file. It then fetches the plugin catalogue named in
 * those settings for the partner in PartnerSet.ini. The first test runs each mirror behaviour
 * against real nginx and a fake server, and checks the outcome, the winning mirror, the pause
 * asked for, the settings state and the catalogue. The second swaps in a fake fetcher to check the
 * exact requests and their order.
 */
#include "update/StartupFetch.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/fakes/FakeFetcher.h"
#include "support/fakes/FakeHttpServer.h"

namespace kaldra {
namespace {

// How a mirror answers: it serves the file, answers not found, refuses the connection, or sends
// less body than it announced.
enum class Mirror { Up, NotFound, Closed, CutBody };

// A loopback port that nothing listens on any more.
std::uint16_t ClosedPort() {
    test::FakeHttpServer server;
    return server.Port();
}

// wantMirror is 1 or 2 for the mirror that served the settings and 0 for none. wantState is 1 when
// remote settings were loaded and -1 when not.
struct StartupCase {
    const char* name;
    Mirror mirror1;
    Mirror mirror2;
    bool oldSettingsFile;
    StartupOutcome wantOutcome;
    int wantMirror;
    std::vector<std::uint32_t> wantPauses;
    int wantState;
    std::vector<std::string> wantCatalogue;
};

TEST(StartupFetch, MirrorOrderPausesAndOutcomes) {
    // Settings from the first mirror give the FromFirst catalogue and a 1500 ms pause. From the
    // second they give FromSecond and 1000 ms. With both mirrors down, an old URLInfo.ini still
    // lets start-up finish after 200 ms. Without one, it cannot update and asks for no pause.
    const StartupCase cases[] = {
        {"first mirror up",
         Mirror::Up,
         Mirror::Up,
         false,
         StartupOutcome::Done,
         1,
         {1500},
         1,
         {"FromFirst"}},
        {"first refused, second up",
         Mirror::Closed,
         Mirror::Up,
         false,
         StartupOutcome::Done,
         2,
         {1000},
         1,
         {"FromSecond"}},
        {"first cuts its answer short, second up",
         Mirror::CutBody,
         Mirror::Up,
         false,
         StartupOutcome::Done,
         2,
         {1000},
         1,
         {"FromSecond"}},
        {"first not found, second up",
         Mirror::NotFound,
         Mirror::Up,
         true,
         StartupOutcome::Done,
         2,
         {1000},
         1,
         {"FromSecond"}},
        {"both down, old settings file",
         Mirror::Closed,
         Mirror::NotFound,
         true,
         StartupOutcome::Done,
         0,
         {200},
         -1,
         {}},
        {"both down, no settings file",
         Mirror::NotFound,
         Mirror::Closed,
         false,
         StartupOutcome::CannotUpdate,
         0,
         {},
         -1,
         {}},
    };
    test::TempDir site;
    test::NginxServer nginx(site.Path());
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    // Both mirrors serve this same file. "%d" is filled with the partner number, so with
    // Partners=7 the second catalogue and the help page become plugInfo7.txt and help7.htm.
    const std::string settingsFile =
        "[URLInfo]\r\n"
        "PLUGINFO_URL=" +
        nginx.Url("/cat/plugInfo.txt") +
        "\r\n"
        "PLUGINFO_URL_1=" +
        nginx.Url("/cat/plugInfo%d.txt") + "\r\nHELP_URL=" + nginx.Url("/help%d.htm") + "\r\n";
    // Only the "up" path exists on the site, so nginx answers the NotFound mirror's /gone/ path as
    // missing.
    site.WriteFile("up/kaldra-morvikcj/inf/URLInfo.dat", settingsFile);
    site.WriteFile("cat/plugInfo.txt", "FromFirst=a=1k=x=1\r\n");
    site.WriteFile("cat/plugInfo7.txt", "FromSecond=b=1k=x=1\r\n");
    // Taken once for all rows; every Closed mirror points at this port.
    const std::uint16_t closed = ClosedPort();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server that promises more than it sends, then hangs up.
        test::FakeHttpServer cutting;
        // Content-Length announces 500 bytes but the body is far shorter, so the transfer ends
        // before the promised length.
        cutting.AddReply(test::FakeHttpServer::Response("HTTP/1.1 200 OK", {"Content-Length: 500"},
                                                        "[URLInfo]\r\nPLUGINFO_URL="));
        // Closed has no case of its own and falls through to the address on the closed port.
        auto url = [&](Mirror m) -> std::string {
            switch (m) {
                case Mirror::Up:
                    return nginx.Url("/up/kaldra-morvikcj/inf/URLInfo.dat");
                case Mirror::NotFound:
                    return nginx.Url("/gone/kaldra-morvikcj/inf/URLInfo.dat");
                case Mirror::CutBody:
                    return cutting.Url("/kaldra-morvikcj/inf/URLInfo.dat");
                case Mirror::Closed:
                    break;
            }
            return "http://127.0.0.1:" + std::to_string(closed) +
                   "/kaldra-morvikcj/inf/URLInfo.dat";
        };
        // A new program folder per row, so no URLInfo.ini or downloaded catalogue carries over.
        test::TempDir program;
        program.WriteFile("InstallSet.ini", "[Install]\r\nMirrorUrl1=" + url(c.mirror1) +
                                                "\r\nMirrorUrl2=" + url(c.mirror2) +
                                                "\r\nDownloadPieceDelayMs=0\r\n");
        program.WriteFile("PartnerSet.ini", "[PartnerSet]\r\nPartners=7\r\n");
        // Only these rows start with a URLInfo.ini left from an earlier start.
        if (c.oldSettingsFile) {
            program.WriteFile("URLInfo.ini", "[URLInfo]\r\nHOME_URL=http://old/\r\n");
        }
        StartupState startup;
        std::vector<std::uint32_t> pauses;
        // Checks at the moment of the pause, not only after return, that the state and catalogue
        // are already filled in.
        auto sleep = [&](std::uint32_t ms) {
            // Everything the splash's owner reads is in place before the pause.
            EXPECT_EQ(static_cast<int>(startup.remoteSettingsState.load()), c.wantState);
            EXPECT_EQ(startup.pluginCatalogue.size(), c.wantCatalogue.size());
            pauses.push_back(ms);
        };
        const StartupReport report = FetchStartupSettings(program.Path(), startup, sleep);
        EXPECT_EQ(report.outcome, c.wantOutcome);
        EXPECT_EQ(report.mirror, c.wantMirror);
        EXPECT_EQ(pauses, c.wantPauses);
        EXPECT_EQ(static_cast<int>(startup.remoteSettingsState.load()), c.wantState);
        std::vector<std::string> folders;
        for (const auto& info : startup.pluginCatalogue) {
            folders.push_back(info.folder);
        }
        EXPECT_EQ(folders, c.wantCatalogue);
        // With settings loaded, HELP_URL comes back with its %d already replaced by the partner
        // number.
        if (c.wantState == 1) {
            EXPECT_EQ(startup.remoteSettings.Get("HELP_URL"), nginx.Url("/help7.htm"));
            // Read and gone, an old copy included.
            EXPECT_FALSE(platform::PathExists(program / "URLInfo.ini"));
        } else {
            EXPECT_TRUE(startup.remoteSettings.slots.empty());
            // An old file is not read, and stays for the next start.
            EXPECT_EQ(platform::FileExists(program / "URLInfo.ini"), c.oldSettingsFile);
        }
    }
}

// What the start-up asks of its fetcher: each mirror's file forced to
// URLInfo.ini, the second only after the first failed, then the partner's
// catalogue to plugInfo.txt, not forced.
TEST(StartupFetch, RequestsThroughTheFetcher) {
    // The fake fetcher answers these addresses itself, so no connection is ever made.
    const std::string base = "http://127.0.0.1:9";
    test::TempDir program;
    program.WriteFile("InstallSet.ini", "[Install]\r\nMirrorUrl1=" + base + "/m1/URLInfo.dat" +
                                            "\r\nMirrorUrl2=" + base + "/m2/URLInfo.dat\r\n");
    program.WriteFile("PartnerSet.ini", "[PartnerSet]\r\nPartners=7\r\n");
    test::FakeFetcher fetcher;
    // The first mirror fails at the network level, which makes the second mirror the one used.
    fetcher.Answer(base + "/m1/URLInfo.dat", kDownloadNetFailure);
    // The second mirror's settings name only PLUGINFO_URL_1, so the catalogue request must be
    // cat7.txt for partner 7.
    fetcher.Serve(base + "/m2/URLInfo.dat",
                  "[URLInfo]\r\nPLUGINFO_URL_1=" + base + "/cat%d.txt\r\n");
    fetcher.Serve(base + "/cat7.txt", "Seven=s=1k=x=1\r\n");
    StartupState startup;
    const StartupReport report =
        FetchStartupSettings(program.Path(), startup, fetcher, [](std::uint32_t) {});
    EXPECT_EQ(report.outcome, StartupOutcome::Done);
    EXPECT_EQ(report.mirror, 2);
    ASSERT_EQ(startup.pluginCatalogue.size(), 1u);
    EXPECT_EQ(startup.pluginCatalogue[0].folder, "Seven");
    const auto requests = fetcher.Requests();
    // Exactly three requests: the first mirror is not retried and nothing follows the catalogue.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].url, base + "/m1/URLInfo.dat");
    EXPECT_EQ(requests[1].url, base + "/m2/URLInfo.dat");
    EXPECT_EQ(requests[2].url, base + "/cat7.txt");
    for (int i : {0, 1}) {
        EXPECT_EQ(requests[i].localPath, program / "URLInfo.ini");
        EXPECT_TRUE(requests[i].force);
    }
    EXPECT_EQ(requests[2].localPath, program / "plugInfo.txt");
    EXPECT_FALSE(requests[2].force);
}

}  // namespace
}  // namespace kaldra
