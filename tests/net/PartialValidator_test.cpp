/*
 * Tests PartialValidator and its ".tag" side file beside a partial download. These cover the
 * choice of If-Range value, when two validators contradict each other, and the save and load round
 * trip, which drops any value holding control bytes.
 */
#include "net/PartialValidator.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// A strong ETag is used as the If-Range value; a weak "W/" one is not, so the date is sent
// instead. A contradiction needs both sides to have a value for the same field and those values to
// differ. An empty validator contradicts nothing, either way round.
TEST(PartialValidator, IfRangeAndContradictions) {
    const PartialValidator strong{"\"a1\"", "Sun, 06 Jun 2010 10:00:00 GMT"};
    const PartialValidator weak{"W/\"a1\"", "Sun, 06 Jun 2010 10:00:00 GMT"};
    EXPECT_EQ(strong.IfRangeValue(), "\"a1\"");
    EXPECT_EQ(weak.IfRangeValue(), "Sun, 06 Jun 2010 10:00:00 GMT");
    EXPECT_EQ(PartialValidator{}.IfRangeValue(), "");

    EXPECT_FALSE(strong.Contradicts(strong));
    EXPECT_FALSE(strong.Contradicts(PartialValidator{}));
    EXPECT_FALSE(strong.Contradicts({"\"a1\"", ""}));
    EXPECT_TRUE(strong.Contradicts({"\"a2\"", ""}));
    EXPECT_TRUE(strong.Contradicts({"", "Mon, 07 Jun 2010 10:00:00 GMT"}));
    EXPECT_FALSE(PartialValidator{}.Contradicts(strong));
}

TEST(PartialValidator, SideFileRoundTripAndUnsendableValues) {
    test::TempDir dir;
    const std::string path = ValidatorPathFor(dir / "f.down");
    EXPECT_EQ(path, dir / "f.down.tag");
    EXPECT_FALSE(LoadPartialValidator(path));

    ASSERT_TRUE(SavePartialValidator(path, {"\"x\"", "Sun, 06 Jun 2010 10:00:00 GMT"}));
    const auto loaded = LoadPartialValidator(path);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->etag, "\"x\"");
    EXPECT_EQ(loaded->lastModified, "Sun, 06 Jun 2010 10:00:00 GMT");

    // A value that would change the request it goes into is not kept.
    ASSERT_TRUE(SavePartialValidator(path, {"\"x\"\rX-Evil: 1", "date"}));
    EXPECT_EQ(LoadPartialValidator(path)->etag, "");
    EXPECT_EQ(LoadPartialValidator(path)->lastModified, "date");
    // The same check runs on load: a control byte written straight into the file also empties the
    // ETag.
    dir.WriteFile("f.down.tag", "ETag: \"a\x01\"\r\nLast-Modified: ok\r\n");
    EXPECT_EQ(LoadPartialValidator(path)->etag, "");

    // Nothing to keep: no side file.
    ASSERT_TRUE(SavePartialValidator(path, {}));
    EXPECT_FALSE(platform::PathExists(path));
}

}  // namespace
}  // namespace kaldra
