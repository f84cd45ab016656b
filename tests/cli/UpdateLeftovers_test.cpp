// What a run leaves in the game folder when a server breaks off after its
// header: nothing but the files it installed. morvikcj update against real
// nginx behind a relay that cuts half the archives.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "support/fakes/CuttingRelay.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

const std::string kMorvikcj = KALDRA_BINARY_DIR "/morvikcj";

// The site on nginx, addressed through the relay.
class RelayedSite : public test::SiteTree {
public:
    RelayedSite() : m_nginx(Site().Path()), m_relay(m_nginx.Port()) { SetBase(m_relay.Url("")); }
    test::NginxServer& Nginx() { return m_nginx; }
    test::CuttingRelay& Relay() { return m_relay; }

private:
    test::NginxServer m_nginx;
    test::CuttingRelay m_relay;
};

std::vector<test::SitePlugin> Plugins() {
    std::vector<test::SitePlugin> plugins;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "Cut" + std::to_string(i);
        test::SitePlugin plugin{40 + i, name, 1, false, name, {}};
        for (int j = 0; j < 4; ++j) {
            const std::string file = "f" + std::to_string(j) + ".lua";
            plugin.files.push_back({file + ".zip", name + "/" + file + std::string(30, 'x')});
        }
        plugins.push_back(plugin);
    }
    return plugins;
}

// Names a run must not leave: partial files, their validators, temporaries.
std::vector<std::string> LeftOvers(const std::string& root) {
    std::vector<std::string> out;
    for (const auto& [path, content] : test::FilesOf(root)) {
        const std::string name = path.substr(path.rfind('/') + 1);
        const auto endsWith = [&name](std::string_view tail) {
            return name.size() >= tail.size() &&
                   name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith(".down") || endsWith(".down.tag") || name.rfind(".~", 0) == 0) {
            out.push_back(path);
        }
    }
    return out;
}

TEST(UpdateLeftovers, HeadersWithoutBodiesLeaveNothingAndTheNextRunCompletesTheTree) {
    RelayedSite site;
    ASSERT_TRUE(site.Nginx().Running()) << site.Nginx().ErrorLog();
    ASSERT_TRUE(site.Relay().Running());
    test::TempDir program;
    test::TempDir gameDir;
    const std::string game = gameDir / "game";
    ASSERT_TRUE(platform::CreateFolders(game));
    site.WriteInstallSettings(program.Path());
    site.Publish(Plugins());
    const std::vector<std::string> update = {
        kMorvikcj, "--program-folder", program.Path(), "update", "--game-folder", game, "--keep"};

    // Half the archives, on both download lines.
    site.Relay().SetCutting([](const std::string& path) {
        return path.find("/f0.lua.zip") != std::string::npos ||
               path.find("/f2.lua.zip") != std::string::npos;
    });
    std::string out;
    EXPECT_NE(test::RunProgram(update, &out), 0) << out;
    EXPECT_GT(site.Relay().CutCount(), 0);
    EXPECT_EQ(LeftOvers(gameDir.Path()), std::vector<std::string>{});

    site.Relay().SetCutting(nullptr);
    EXPECT_EQ(test::RunProgram(update, &out), 0) << out;
    auto installed = test::FilesOf(game + "/interface");
    installed.erase("verlist.ini");
    EXPECT_EQ(installed, test::SiteTree::Expected(Plugins()));
    EXPECT_EQ(LeftOvers(gameDir.Path()), std::vector<std::string>{});
    // Every plugin is on record, so a third run has nothing to do.
    EXPECT_EQ(test::RunProgram(update, &out), 0) << out;
    EXPECT_NE(out.find("没有需要更新的文件。"), std::string::npos) << out;
}

}  // namespace
}  // namespace kaldra::cli
