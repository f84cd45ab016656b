/*
 * Runs real system programs through RunAndCapture, StartDetached and FindInPath. It checks that
 * arguments reach the program without a shell, that output and exit code come back, that a
 * deadline ends a hanging child, that a missing program is reported as not started, and that a
 * detached child starts in the folder it is given.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

TEST(Process, CapturesOutputAndExitCodeWithoutAShell) {
    // A ';' in an argument stays an argument: no shell ever sees it.
    const auto result = RunAndCapture({"echo", "a;", "exit", "3"}, 10000);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.output, "a; exit 3\n");
    // "exit" and "3" are only text printed by echo, so the exit code is echo's own 0.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(RunAndCapture({"false"}, 10000).exitCode, 1);
}

TEST(Process, MissingProgramIsNotStarted) {
    EXPECT_FALSE(RunAndCapture({"/nonexistent/program"}, 1000).started);
    EXPECT_FALSE(StartDetached({"/nonexistent/program"}));
    EXPECT_FALSE(FindInPath("no-such-program-kaldra").has_value());
    EXPECT_TRUE(FindInPath("sh").has_value());
}

TEST(Process, DeadlineKillsAHangingChild) {
    const auto result = RunAndCapture({"sleep", "30"}, 200);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
}

TEST(Process, DetachedChildRunsInItsWorkingFolder) {
    test::TempDir dir;
    ASSERT_TRUE(StartDetached({"touch", "made-here"}, dir.Path()));
    // The detached child may still be running after StartDetached returns, so the test waits in
    // short sleeps, at most 500 times.
    for (int i = 0; i < 500 && !FileExists(dir / "made-here"); ++i) {
        RunAndCapture({"sleep", "0.01"}, 1000);
    }
    EXPECT_TRUE(FileExists(dir / "made-here"));
}

}  // namespace
}  // namespace kaldra::platform
