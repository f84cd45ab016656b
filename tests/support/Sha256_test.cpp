// SHA-256 of bytes and of files, against the published test vectors and
// across the piece size of the file reader.

#include "support/Sha256.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kaldra {
namespace {

TEST(Sha256Test, KnownDigestsOfBytesAndFiles) {
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // A million 'a': many pieces of the file reader, the last one short.
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(Sha256Hex(c.bytes), c.digest);
        const std::string path = dir.WriteFile("file", c.bytes);
        const auto file = Sha256File(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->sha256, c.digest);
        EXPECT_EQ(file->size, c.bytes.size());
    }
    EXPECT_FALSE(Sha256File(dir / "missing"));
    EXPECT_FALSE(Sha256File(dir.Path()));  // a folder is no file to hash
}

}  // namespace
}  // namespace kaldra
