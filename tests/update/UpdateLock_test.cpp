// The update lock as players meet it: the built morvikcj against a site on
// real nginx, run from different environments (cron, sudo and ssh beside the
// desktop session each have their own runtime folder, TMPDIR and HOME) and
// as another user who may not write the game folder itself.
#include "update/UpdateLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "update/PluginSiteKit.h"

namespace kaldra {
namespace {

using test::PluginSite;
using test::SitePlugin;

const std::string kMorvikcj = KALDRA_BINARY_DIR "/morvikcj";
constexpr uid_t kOtherUser = 65534;  // nobody
constexpr int kExitBusy = 3;

// Bytes that do not shrink in a zip, so that the slow site takes its time.
std::string Random(std::size_t size) {
    std::string out(size, '\0');
    unsigned x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

std::vector<SitePlugin> Plugins() {
    return {
        {31, "Small", 1, false, "小", {{"s.lua.zip", "s"}, {"\\skin\\a.tga.zip", "tga"}}},
        {32, "Large", 4, false, "大", {{"big.dat.zip", Random(400000)}}},
    };
}

// True when another process holds a flock() on the folder itself. Asked
// without our own lock code, which as root would make the lock file.
bool FolderHeldElsewhere(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The environment a run sees: its own runtime folder, TMPDIR and HOME.
std::vector<std::string> Environment(const std::string& folder) {
    platform::CreateFolders(folder);
    ::chmod(folder.c_str(), 0700);
    return {"env", "XDG_RUNTIME_DIR=" + folder, "TMPDIR=" + folder, "HOME=" + folder};
}

std::vector<std::string> UpdateArgs(std::vector<std::string> prefix, const std::string& program,
                                    const std::string& game) {
    prefix.insert(prefix.end(), {kMorvikcj, "--program-folder", program, "update", "--game-folder",
                                 game, "--keep"});
    return prefix;
}

class UpdateLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_site.Nginx().Running()) << m_site.Nginx().ErrorLog();
        m_site.WriteInstallSettings(m_program.Path());
        m_site.Publish(Plugins());
        m_game = m_dir / "game";
        platform::CreateFolders(m_game);
    }

    std::map<std::string, std::string> Installed() const {
        auto files = test::FilesOf(m_game + "/interface");
        files.erase("verlist.ini");
        return files;
    }

    PluginSite m_site;
    test::TempDir m_program;
    test::TempDir m_dir;
    std::string m_game;
};

// A run from another environment (and another program folder) on the same
// game folder is refused with the busy status and changes nothing there,
// while the first run is held still half way.
TEST_F(UpdateLockTest, RunsFromDifferentEnvironmentsMeetOnTheGameFolder) {
    m_site.SetSlow(true);
    test::ServerProcess first;
    ASSERT_TRUE(first.Start(UpdateArgs(Environment(m_dir / "desktop"), m_program.Path(), m_game),
                            m_dir / "first.log"));
    const std::string partial = m_game + "/interface/Large/big.dat.down";
    const std::uint64_t guard = platform::MonotonicMilliseconds() + 60000;
    while (platform::FileSize(partial).value_or(0) == 0 &&
           platform::MonotonicMilliseconds() < guard) {
        platform::SleepMilliseconds(10);
    }
    ASSERT_TRUE(platform::FileExists(partial));
    // Held still, so that any change to the tree is the second run's.
    ASSERT_EQ(::kill(-first.Pid(), SIGSTOP), 0);
    const auto before = test::FilesOf(m_game);

    test::TempDir otherProgram;
    m_site.WriteInstallSettings(otherProgram.Path());
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::string program;
    };
    const Case cases[] = {
        {"cron: other runtime folder, TMPDIR and HOME", Environment(m_dir / "cron"),
         m_program.Path()},
        {"ssh with its own program folder", Environment(m_dir / "ssh"), otherProgram.Path()},
        {"no runtime folder at all",
         {"env", "-u", "XDG_RUNTIME_DIR", "TMPDIR=/tmp"},
         otherProgram.Path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(test::RunProgram(UpdateArgs(c.environment, c.program, m_game), &out), kExitBusy)
            << out;
        EXPECT_EQ(out.find("正在下载"), std::string::npos) << out;
        EXPECT_EQ(test::FilesOf(m_game), before);
    }
    ::kill(-first.Pid(), SIGCONT);
    first.Kill();

    m_site.SetSlow(false);
    std::string out;
    EXPECT_EQ(
        test::RunProgram(UpdateArgs(Environment(m_dir / "after"), m_program.Path(), m_game), &out),
        0)
        << out;
    EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
}

// A player who may write `interface` but not the game folder itself (a
// shared installation) cannot make the lock file: the run locks the folder
// itself and goes on, and a holder of either lock still keeps it out.
TEST_F(UpdateLockTest, APlayerWhoMayNotWriteTheGameFolderStillMeetsTheLock) {
    std::vector<std::string> asPlayer;
    if (::geteuid() == 0) {
        // As root every folder is writable: the run goes to another user.
        asPlayer = {"setpriv", "--reuid=" + std::to_string(kOtherUser),
                    "--regid=" + std::to_string(kOtherUser), "--clear-groups"};
        if (test::FindProgram("setpriv").empty()) {
            GTEST_SKIP() << "running as root without setpriv: no other user to run as";
        }
        for (const std::string& folder : {m_dir.Path(), m_program.Path()}) {
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        ASSERT_EQ(::chown(m_program.Path().c_str(), kOtherUser, kOtherUser), 0);
        ASSERT_TRUE(platform::CreateFolder(m_game + "/interface"));
        ASSERT_EQ(::chown((m_game + "/interface").c_str(), kOtherUser, kOtherUser), 0);
    } else {
        ASSERT_TRUE(platform::CreateFolder(m_game + "/interface"));
    }
    ASSERT_EQ(::chmod(m_game.c_str(), 0555), 0);
    const std::vector<std::string> environment = {"env", "HOME=" + m_program.Path(),
                                                  "TMPDIR=" + m_program.Path()};
    asPlayer.insert(asPlayer.end(), environment.begin(), environment.end());
    const std::string lockFile = platform::JoinPath(m_game, kUpdateLockFile);

    {
        SCOPED_TRACE("another process holds the game folder itself");
        test::ServerProcess holder;
        ASSERT_TRUE(holder.Start({"flock", m_game, "sleep", "60"}, m_dir / "flock.log"));
        const std::uint64_t guard = platform::MonotonicMilliseconds() + 10000;
        while (!FolderHeldElsewhere(m_game) && platform::MonotonicMilliseconds() < guard) {
            platform::SleepMilliseconds(20);
        }
        std::string out;
        EXPECT_EQ(test::RunProgram(UpdateArgs(asPlayer, m_program.Path(), m_game), &out), kExitBusy)
            << out;
        EXPECT_TRUE(Installed().empty());
        holder.Kill();
    }
    {
        SCOPED_TRACE("nobody holds it");
        std::string out;
        EXPECT_EQ(test::RunProgram(UpdateArgs(asPlayer, m_program.Path(), m_game), &out), 0) << out;
        EXPECT_EQ(Installed(), PluginSite::Expected(Plugins()));
        EXPECT_FALSE(platform::PathExists(lockFile)) << "the player could not make it";
    }
    {
        SCOPED_TRACE("an update by the folder's owner holds the lock file");
        ASSERT_EQ(::chmod(m_game.c_str(), 0755), 0);
        const auto owner = platform::FolderLock::TryAcquire(m_game, kUpdateLockFile);
        ASSERT_NE(owner.lock, nullptr);
        ASSERT_EQ(::chmod(m_game.c_str(), 0555), 0);
        ASSERT_TRUE(platform::FileExists(lockFile));
        std::string out;
        EXPECT_EQ(test::RunProgram(UpdateArgs(asPlayer, m_program.Path(), m_game), &out), kExitBusy)
            << out;
    }
    ::chmod(m_game.c_str(), 0755);
}

}  // namespace
}  // namespace kaldra
