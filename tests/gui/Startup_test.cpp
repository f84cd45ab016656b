// Starts the built MorvikCj as a player would and watches what it leaves
// behind. Each test copies the program into program folders of its own and
// gives its processes a login session of their own (the runtime folder that
// holds the instance lock), so parallel test runs never see each other.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "support/TempDir.h"

extern char** environ;

namespace kaldra {
namespace {

// Only keeps a broken start from hanging the run; nothing depends on speed.
constexpr std::uint64_t kPatienceMs = 60000;

class Session {
public:
    Session() { ::chmod(m_runtime.Path().c_str(), 0700); }

    // Starts argv[0] with this session's environment; output goes to a file.
    pid_t Start(const std::string& program, const std::string& outputFile) const {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
                env.emplace_back(*e);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + m_runtime.Path());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> cenv;
        for (auto& e : env) {
            cenv.push_back(e.data());
        }
        cenv.push_back(nullptr);
        std::string arg0 = program;
        char* argv[] = {arg0.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

private:
    test::TempDir m_runtime;
};

// The exit code, or nullopt while it still runs after waitMs.
std::optional<int> WaitForExit(pid_t pid, std::uint64_t waitMs) {
    const std::uint64_t deadline = platform::MonotonicMilliseconds() + waitMs;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (platform::MonotonicMilliseconds() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    if (!WaitForExit(pid, kPatienceMs)) {
        ::kill(pid, SIGKILL);
        WaitForExit(pid, kPatienceMs);
    }
}

// A program folder holding a copy of the built client under the given name,
// with the maker's InstallSet.ini beside it: the portable layout, so the
// client keeps its files in that folder.
std::string InstallCopy(const test::TempDir& folder, const std::string& name) {
    const std::string target = folder / name;
    EXPECT_TRUE(platform::CopyFileTo(KALDRA_BINARY_DIR "/MorvikCj", target));
    if (!platform::FileExists(folder / "InstallSet.ini")) {
        folder.WriteFile("InstallSet.ini", "[Install]\r\n");
    }
    return target;
}

bool VerIniIsCurrent(const std::string& folder) {
    const std::string ver = platform::JoinPath(folder, "ver.ini");
    return platform::GetPrivateProfileString("u", "v", "", 512, ver) == "3253" &&
           platform::GetPrivateProfileString("MMCS", "MMCS", "", 512, ver) == "0";
}

// Waits until ver.ini is current, which the client writes once it holds the
// instance lock; false when the process ended or never got there.
bool WaitUntilRunning(pid_t pid, const std::string& folder) {
    const std::uint64_t deadline = platform::MonotonicMilliseconds() + kPatienceMs;
    while (platform::MonotonicMilliseconds() < deadline) {
        if (VerIniIsCurrent(folder)) {
            return true;
        }
        if (WaitForExit(pid, 0)) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(StartMorvikCj, SecondInstanceEndsAtOnceSilentlyWithCodeZero) {
    Session session;
    test::TempDir first;
    test::TempDir second;
    const pid_t running = session.Start(InstallCopy(first, "MorvikCj"), first / "out.txt");
    ASSERT_GT(running, 0);
    ASSERT_TRUE(WaitUntilRunning(running, first.Path())) << first.ReadFile("out.txt");

    // The lock is the session's, not the folder's: a copy elsewhere ends too.
    for (const test::TempDir* folder : {&first, &second}) {
        SCOPED_TRACE(folder->Path());
        const pid_t late = session.Start(InstallCopy(*folder, "MorvikCj"), *folder / "late.txt");
        ASSERT_GT(late, 0);
        EXPECT_EQ(WaitForExit(late, kPatienceMs), 0);
        EXPECT_EQ(folder->ReadFile("late.txt"), "");
    }
    EXPECT_FALSE(platform::PathExists(second / "ver.ini"));
    EXPECT_FALSE(WaitForExit(running, 0)) << "the first instance must still run";
    Stop(running);
}

TEST(StartMorvikCj, VerIniHoldsBuildAndZeroCounterAfterAStart) {
    const std::optional<std::string_view> before[] = {
        std::nullopt,
        "[u]\r\nv=3100\r\n[MMCS]\r\nMMCS=41\r\n[Kept]\r\nk=1\r\n",
        "[Kept]\r\nk=1\r\n[u]\r\nv=\r\n",
    };
    for (const auto& content : before) {
        SCOPED_TRACE(content.value_or("no ver.ini"));
        Session session;
        test::TempDir folder;
        if (content) {
            folder.WriteFile("ver.ini", *content);
        }
        const pid_t pid = session.Start(InstallCopy(folder, "MorvikCj"), folder / "out.txt");
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitUntilRunning(pid, folder.Path())) << folder.ReadFile("out.txt");
        Stop(pid);
        if (content) {
            EXPECT_EQ(platform::GetPrivateProfileString("Kept", "k", "", 512, folder / "ver.ini"),
                      "1");
        }
    }
}

TEST(StartMorvikCj, RenamedCopyStartsTheClientBesideItAndEnds) {
    Session session;
    test::TempDir folder;
    const std::string marker = folder / "started.txt";
    const std::string own =
        folder.WriteFile("MorvikCj", "#!/bin/sh\necho started > \"" + marker + "\"\n");
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);

    const pid_t pid = session.Start(InstallCopy(folder, "MorvikCj-copy"), folder / "out.txt");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid, kPatienceMs), 0);
    const std::uint64_t deadline = platform::MonotonicMilliseconds() + kPatienceMs;
    while (!platform::FileExists(marker) && platform::MonotonicMilliseconds() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(platform::FileExists(marker));
    EXPECT_FALSE(platform::PathExists(folder / "ver.ini"));

    // Without the client beside it, the copy runs as itself.
    ASSERT_TRUE(platform::DeleteFileAt(own));
    const pid_t alone = session.Start(folder / "MorvikCj-copy", folder / "out2.txt");
    ASSERT_GT(alone, 0);
    EXPECT_TRUE(WaitUntilRunning(alone, folder.Path())) << folder.ReadFile("out2.txt");
    Stop(alone);
}

}  // namespace
}  // namespace kaldra
