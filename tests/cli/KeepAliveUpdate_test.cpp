// morvikcj update against real nginx that limits each connection to three
// requests and keeps an idle one for a second: the installed tree is the
// published one whether the lanes keep their connections or not, and kept
// connections are what cut the connection count.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "config/LocalSettings.h"
#include "net/CHttpDownloader.h"
#include "support/TempDir.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

const std::string kMorvikcj = KALDRA_BINARY_DIR "/morvikcj";

const std::string kLimitedKeepAlive =
    "    keepalive_requests 3;\n"
    "    keepalive_timeout 1s;\n"
    "    location = /.status { stub_status; }\n";

class LimitedSite : public test::SiteTree {
public:
    LimitedSite() : m_nginx(Site().Path(), kLimitedKeepAlive) { SetBase(m_nginx.Url("")); }
    test::NginxServer& Nginx() { return m_nginx; }

    // nginx's connections and requests so far, this status request included.
    std::pair<int, int> Counts(const std::string& folder) {
        CHttpDownloader probe;
        probe.SetPieceDelayMs(0);
        const std::string target = folder + "/status";
        int accepts = 0;
        int handled = 0;
        int requests = 0;
        if (probe.Download(m_nginx.Url("/.status"), target, true) == kDownloadDone) {
            const std::string text = platform::ReadWholeFile(target).value_or("");
            const std::size_t at = text.find("requests\n");
            if (at != std::string::npos) {
                std::sscanf(text.c_str() + at + 9, "%d %d %d", &accepts, &handled, &requests);
            }
        }
        return {accepts, requests};
    }

private:
    test::NginxServer m_nginx;
};

std::vector<test::SitePlugin> Plugins() {
    std::vector<test::SitePlugin> plugins;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Kept" + std::to_string(i);
        test::SitePlugin plugin{60 + i, name, 1, false, name, {}};
        for (int j = 0; j < 8; ++j) {
            const std::string file = "f" + std::to_string(j) + ".lua";
            plugin.files.push_back({file + ".zip", name + "/" + file + std::string(200 * j, 'k')});
        }
        plugins.push_back(plugin);
    }
    return plugins;
}

TEST(KeepAliveUpdate, TreeIsThePublishedOneWithAndWithoutKeptConnections) {
    std::map<int, std::pair<int, int>> used;  // KeepAlive -> connections, requests
    for (const int keepAlive : {1, 0}) {
        SCOPED_TRACE("KeepAlive=" + std::to_string(keepAlive));
        LimitedSite site;
        ASSERT_TRUE(site.Nginx().Running()) << site.Nginx().ErrorLog();
        test::TempDir program;
        test::TempDir gameDir;
        const std::string game = gameDir / "game";
        ASSERT_TRUE(platform::CreateFolders(game));
        site.WriteInstallSettings(program.Path());
        settings::WriteInt(settings::GameSetPath(program.Path()), settings::kKeepAlive, keepAlive);
        // Kept: the lanes are the run's own choice, four on loopback.
        settings::WriteInt(settings::GameSetPath(program.Path()), settings::kParallelDownloads,
                           keepAlive != 0 ? 0 : 4);
        site.Publish(Plugins());
        const auto before = site.Counts(program.Path());
        std::string out;
        EXPECT_EQ(test::RunProgram({kMorvikcj, "--program-folder", program.Path(), "update",
                                    "--game-folder", game},
                                   &out),
                  0)
            << out;
        auto installed = test::FilesOf(game + "/interface");
        installed.erase("verlist.ini");
        EXPECT_EQ(installed, test::SiteTree::Expected(Plugins()));
        const auto after = site.Counts(program.Path());
        // Less the second status request.
        const int connections = after.first - before.first - 1;
        const int requests = after.second - before.second - 1;
        EXPECT_GE(requests, 24);
        used[keepAlive] = {connections, requests};
    }
    // The same requests both times, and the two small requests that measure
    // the round trip for the automatic lanes; closed, each request has its
    // own connection.
    EXPECT_EQ(used[0].second + 2, used[1].second);
    EXPECT_EQ(used[0].first, used[0].second);
    // Kept: four lanes share 24 files, at most three on one connection, so
    // at least 12 fewer connections (8 leaves room for an idle close on a
    // loaded machine).
    EXPECT_LE(used[1].first, used[0].first - 8) << used[1].first << " of " << used[1].second;
}

}  // namespace
}  // namespace kaldra::cli
