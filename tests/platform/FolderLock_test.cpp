// The folder lock between processes (a real second process holding the lock
// file with flock(1)) and between the threads of one process.
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// Starts `flock LOCK sleep 60` and waits until it holds the lock (bounded).
bool HoldFromAnotherProcess(test::ServerProcess& holder, const std::string& lockPath,
                            const std::string& log) {
    if (!holder.Start({"flock", lockPath, "sleep", "60"}, log)) {
        return false;
    }
    const std::uint64_t guard = MonotonicMilliseconds() + 10000;
    while (MonotonicMilliseconds() < guard) {
        // The child holds it once our own attempt is refused.
        auto file = File::Open(lockPath, File::Mode::ReadWrite);
        if (file && !file->TryLockExclusive()) {
            return true;
        }
        SleepMilliseconds(20);
    }
    return false;
}

TEST(FolderLockTest, OneProcessAtATimeSharedByThreadsAndFreedWhenTheHolderDies) {
    test::TempDir dir;
    const std::string game = dir / "game";
    ASSERT_TRUE(CreateFolder(game));
    {
        // Threads of one process share it; a second purpose is separate.
        auto first = FolderLock::TryAcquire(game, "update");
        ASSERT_NE(first, nullptr);
        auto again = FolderLock::TryAcquire(game + "/", "update");
        EXPECT_EQ(again, first) << "two spellings of one folder meet on one lock";
        EXPECT_NE(FolderLock::TryAcquire(game, "other"), nullptr);
    }
    const std::string lockPath = FolderLock::PathFor(game, "update");
    test::ServerProcess holder;
    ASSERT_TRUE(HoldFromAnotherProcess(holder, lockPath, dir / "flock.log"));
    EXPECT_EQ(FolderLock::TryAcquire(game, "update"), nullptr);
    EXPECT_NE(FolderLock::TryAcquire(dir / "elsewhere", "update"), nullptr);
    holder.Kill();
    // The kernel drops the lock with its holder (once it is gone): no stale
    // lock. Bounded wait for the killed group to end.
    std::shared_ptr<FolderLock> after;
    const std::uint64_t guard = MonotonicMilliseconds() + 10000;
    while (!after && MonotonicMilliseconds() < guard) {
        after = FolderLock::TryAcquire(game, "update");
        if (!after) {
            SleepMilliseconds(20);
        }
    }
    EXPECT_NE(after, nullptr);
}

}  // namespace
}  // namespace kaldra::platform
