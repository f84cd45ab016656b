#include "platform/GameProcesses.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// A stand-in for the game: a real program (sleep) copied into a temporary
// game folder, so its program file lies there as the game's does.
class GameProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_game = m_dir / "Kaldra";
        ASSERT_TRUE(CreateFolders(m_game + "/bin"));
        m_program = m_game + "/bin/KaldraGame";
        const auto sleep = FindInPath("sleep");
        ASSERT_TRUE(sleep);
        ASSERT_EQ(test::RunProgram({"cp", *sleep, m_program}), 0);
    }

    // Until the child runs its own program (a fork shows the parent's first);
    // the guard only keeps a broken start from hanging the run.
    static void WaitUntilRunning(int pid, const std::string& marker) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < guard) {
            const auto cmdline =
                RunAndCapture({"cat", "/proc/" + std::to_string(pid) + "/cmdline"}, 10000);
            if (cmdline.output.find(marker) != std::string::npos) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "process " << pid << " never ran " << marker;
    }

    static void EndDetached(const ProcessIdentity& process) {
        ::kill(process.pid, SIGKILL);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (IdentifyProcess(process.pid) && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    test::TempDir m_dir;
    std::string m_game;
    std::string m_program;
};

TEST_F(GameProcessesTest, TheStandInGameCountsWhileItRunsAndNotAfter) {
    EXPECT_FALSE(FindGameProcess(m_game));
    test::ServerProcess game;
    ASSERT_TRUE(game.Start({m_program, "1000"}, m_dir / "game.log"));
    WaitUntilRunning(game.Pid(), "KaldraGame");

    const auto found = FindGameProcess(m_game);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, game.Pid());
    EXPECT_EQ(found->sign, GameProcessSign::Executable);
    EXPECT_EQ(found->path, m_program);
    // The folder given with a trailing separator, or through a link to it.
    EXPECT_TRUE(FindGameProcess(m_game + "/"));
    ASSERT_EQ(::symlink(m_game.c_str(), (m_dir / "link").c_str()), 0);
    EXPECT_TRUE(FindGameProcess(m_dir / "link"));

    game.Stop();
    EXPECT_FALSE(FindGameProcess(m_game));
}

TEST_F(GameProcessesTest, ProcessesOutsideTheGameFolderDoNotCount) {
    // The same program run from elsewhere, and a folder whose name only
    // begins like the game's.
    const std::string twin = m_dir / "Kaldra2";
    ASSERT_TRUE(CreateFolders(twin));
    ASSERT_EQ(test::RunProgram({"cp", m_program, twin + "/KaldraGame"}), 0);
    test::ServerProcess other;
    ASSERT_TRUE(other.Start({twin + "/KaldraGame", "1000"}, m_dir / "other.log"));
    WaitUntilRunning(other.Pid(), "Kaldra2");
    EXPECT_FALSE(FindGameProcess(m_game));
    EXPECT_TRUE(FindGameProcess(twin));
    EXPECT_FALSE(FindGameProcess(m_dir / "missing"));
}

TEST_F(GameProcessesTest, AWorkingFolderInsideTheGameFolderCounts) {
    const auto sleep = FindInPath("sleep");
    ASSERT_TRUE(sleep);
    const auto started = StartDetachedProcess({*sleep, "1000"}, m_game + "/bin");
    ASSERT_TRUE(started);
    ASSERT_NE(started->startTicks, 0U);
    WaitUntilRunning(started->pid, "1000");
    const auto found = FindGameProcess(m_game);
    EndDetached(*started);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, started->pid);
    EXPECT_EQ(found->sign, GameProcessSign::WorkingFolder);
    EXPECT_FALSE(FindGameProcess(m_game));
}

TEST_F(GameProcessesTest, ACommandLineNamingAProgramThereCounts) {
    // The launcher under wine: the loader's program file is elsewhere, the
    // command line names the launcher, by its path or wine's Z: drive.
    const std::string launcher = m_dir.WriteFile("Kaldra/gameupdater.exe", "MZ");
    const std::string script = m_dir.WriteFile("Kaldra/interface/a/a.lua", "-- data");
    std::string wineName = "Z:" + launcher;
    for (char& c : wineName) {
        c = c == '/' ? '\\' : c;
    }
    struct Case {
        std::string word;
        bool counts;
    };
    const Case cases[] = {
        {launcher, true},
        {wineName, true},
        {m_program, true},  // may run
        {script, false},    // a plugin's file open in an editor
        {"gameupdater.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        test::ServerProcess holder;
        // The shell keeps its command line while its child sleeps.
        ASSERT_TRUE(holder.Start({"/bin/sh", "-c", "sleep 1000; true", c.word}, m_dir / "sh.log"));
        WaitUntilRunning(holder.Pid(), c.word);
        const auto found = FindGameProcess(m_game);
        EXPECT_EQ(found.has_value(), c.counts);
        if (found && c.counts) {
            EXPECT_EQ(found->pid, holder.Pid());
            EXPECT_EQ(found->sign, GameProcessSign::CommandLine);
        }
    }
}

TEST_F(GameProcessesTest, TheStartedLauncherIsFollowedByItsIdentity) {
    const auto sleep = FindInPath("sleep");
    ASSERT_TRUE(sleep);
    const auto launcher = StartDetachedProcess({*sleep, "1000"});
    ASSERT_TRUE(launcher);
    const auto found = FindGameProcess(m_game, launcher);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->sign, GameProcessSign::FollowedLauncher);
    EXPECT_EQ(found->pid, launcher->pid);
    // The same id with another start time is another program.
    ProcessIdentity reused = *launcher;
    reused.startTicks += 1;
    EXPECT_FALSE(FindGameProcess(m_game, reused));
    EndDetached(*launcher);
    EXPECT_FALSE(FindGameProcess(m_game, launcher));
}

TEST_F(GameProcessesTest, ProcessesEndingDuringTheScanAreNoError) {
    // Short-lived processes come and go the whole time the table is read.
    // A shell makes them, so this test stays on one thread: the sanitizers
    // do not follow a spawn made from a second thread.
    const auto churn = StartDetachedProcess(
        {"sh", "-c", "i=0; while [ $i -lt 20000 ]; do /bin/true; i=$((i+1)); done"}, "");
    ASSERT_TRUE(churn);
    int falseAlarms = 0;
    for (int i = 0; i < 200; ++i) {
        falseAlarms += FindGameProcess(m_game) ? 1 : 0;
    }
    EndDetached(*churn);
    EXPECT_EQ(falseAlarms, 0);
}

// A table laid out as the kernel's, with the entries a scan can meet when
// processes end under it.
TEST_F(GameProcessesTest, VanishedEntriesInTheTableArePassedOver) {
    const std::string table = m_dir / "proc";
    const auto link = [](const std::string& target, const std::string& at) {
        ASSERT_TRUE(CreateFolders(ParentFolderOf(at)));
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    };
    ASSERT_TRUE(CreateFolders(table + "/100"));        // emptied
    link(m_dir / "gone/program", table + "/101/exe");  // dangling
    ASSERT_TRUE(CreateFolders(table + "/notapid"));
    m_dir.WriteFile("proc/102/cmdline", "");             // a kernel thread
    m_dir.WriteFile("proc/103/stat", "103 (a) b) S 1");  // cut short
    EXPECT_FALSE(FindGameProcess(m_game, ProcessIdentity{103, 5}, table));

    // This process and its parent never count, whatever their folder.
    const int self = static_cast<int>(::getpid());
    // Fields after the state and the parent up to the start time (the 20th).
    const std::string rest = " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 77 0 0\n";
    m_dir.WriteFile("proc/" + std::to_string(self) + "/stat",
                    std::to_string(self) + " (x) R 104" + rest);
    link(m_game, table + "/" + std::to_string(self) + "/cwd");
    m_dir.WriteFile("proc/104/stat", "104 (sh) S 1" + rest);
    link(m_game + "/bin", table + "/104/cwd");
    EXPECT_FALSE(FindGameProcess(m_game, std::nullopt, table));

    link(m_game + "/bin", table + "/105/cwd");
    m_dir.WriteFile("proc/106/stat", "106 (a) b) S 1" + rest);
    const auto found = FindGameProcess(m_game, std::nullopt, table);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, 105);
    EXPECT_EQ(found->sign, GameProcessSign::WorkingFolder);
    // A name with brackets in it does not shift the fields.
    EXPECT_TRUE(FindGameProcess({}, ProcessIdentity{106, 77}, table));
}

}  // namespace
}  // namespace kaldra::platform
