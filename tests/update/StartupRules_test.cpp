#include "update/StartupRules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include <optional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// Waits for a file that a started program writes; the deadline only keeps a
// broken start from hanging the run.
std::optional<std::string> WaitForFile(const std::string& path) {
    // Polls every 20 ms for up to 60 seconds.
    const std::uint64_t deadline = platform::MonotonicMilliseconds() + 60000;
    while (platform::MonotonicMilliseconds() < deadline) {
        // An empty file counts as not yet written, since the shell redirect creates the file
        // before echo fills it.
        if (auto text = platform::ReadWholeFile(path); text && !text->empty()) {
            return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// The instance lock lives in the login session's runtime folder; each test
// gets a session of its own, so parallel test programs never meet and no lock
// file outlives the test.
class PrivateSession {
public:
    // m_dir is constructed before this body runs, so the variable never points at a missing
    // folder.
    PrivateSession() {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) {
            m_old = old;
        }
        ::setenv("XDG_RUNTIME_DIR", m_dir.Path().c_str(), 1);
    }
    // Runs before m_dir is destroyed, so the old value is back before the private folder goes.
    ~PrivateSession() {
        if (m_old) {
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    test::TempDir m_dir;
    std::optional<std::string> m_old;
};

// The folder keeps its trailing '/', and a file in the root gives "/".
TEST(StartupRules, ProgramFolderEndsWithTheSeparator) {
    EXPECT_EQ(ProgramFolderOf("/opt/kaldra/MorvikCj"), "/opt/kaldra/");
    EXPECT_EQ(ProgramFolderOf("/MorvikCj"), "/");
}

// Inputs to DecideExecutableName: the executable path, whether names compare without regard to
// case, and whether the properly named file exists beside it.
struct NameCase {
    const char* what;
    const char* executable;
    bool ignoresCase;
    bool ownExists;
    NameDecision expected;
};

// Only the last path part is compared, as a whole, with "MorvikCj". A match continues. A different
// name starts the own file when it exists; without it, the renamed copy simply runs.
const NameCase kNameCases[] = {
    {"own name runs", "/k/MorvikCj", false, true, NameDecision::Continue},
    {"another name starts the own file", "/k/Copy of MorvikCj", false, true,
     NameDecision::StartOther},
    {"another name without the own file runs", "/k/Copy", false, false, NameDecision::Continue},
    {"the folder's name does not count", "/MorvikCj/x", false, true, NameDecision::StartOther},
    {"a longer name is another name", "/k/MorvikCj.old", false, true, NameDecision::StartOther},
    {"another case is another file where case matters", "/k/morvikcj", false, true,
     NameDecision::StartOther},
    {"another case is this very file where case is ignored", "/k/MORVIKCJ", true, true,
     NameDecision::Continue},
    {"ignoring case does not make other names equal", "/k/Copy", true, true,
     NameDecision::StartOther},
};

TEST(StartupRules, ExecutableNameDecision) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecideExecutableName(c.executable, "MorvikCj", c.ignoresCase, c.ownExists),
                  c.expected);
    }
}

TEST(StartupRules, NameRuleStartsTheOwnFileBesideIt) {
    test::TempDir dir;
    const std::string marker = dir / "started.txt";
    // A stand-in for the client that tells us it ran, with which arguments and
    // in which folder.
    const std::string own =
        dir.WriteFile("MorvikCj", "#!/bin/sh\necho \"$# $(pwd)/\" > \"" + marker + "\"\n");
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);

    // Run under its own name, the rule continues and starts nothing.
    EXPECT_EQ(ApplyExecutableNameRule(dir / "MorvikCj", dir.Path(), "MorvikCj"),
              NameRuleResult::Continue);
    EXPECT_EQ(ApplyExecutableNameRule(dir / "Renamed", dir.Path(), "MorvikCj"),
              NameRuleResult::Restarted);
    // The marker appears only if the started copy really ran.
    const auto started = WaitForFile(marker);
    ASSERT_TRUE(started);
    EXPECT_EQ(*started, "0 " + dir.Path() + "\n");
}

// Both calls must return Continue, so the renamed copy keeps running when nothing else could
// start.
TEST(StartupRules, NameRuleGoesOnWhenTheOwnFileIsMissingOrCannotStart) {
    test::TempDir dir;
    EXPECT_EQ(ApplyExecutableNameRule(dir / "Renamed", dir.Path(), "MorvikCj"),
              NameRuleResult::Continue);
    // Present but not a program: ending here would leave nothing running.
    dir.WriteFile("MorvikCj", "not a program");
    EXPECT_EQ(ApplyExecutableNameRule(dir / "Renamed", dir.Path(), "MorvikCj"),
              NameRuleResult::Continue);
}

// before is the ver.ini content present before the call; nullopt means no file.
struct VerCase {
    const char* what;
    std::optional<std::string_view> before;
};

// No file, an older build with a non-zero counter, sections in other letter case next to unrelated
// ones, and an empty file.
const VerCase kVerCases[] = {
    {"no ver.ini yet", std::nullopt},
    {"older build and a used counter", "[u]\r\nv=3100\r\n[MMCS]\r\nMMCS=17\r\n"},
    {"other case and other sections", "[Other]\r\nx=1\r\n[U]\r\nV=9\r\n[mmcs]\r\nmmcs=abc\r\n"},
    {"empty file", ""},
};

// Whatever ver.ini held, afterwards it must give 3253 under [u] v and 0 under [MMCS] MMCS.
TEST(StartupRules, VersionFileHoldsBuildAndZeroCounterWhateverItHeld) {
    for (const VerCase& c : kVerCases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string ver = dir / "ver.ini";
        if (c.before) {
            dir.WriteFile("ver.ini", *c.before);
        }
        ASSERT_TRUE(WriteVersionFile(dir.Path()));
        EXPECT_EQ(platform::GetPrivateProfileString("u", "v", "", 512, ver), "3253");
        EXPECT_EQ(platform::GetPrivateProfileString("MMCS", "MMCS", "", 512, ver), "0");
        // Only the row that had an [Other] section checks that it survived.
        if (c.before && c.before->find("[Other]") != std::string_view::npos) {
            EXPECT_EQ(platform::GetPrivateProfileString("Other", "x", "", 512, ver), "1");
        }
    }
}

// The file from the first start is deleted, so a ver.ini written by the second start would show.
TEST(StartupRules, SecondInstanceEndsBeforeWritingAnything) {
    PrivateSession session;
    test::TempDir dir;
    const std::string exe = dir / "MorvikCj";

    // first lives to the end of the test, so its lock stays held while the second start runs.
    StartupResult first = RunStartupRules(exe, "MorvikCj");
    ASSERT_EQ(first.outcome, StartupRulesOutcome::Run);
    EXPECT_EQ(first.programFolder, dir.Path());
    EXPECT_TRUE(first.versionFileWritten);
    ASSERT_TRUE(platform::DeleteFileAt(dir / "ver.ini"));

    const StartupResult second = RunStartupRules(exe, "MorvikCj");
    EXPECT_EQ(second.outcome, StartupRulesOutcome::EndQuietly);
    // The quiet ending holds no lock.
    EXPECT_FALSE(second.instanceLock);
    EXPECT_FALSE(platform::PathExists(dir / "ver.ini"));

    // Once the first has gone, the next start runs.
    first.instanceLock.reset();
    EXPECT_EQ(RunStartupRules(exe, "MorvikCj").outcome, StartupRulesOutcome::Run);
}

TEST(StartupRules, RenamedCopyEndsWithoutLockOrVersionFile) {
    PrivateSession session;
    test::TempDir dir;
    const std::string marker = dir / "started.txt";
    const std::string own = dir.WriteFile("MorvikCj", "#!/bin/sh\necho ran > \"" + marker + "\"\n");
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);

    // The renamed start hands over to the own file and ends without taking the lock or writing
    // ver.ini.
    const StartupResult result = RunStartupRules(dir / "Renamed", "MorvikCj");
    EXPECT_EQ(result.outcome, StartupRulesOutcome::EndQuietly);
    EXPECT_FALSE(result.instanceLock);
    ASSERT_TRUE(WaitForFile(marker));
    EXPECT_FALSE(platform::PathExists(dir / "ver.ini"));
    // It never took the lock.
    EXPECT_NE(platform::InstanceLock::TryAcquire(std::string(kInstanceLockName)), nullptr);
}

}  // namespace
}  // namespace kaldra
