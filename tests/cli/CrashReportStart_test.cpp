#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::test {
namespace {

// The real command-line client, copied into a folder of its own and started
// from another working folder, has its crash reporter installed: a fatal
// signal leaves the report in the client's folder and ends it quietly. That
// folder is the program's own when it holds InstallSet.ini (portable), else
// the per-user one under HOME. A stand-in ping (found first in PATH) says
// when the program is running and holds it there; it ends itself once the
// program is gone.
TEST(CrashReportStart, FatalSignalLeavesTheReportInTheClientsFolder) {
    for (const bool portable : {true, false}) {
        SCOPED_TRACE(portable ? "portable" : "installed");
        TempDir program;
        TempDir elsewhere;
        TempDir tools;
        TempDir home;
        const std::string client = program / "morvikcj";
        ASSERT_TRUE(platform::CopyFileTo(KALDRA_BINARY_DIR "/morvikcj", client));
        if (portable) {
            program.WriteFile("InstallSet.ini", "[Install]\r\n");
        }
        const std::string reportFolder =
            portable ? program.Path() : home / ".local/share/kaldra-morvik/";
        const std::string marker = tools / "ping-started";
        const std::string ping =
            tools.WriteFile("ping", "#!/bin/sh\n: > '" + marker +
                                        "'\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.1; done\n");
        ASSERT_EQ(RunProgram({"chmod", "755", ping, client}), 0);

        std::vector<std::string> settings = {"PATH=" + tools.Path() + ":/usr/bin:/bin",
                                             "HOME=" + home.Path()};
        // A sanitizer build's settings reach the client as they reach every
        // program the tests start.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                settings.push_back(std::string(name) + "=" + value);
            }
        }
        std::vector<char*> env;
        for (auto& s : settings) {
            env.push_back(s.data());
        }
        env.push_back(nullptr);
        std::vector<std::string> args = {client, "probe", "127.0.0.1"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, elsewhere.Path().c_str());
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, client.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);

        // Waits for the event, not for a time: the bound only keeps a broken
        // build from hanging the suite.
        for (int i = 0; i < 6000 && !platform::FileExists(marker); ++i) {
            usleep(10000);
        }
        ASSERT_TRUE(platform::FileExists(marker));
        ASSERT_EQ(kill(pid, SIGSEGV), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);

        const std::string report =
            platform::ReadWholeFile(reportFolder + "report.txt").value_or("");
        EXPECT_EQ(report.rfind("3253\r\nOSMajorVersion\t: ", 0), 0u) << report;
        // Sent by another process: no faulting access to describe.
        EXPECT_NE(report.find("\r\nException\t: 40000015\r\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\r\nAccess Type\t: Not Applicable\r\n"), std::string::npos);
        EXPECT_NE(report.find("\t\t" + client + "\r\n"), std::string::npos) << report;
        EXPECT_FALSE(platform::PathExists(elsewhere / "report.txt"));
        if (!portable) {
            EXPECT_FALSE(platform::PathExists(program / "report.txt"));
        }
    }
}

}  // namespace
}  // namespace kaldra::test
