// The folder lock between processes (a real second process holding the lock
// file or the folder with flock(1)) and between the threads of one process;
// what it does with a link, a pipe or a folder planted at the lock file's
// name; and where the instance lock lives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

constexpr std::string_view kName = ".work.lock";

// Starts `flock TARGET sleep 60` and waits until it holds the lock (bounded):
// TARGET is a lock file or a folder.
bool HoldFromAnotherProcess(test::ServerProcess& holder, const std::string& target,
                            const std::string& folder, const std::string& log) {
    if (!holder.Start({"flock", target, "sleep", "60"}, log)) {
        return false;
    }
    const std::uint64_t guard = MonotonicMilliseconds() + 10000;
    while (MonotonicMilliseconds() < guard) {
        // The child holds it once our own attempt is refused as busy.
        if (FolderLock::TryAcquire(folder, kName).problem == FolderLockProblem::Busy) {
            return true;
        }
        SleepMilliseconds(20);
    }
    return false;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(FolderLockTest, OneProcessAtATimeSharedByThreadsAndFreedWhenTheHolderDies) {
    test::TempDir dir;
    const std::string game = dir / "game";
    ASSERT_TRUE(CreateFolder(game));
    ASSERT_EQ(::symlink(game.c_str(), (dir / "via-link").c_str()), 0);
    {
        // Threads of one process share it; another lock name is separate.
        auto first = FolderLock::TryAcquire(game, kName);
        ASSERT_NE(first.lock, nullptr);
        EXPECT_EQ(FolderLock::TryAcquire(game + "/", kName).lock, first.lock)
            << "two spellings of one folder meet on one lock";
        EXPECT_EQ(FolderLock::TryAcquire(dir / "via-link", kName).lock, first.lock)
            << "a link to the folder is the folder";
        EXPECT_TRUE(FileExists(FolderLock::PathFor(game, kName)));
    }
    // Released, but the file stays: deleting it would race a second opener.
    EXPECT_TRUE(FileExists(FolderLock::PathFor(game, kName)));

    const std::string lockPath = FolderLock::PathFor(game, kName);
    test::ServerProcess holder;
    ASSERT_TRUE(HoldFromAnotherProcess(holder, lockPath, game, dir / "flock.log"));
    EXPECT_EQ(FolderLock::TryAcquire(game, kName).lock, nullptr);
    EXPECT_NE(FolderLock::TryAcquire(dir / "elsewhere", kName).problem, FolderLockProblem::Busy);
    ASSERT_TRUE(CreateFolder(dir / "elsewhere"));
    EXPECT_NE(FolderLock::TryAcquire(dir / "elsewhere", kName).lock, nullptr);
    holder.Kill();
    // The kernel drops the lock with its holder (once it is gone): no stale
    // lock. Bounded wait for the killed group to end.
    std::shared_ptr<FolderLock> after;
    const std::uint64_t guard = MonotonicMilliseconds() + 10000;
    while (!after && MonotonicMilliseconds() < guard) {
        after = FolderLock::TryAcquire(game, kName).lock;
        if (!after) {
            SleepMilliseconds(20);
        }
    }
    EXPECT_NE(after, nullptr);
}

// A process that may not create the lock file (a read-only game folder)
// locks the folder itself; every other process meets that lock too.
TEST(FolderLockTest, AHolderOfTheFolderItselfIsSeen) {
    test::TempDir dir;
    const std::string game = dir / "game";
    ASSERT_TRUE(CreateFolder(game));
    test::ServerProcess holder;
    ASSERT_TRUE(HoldFromAnotherProcess(holder, game, game, dir / "flock.log"));
    const auto attempt = FolderLock::TryAcquire(game, kName);
    EXPECT_EQ(attempt.lock, nullptr);
    EXPECT_EQ(attempt.problem, FolderLockProblem::Busy);
    holder.Kill();
}

// Whatever sits at the lock file's name is neither followed nor written:
// the attempt is refused and names why.
TEST(FolderLockTest, ALinkAPipeOrAFolderAtTheNameIsRefusedUntouched) {
    struct Case {
        const char* what;
        void (*plant)(const test::TempDir& dir, const std::string& name);
    };
    const Case cases[] = {
        {"link to a file outside",
         [](const test::TempDir& dir, const std::string& name) {
             ASSERT_EQ(::symlink((dir / "outside.txt").c_str(), name.c_str()), 0);
         }},
        {"dangling link",
         [](const test::TempDir& dir, const std::string& name) {
             ASSERT_EQ(::symlink((dir / "absent.txt").c_str(), name.c_str()), 0);
         }},
        {"pipe", [](const test::TempDir&,
                    const std::string& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
        {"folder",
         [](const test::TempDir&, const std::string& name) { ASSERT_TRUE(CreateFolder(name)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        dir.WriteFile("outside.txt", "keep");
        const std::string game = dir / "game";
        ASSERT_TRUE(CreateFolder(game));
        c.plant(dir, FolderLock::PathFor(game, kName));
        struct stat before {};
        ASSERT_EQ(::stat((dir / "outside.txt").c_str(), &before), 0);

        const auto attempt = FolderLock::TryAcquire(game, kName);
        EXPECT_EQ(attempt.lock, nullptr);
        EXPECT_EQ(attempt.problem, FolderLockProblem::NotAFile);
        EXPECT_EQ(dir.ReadFile("outside.txt"), "keep");
        struct stat after {};
        ASSERT_EQ(::stat((dir / "outside.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_FALSE(PathExists(dir / "absent.txt"));
    }
}

TEST(FolderLockTest, AMissingFolderIsNamedNotCreated) {
    test::TempDir dir;
    const auto attempt = FolderLock::TryAcquire(dir / "absent", kName);
    EXPECT_EQ(attempt.lock, nullptr);
    EXPECT_EQ(attempt.problem, FolderLockProblem::NoFolder);
    EXPECT_FALSE(PathExists(dir / "absent"));
}

// The file other users' runs must open to meet the lock is readable by them,
// whatever the umask of the run that made it.
TEST(FolderLockTest, TheLockFileIsReadableByEveryUserOfTheFolder) {
    test::TempDir dir;
    const mode_t old = ::umask(077);
    auto attempt = FolderLock::TryAcquire(dir.Path(), kName);
    ::umask(old);
    ASSERT_NE(attempt.lock, nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(FolderLock::PathFor(dir.Path(), kName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0444, 0444u);
}

constexpr const char* kInstance = "KaldraLockTest";

// The instance lock lives where only this user can plant anything: the
// session's runtime folder when it is private, else a folder of our own
// below TMPDIR. Planted names are never followed, and a place that cannot be
// trusted gives a lock that holds nothing (the client still starts).
TEST(InstanceLockTest, LivesInAPrivateFolderAndFollowsNoLink) {
    struct Case {
        const char* what;
        // Prepares the runtime folder (or leaves it unset) and TMPDIR.
        bool useRuntime;
        mode_t runtimeMode;
        void (*plant)(const test::TempDir& dir, const std::string& runtime, const std::string& tmp);
        // Where the lock should be; "" when no place can be trusted.
        const char* expectedUnder;  // "runtime", "tmp" or ""
    };
    const Case cases[] = {
        {"private runtime folder", true, 0700, nullptr, "runtime"},
        {"no runtime folder", false, 0700, nullptr, "tmp"},
        {"runtime folder others may write", true, 0777, nullptr, "tmp"},
        {"link at the name in the runtime folder", true, 0700,
         [](const test::TempDir& dir, const std::string& runtime, const std::string&) {
             ASSERT_EQ(::symlink((dir / "victim.txt").c_str(),
                                 JoinPath(runtime, std::string(kInstance) + ".lock").c_str()),
                       0);
         },
         ""},
        {"pipe at the name in the runtime folder", true, 0700,
         [](const test::TempDir&, const std::string& runtime, const std::string&) {
             ASSERT_EQ(::mkfifo(JoinPath(runtime, std::string(kInstance) + ".lock").c_str(), 0600),
                       0);
         },
         ""},
        {"our temp folder is a link", false, 0700,
         [](const test::TempDir& dir, const std::string&, const std::string& tmp) {
             ASSERT_TRUE(CreateFolder(dir / "elsewhere"));
             const std::string own = JoinPath(tmp, "kaldra-" + std::to_string(::geteuid()));
             ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), own.c_str()), 0);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string runtime = dir / "runtime";
        const std::string tmp = dir / "tmp";
        ASSERT_TRUE(CreateFolder(runtime));
        ASSERT_TRUE(CreateFolder(tmp));
        ASSERT_EQ(::chmod(runtime.c_str(), c.runtimeMode), 0);
        if (c.plant != nullptr) {
            c.plant(dir, runtime, tmp);
        }
        ScopedEnv runtimeEnv("XDG_RUNTIME_DIR",
                             c.useRuntime ? std::optional<std::string>(runtime) : std::nullopt);
        ScopedEnv tmpEnv("TMPDIR", tmp);

        auto first = InstanceLock::TryAcquire(kInstance);
        ASSERT_NE(first, nullptr);
        const std::string where = std::string(c.expectedUnder);
        if (where.empty()) {
            EXPECT_FALSE(first->Held());
        } else {
            EXPECT_TRUE(first->Held());
            const std::string folder = where == "runtime"
                                           ? runtime
                                           : JoinPath(tmp, "kaldra-" + std::to_string(::geteuid()));
            EXPECT_EQ(InstanceLock::PathFor(kInstance),
                      JoinPath(folder, std::string(kInstance) + ".lock"));
            EXPECT_TRUE(FileExists(InstanceLock::PathFor(kInstance)));
            // A second holder is refused while the first lives.
            EXPECT_EQ(InstanceLock::TryAcquire(kInstance), nullptr);
        }
        EXPECT_FALSE(PathExists(dir / "victim.txt"));
        EXPECT_FALSE(PathExists(dir / "elsewhere/" + std::string(kInstance) + ".lock"));
        ::chmod(runtime.c_str(), 0700);
    }
}

}  // namespace
}  // namespace kaldra::platform
