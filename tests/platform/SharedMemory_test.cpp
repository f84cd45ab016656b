/*
 * Publishes named blocks with SharedMemory::Publish, reads them back by name and removes them.
 * Blocks outlive the object Publish returns, so each test removes what it made.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"

namespace kaldra::platform {
namespace {

// Mixes the monotonic clock with the address of a local parameter so that repeated or parallel
// runs get different names and never meet a block left behind by an earlier run.
std::string UniqueName(const char* what) {
    return std::string("kaldra-test-") + what + "-" + std::to_string(MonotonicMilliseconds()) +
           "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&what));
}

TEST(SharedMemoryTest, PublishedBlockIsReadBackWhileAndAfterItsHolderLives) {
    const std::string name = UniqueName("roundtrip");
    std::string block(768, '\0');
    block.replace(0, 5, "hello");
    {
        auto held = SharedMemory::Publish(name, block);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(SharedMemory::Read(name), block);
    }
    // Unlike a Windows section it outlives its holder until removed.
    EXPECT_EQ(SharedMemory::Read(name), block);
    EXPECT_TRUE(SharedMemory::Remove(name));
    EXPECT_FALSE(SharedMemory::Read(name).has_value());
    // Removing an absent name still returns true, so cleanup can be repeated.
    EXPECT_TRUE(SharedMemory::Remove(name)) << "removing a missing name is no failure";
}

TEST(SharedMemoryTest, StaleBlockIsReplacedNotReused) {
    const std::string name = UniqueName("stale");
    auto old = SharedMemory::Publish(name, std::string(1000, 'o'));
    ASSERT_TRUE(old.has_value());
    // Publishing again under a live name replaces the 1000-byte block, so Read returns exactly the
    // 768 new bytes, not new bytes followed by old ones.
    auto fresh = SharedMemory::Publish(name, std::string(768, 'n'));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(SharedMemory::Read(name), std::string(768, 'n'));
    SharedMemory::Remove(name);
}

TEST(SharedMemoryTest, RefusedNames) {
    EXPECT_FALSE(SharedMemory::Publish("", "x").has_value());
    EXPECT_FALSE(SharedMemory::Publish("a/b", "x").has_value());
    // An empty block is refused too, as are an empty name and a name containing '/'.
    EXPECT_FALSE(SharedMemory::Publish(UniqueName("empty"), "").has_value());
    EXPECT_FALSE(SharedMemory::Read("no-such-kaldra-block").has_value());
}

}  // namespace
}  // namespace kaldra::platform
