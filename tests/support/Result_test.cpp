/*
 * Tests Result and Status. Helpers return either a value or Fail with a message, and the test
 * checks ok(), the boolean test, error() and moving a move-only value out.
 */
#include "support/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kaldra {
namespace {

Result<std::unique_ptr<int>> Made(bool succeed) {
    if (!succeed) {
        return Fail("no value today");
    }
    return std::make_unique<int>(7);
}

Status Done(bool succeed) {
    if (!succeed) {
        return Fail("not done");
    }
    return {};
}

TEST(Result, CarriesTheValueOrWhyThereIsNone) {
    auto made = Made(true);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(**made, 7);
    // A move-only value can be taken out.
    std::unique_ptr<int> taken = std::move(made).value();
    EXPECT_EQ(*taken, 7);

    const auto failed = Made(false);
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no value today");

    EXPECT_TRUE(Done(true).ok());
    // A Status built from empty braces counts as success and reports an empty error text.
    EXPECT_EQ(Done(true).error(), "");
    EXPECT_FALSE(Done(false));
    EXPECT_EQ(Done(false).error(), "not done");
}

}  // namespace
}  // namespace kaldra
