// morvikcj update on the faults a player's machine meets: a read-only
// interface folder (as an ordinary user), a small or full file system, a
// server failing half the archives. The run fails with exit status 1 and
// names every failed file with its cause; once the fault is mended the next
// run completes the tree.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "support/SmallFileSystem.h"
#include "support/TempDir.h"
#include "support/ThrowawayUser.h"
#include "update/PluginSiteKit.h"

namespace kaldra::cli {
namespace {

using test::Outage;
using test::PluginSite;
using test::SitePlugin;

// The built program, started as a separate process so it can also be run as another user.
const std::string kMorvikcj = KALDRA_BINARY_DIR "/morvikcj";

// Seeded linear congruential bytes; Plugins passes 7 + version, so big.dat gets seed 8 for version
// 1 and seed 9 for version 2, and the update really has new content to write.
std::string Random(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// Four archives: two in Small1, one 400000-byte archive in Large and one in Small2; every plugin
// carries the given version.
std::vector<SitePlugin> Plugins(int version) {
    const std::string v = std::to_string(version);
    return {
        {31,
         "Small1",
         version,
         false,
         "小一",
         {{"s1.lua.zip", "s1 v" + v}, {"\\skin\\a.tga.zip", "tga"}}},
        {32, "Large", version, false, "大", {{"big.dat.zip", Random(400000, 7 + version)}}},
        {33, "Small2", version, false, "小二", {{"s2.lua.zip", "s2 v" + v}}},
    };
}

enum class Fault {
    ReadOnlyInterface,  // chmod 555 interface, the run as an ordinary user
    SmallFileSystem,    // less free than the space an unpack must leave
    FullDisk,           // less free than the large archive needs
    ServerErrors,       // 500 for half the archives
};

struct FaultCase {
    const char* what;
    Fault fault;
    std::vector<std::string> printed;  // each in the failing run's output
};

// Each fragment is matched anywhere in the failing run's output, so it holds only the part that
// must appear, some with the CRLF and newline layout expected around them.
const FaultCase kFaultCases[] = {
    {"interface read-only for the player",
     Fault::ReadOnlyInterface,
     {"插件更新失败。（没有写入权限）\n", "以下文件没有更新成功：",
      "  插件 小一（Small1），文件 verlist.ini：没有写入权限",
      "  插件 大（Large），文件 verlist.ini：没有写入权限",
      "  插件 小二（Small2），文件 verlist.ini：没有写入权限"}},
    {"a file system with less free than an unpack must leave",
     Fault::SmallFileSystem,
     {"插件更新失败。（磁盘空间不足）\n",
      "  插件 小二（Small2），文件 s2.lua.zip：磁盘空间不足：解压需要5 字节，磁盘只剩",
      "，且须留出16.0 MB给系统使用"}},
    {"a full disk",
     Fault::FullDisk,
     {"插件更新失败。（磁盘空间不足）\n",
      "  插件 大（Large），文件 big.dat.zip：磁盘空间不足\r\n"}},
    {"500 for half the archives",
     Fault::ServerErrors,
     {"已经更新成功3个文件！\n", "以下文件没有更新成功：\r\n",
      "  插件 小一（Small1），文件 s1.lua.zip：服务器返回错误500\r\n更新说明：\r\n说明"}},
};

class UpdateFailuresTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog(); }

    PluginSite m_site;
};

TEST_F(UpdateFailuresTest, EveryFailedFileIsNamedWithItsCause) {
    // Faults this machine cannot make are skipped one by one and named.
    std::string skipped;
    // Each case gets its own program and game folders and republishes version 1, so no fault
    // carries into the next case.
    for (const FaultCase& c : kFaultCases) {
        SCOPED_TRACE(c.what);
        test::TempDir program;
        test::TempDir gameDir;
        const std::string game = gameDir / "game";
        const std::string interface = game + "/interface";
        ASSERT_TRUE(platform::CreateFolders(game));
        m_site.WriteInstallSettings(program.Path());
        m_site.Publish(Plugins(1), "说明");
        const bool asUser = c.fault == Fault::ReadOnlyInterface;
        // Read-only modes do not stop root, so this fault needs a throwaway ordinary user that
        // owns both folders; where one cannot be made, the case is recorded and skipped.
        if (asUser) {
            if (const std::string refusal = test::ThrowawayUserRefusal(); !refusal.empty()) {
                skipped += std::string(c.what) + ": " + refusal + "\n";
                continue;
            }
            ASSERT_TRUE(test::GiveToThrowawayUser(program.Path()));
            ASSERT_TRUE(test::GiveToThrowawayUser(gameDir.Path()));
        }
        std::unique_ptr<test::SmallFileSystem> disk;
        if (c.fault == Fault::SmallFileSystem || c.fault == Fault::FullDisk) {
            // 64 << 20 is 64 MiB, mounted at the game folder; a mount that fails is recorded and
            // skipped like the user case.
            disk = std::make_unique<test::SmallFileSystem>(game, 64 << 20);
            if (!disk->Mounted()) {
                skipped += std::string(c.what) + ": " + disk->Refusal() + "\n";
                continue;
            }
        }
        const auto update = [&](std::string* out) {
            std::vector<std::string> argv = {kMorvikcj, "--program-folder", program.Path(),
                                             "update",  "--game-folder",    game,
                                             "--keep"};
            return test::RunProgram(asUser ? test::AsThrowawayUser(argv) : argv, out);
        };
        std::string out;
        // Version 1 installs first, with no fault, so the failing run is an update over an
        // existing tree.
        ASSERT_EQ(update(&out), 0) << out;

        switch (c.fault) {
            case Fault::ReadOnlyInterface:
                ASSERT_EQ(test::RunProgram({"chmod", "555", interface}), 0);
                break;
            case Fault::SmallFileSystem:
                // 8 << 20 is 8 MiB, less than the 16.0 MB the expected message says an unpack must
                // leave free.
                ASSERT_TRUE(disk->Resize(8 << 20));
                break;
            case Fault::FullDisk:
                // 600 << 10 is 614400 bytes, and version 1's 400000-byte big.dat already sits in
                // it.
                ASSERT_TRUE(disk->Resize(600 << 10));
                break;
            case Fault::ServerErrors:
                m_site.SetOutage(Outage::ServerError);
                break;
        }
        m_site.Publish(Plugins(2), "说明");
        const std::string verList =
            platform::ReadWholeFile(interface + "/verlist.ini").value_or("");
        out.clear();
        EXPECT_EQ(update(&out), 1) << out;
        for (const std::string& text : c.printed) {
            EXPECT_NE(out.find(text), std::string::npos) << text << "\nnot in:\n" << out;
        }
        EXPECT_EQ(out.find("没有需要更新的文件。"), std::string::npos) << out;
        if (c.fault != Fault::ServerErrors) {
            // Apart from the server-error case, the recorded versions must not change on a failed
            // run.
            EXPECT_EQ(platform::ReadWholeFile(interface + "/verlist.ini").value_or(""), verList);
        }

        switch (c.fault) {
            case Fault::ReadOnlyInterface:
                ASSERT_EQ(test::RunProgram({"chmod", "755", interface}), 0);
                break;
            case Fault::SmallFileSystem:
            case Fault::FullDisk:
                // Back to 64 MiB, so the final run has room.
                ASSERT_TRUE(disk->Resize(64 << 20));
                break;
            case Fault::ServerErrors:
                m_site.SetOutage(Outage::None);
                break;
        }
        out.clear();
        EXPECT_EQ(update(&out), 0) << out;
        auto installed = test::FilesOf(interface);
        // verlist.ini is not among the published plugin files, so it is removed before the
        // comparison.
        installed.erase("verlist.ini");
        EXPECT_TRUE(installed == PluginSite::Expected(Plugins(2))) << out;
        for (const SitePlugin& plugin : Plugins(2)) {
            // Each plugin folder must be recorded at version 2; -1 is what a missing key reads as.
            EXPECT_EQ(platform::GetPrivateProfileInt("PlugVersionInfo", plugin.folder, -1,
                                                     interface + "/verlist.ini"),
                      2)
                << plugin.folder;
        }
    }
    // Skipping only after the loop lets the cases that could run still report failures, with every
    // skipped case and its reason in the message.
    if (!skipped.empty()) {
        GTEST_SKIP() << skipped;
    }
}

}  // namespace
}  // namespace kaldra::cli
