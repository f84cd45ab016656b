// Runs that fail part-way, on real nginx: every failed item named with its
// cause, only whole plugins recorded, and the next normal run ends with the
// server's tree byte for byte.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/LocalSettings.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/TextCodec.h"
#include "update/FailedItems.h"
#include "update/PluginSiteKit.h"
#include "update/RunClientKit.h"
#include "update/SiteRunFixture.h"
#include "update/UpdateRun.h"

namespace kaldra {
namespace {

using test::Client;
using test::Outage;
using test::PluginSite;
using test::RandomBytes;
using test::SitePlugin;
using test::TempDir;
using test::Updated;

class RunFailuresTest : public test::SiteRunTest {
protected:
    // Every plugin on record is on disk whole, at the version recorded:
    // whatever failed, the record never claims a file that is missing.
    void ExpectOnlyWholePluginsRecorded(const std::vector<SitePlugin>& plugins) const {
        const auto records = Records();
        const auto installed = Installed();
        for (const SitePlugin& plugin : plugins) {
            const auto record = records.find(plugin.folder);
            if (record == records.end()) {
                continue;
            }
            EXPECT_EQ(record->second, plugin.version) << plugin.folder;
            for (const auto& [path, content] : PluginSite::Expected({plugin})) {
                const auto file = installed.find(path);
                EXPECT_TRUE(file != installed.end() && file->second == content)
                    << plugin.folder << " is recorded without " << path << " whole";
            }
        }
    }
};

void FlipMiddleByte(const std::string& path) {
    std::string bytes = platform::ReadWholeFile(path).value_or("");
    ASSERT_GT(bytes.size(), 1000u) << path;
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5A);
    ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
}

// A corrupt archive in a two-file plugin: the other file installs, yet the
// plugin is not recorded, the archive is named with its cause, and the next
// run fetches the plugin again and completes it.
TEST_F(RunFailuresTest, ACorruptArchiveKeepsItsPluginUnrecordedUntilTheNextRunMendsIt) {
    const std::vector<SitePlugin> plugins = {
        {41,
         "Pair",
         7,
         false,
         "成对",
         {{"first.lua.zip", RandomBytes(20000, 1)}, {"second.lua.zip", RandomBytes(20000, 2)}}},
        {42, "Single", 3, false, "单", {{"single.lua.zip", "single"}}},
    };
    m_site.Publish(plugins, "本次更新");
    for (const char* line : {"dx", "wt"}) {
        FlipMiddleByte(m_site.Site() / (std::string(line) + "/41/Pair/second.lua.zip"));
    }
    {
        Client client(m_program.Path());
        client.Start(m_game);
        EXPECT_EQ(client.view.LastStatus(), Updated(2));
        EXPECT_EQ(client.lastRun.outcome, RunOutcome::PartlyFailed);
        EXPECT_EQ(Records(), (std::map<std::string, int>{{"Single", 3}}));
        EXPECT_FALSE(platform::PathExists(Interface() + "/Pair/second.lua"));
        ASSERT_EQ(client.lastRun.failures.size(), 1u);
        const FailedItem& failed = client.lastRun.failures.front();
        EXPECT_EQ(failed.folder, "Pair");
        EXPECT_EQ(failed.file, "second.lua.zip");
        EXPECT_EQ(failed.cause, ItemFailure::BadArchive);
        // The notes box names it first, then the server's notes.
        EXPECT_EQ(client.view.notes,
                  std::string(kFailedItemsHeading) +
                      "\r\n  插件 成对（Pair），文件 second.lua.zip：压缩包已损坏（校验不符）\r\n" +
                      kServerNotesHeading + "\r\n本次更新\r\n");
    }
    m_site.Publish(plugins, "本次更新");
    const std::size_t logBefore = m_site.Nginx().AccessLog().size();
    Client client(m_program.Path());
    client.Start(m_game);
    EXPECT_EQ(client.view.LastStatus(), Updated(2));
    EXPECT_EQ(client.lastRun.outcome, RunOutcome::Updated);
    EXPECT_TRUE(client.lastRun.failures.empty());
    EXPECT_EQ(client.view.notes, "本次更新\r\n");
    EXPECT_EQ(Records(), (std::map<std::string, int>{{"Pair", 7}, {"Single", 3}}));
    EXPECT_TRUE(Installed() == PluginSite::Expected(plugins));
    const std::string log = m_site.Nginx().AccessLog().substr(logBefore);
    EXPECT_NE(log.find("second.lua.zip"), std::string::npos) << log;
    EXPECT_EQ(log.find("single.lua.zip"), std::string::npos) << log;
}

// A plugin's file list the server does not have stops the preparation: the
// plugins before it install, it is named with its list, and once the list
// is there the next run installs the rest.
TEST_F(RunFailuresTest, AMissingFileListIsNamed) {
    const std::vector<SitePlugin> plugins = {
        {51, "Before", 1, false, "甲", {{"before.lua.zip", "before"}}},
        {52, "Listless", 2, false, "乙", {{"listless.lua.zip", "listless"}}},
    };
    m_site.Publish(plugins);
    for (const char* line : {"dx", "wt"}) {
        platform::DeleteFileAt(m_site.Site() / (std::string(line) + "/52/Listless/Listless.txt"));
    }
    {
        Client client(m_program.Path());
        client.Start(m_game);
        EXPECT_EQ(client.view.LastStatus(), Updated(1));
        EXPECT_EQ(client.lastRun.outcome, RunOutcome::PartlyFailed);
        ASSERT_EQ(client.lastRun.failures.size(), 1u);
        EXPECT_EQ(client.lastRun.failures[0].file, "Listless.txt");
        EXPECT_NE(client.view.notes.find(
                      "插件 乙（Listless），文件 Listless.txt：服务器拒绝了请求或回答有误"),
                  std::string::npos)
            << client.view.notes;
        EXPECT_EQ(Records(), (std::map<std::string, int>{{"Before", 1}}));
    }
    m_site.Publish(plugins);
    Client client(m_program.Path());
    client.Start(m_game);
    EXPECT_EQ(client.lastRun.outcome, RunOutcome::Updated);
    EXPECT_TRUE(client.lastRun.failures.empty());
    EXPECT_TRUE(Installed() == PluginSite::Expected(plugins));
}

// Six plugins of two archives each; the server's outage switches take the
// first archive of each ("...1.lua.zip") and serve the second.
std::vector<SitePlugin> PairedPlugins() {
    std::vector<SitePlugin> plugins;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        plugins.push_back({300 + i,
                           "Paired" + n,
                           10 + i,
                           false,
                           "插件" + n,
                           {{"p" + n + "_1.lua.zip", RandomBytes(40000 + 1000 * i, 10 + i)},
                            {"\\skin\\p" + n + "_2.tga.zip", RandomBytes(30000, 20 + i)}}});
    }
    return plugins;
}

struct OutageCase {
    const char* what;
    Outage outage;  // switched on before the run
    // Kill nginx when this download begins (0: never), restarted after.
    int killAtDownload;
    // What every failure of the run says, when all say the same.
    std::optional<ItemFailure> cause;
    int status;  // with ServerStatus
};

const OutageCase kOutageCases[] = {
    {"500 for half the archives", Outage::ServerError, 0, ItemFailure::ServerStatus, 500},
    {"half the archives closed unanswered", Outage::HangUp, 0, ItemFailure::Network, 0},
    {"the server gone mid-run", Outage::None, 4, ItemFailure::Network, 0},
};

// The run during an outage fails with every failure named and no plugin
// recorded with a file missing; the next normal run gives the whole tree.
TEST_F(RunFailuresTest, OutageMidRunThenANormalRunGivesTheWholeTree) {
    const auto plugins = PairedPlugins();
    m_site.Publish(plugins);
    for (const OutageCase& c : kOutageCases) {
        for (const int lanes : {1, 4}) {
            SCOPED_TRACE(std::string(c.what) + ", lanes " + std::to_string(lanes));
            ClearGame();
            SetParallel(lanes);
            m_site.SetOutage(c.outage);
            {
                Client client(m_program.Path());
                std::atomic<int> downloads{0};
                client.view.onStatus = [&](const std::string& text) {
                    if (c.killAtDownload != 0 && text.rfind(kStatusDownloading, 0) == 0 &&
                        ++downloads == c.killAtDownload) {
                        m_site.Nginx().Kill();
                    }
                };
                client.Start(m_game);
                const RunReport& run = client.lastRun;
                EXPECT_NE(run.outcome, RunOutcome::Updated);
                EXPECT_NE(run.outcome, RunOutcome::NothingToUpdate);
                EXPECT_GT(run.failed, 0);
                ASSERT_EQ(run.failures.size(), static_cast<std::size_t>(run.failed));
                for (const FailedItem& failed : run.failures) {
                    EXPECT_EQ(failed.cause, *c.cause) << failed.file;
                    EXPECT_EQ(failed.status, c.status) << failed.file;
                    EXPECT_NE(client.view.notes.find(platform::GbkToUtf8(failed.file)),
                              std::string::npos)
                        << client.view.notes;
                }
                if (c.outage != Outage::None) {
                    // Every plugin lost one archive: none is recorded.
                    EXPECT_EQ(run.failed, 6);
                    EXPECT_EQ(run.succeeded, 6);
                    EXPECT_TRUE(Records().empty());
                }
                ExpectOnlyWholePluginsRecorded(plugins);
            }
            m_site.SetOutage(Outage::None);
            if (c.killAtDownload != 0) {
                ASSERT_TRUE(m_site.Nginx().Restart()) << m_site.Nginx().ErrorLog();
            }
            Client client(m_program.Path());
            client.Start(m_game);
            EXPECT_EQ(client.lastRun.outcome, RunOutcome::Updated);
            EXPECT_TRUE(Installed() == PluginSite::Expected(plugins));
            EXPECT_EQ(Records().size(), plugins.size());
            ExpectOnlyWholePluginsRecorded(plugins);
        }
    }
}

}  // namespace
}  // namespace kaldra
