// SHA-256 of bytes and of files, against the published test vectors and
// across the piece size of the file reader.

#include "support/Sha256.h"
#include "support/Sha256Pipe.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// A stream fed in uneven pieces, read in the middle, restarted, and started
// from a file's first bytes gives the one-pass digest of the same bytes.
TEST(Sha256Test, AStreamInPiecesAndFromAFilePrefixMatchesOnePass) {
    const std::string abc = "abc";
    const char* abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    const std::string million(1000000, 'a');
    const char* millionDigest = "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0";

    Sha256Stream stream;
    stream.Add("x", 1);
    stream.Restart();
    EXPECT_EQ(stream.Size(), 0u);
    stream.Add(abc.data(), 1);
    stream.Add(abc.data() + 1, 2);
    EXPECT_EQ(stream.Hex(), abcDigest);
    EXPECT_EQ(stream.Hex(), abcDigest);  // reading it does not end it

    test::TempDir dir;
    const std::string path = dir.WriteFile("file", million + "tail that is not hashed");
    const std::size_t cuts[] = {0, 1, 63, 64, 65, 262144, 262145, 999999};
    for (const std::size_t cut : cuts) {
        SCOPED_TRACE(cut);
        stream.Restart();
        ASSERT_TRUE(Sha256AddFilePrefix(stream, path, cut));
        for (std::size_t at = cut; at < million.size(); at += 10240) {
            stream.Add(million.data() + at, std::min<std::size_t>(10240, million.size() - at));
        }
        EXPECT_EQ(stream.Size(), million.size());
        EXPECT_EQ(stream.Hex(), millionDigest);
    }
    EXPECT_FALSE(Sha256AddFilePrefix(stream, path, million.size() + 1000));  // too short
    EXPECT_FALSE(Sha256AddFilePrefix(stream, dir / "missing", 1));
}

// The helper-thread stream gives the one-pass digest whatever the pieces:
// all small (no thread), across the point where the helper starts, more
// pieces than its queue holds, read in the middle, restarted once the helper
// runs, and a file's first bytes after it started.
TEST(Sha256Test, ThePipeGivesTheOnePassDigestOfItsPieces) {
    std::string bytes(5 * 1024 * 1024 + 77, '\0');
    unsigned x = 7;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    test::TempDir dir;
    const std::string path = dir.WriteFile("file", bytes);
    const struct {
        const char* name;
        std::size_t piece;
        std::size_t total;
    } cases[] = {
        {"small pieces, no helper", 1000, 900000},
        {"across the helper's start", 262144, 1200000},
        {"more pieces than the queue", 262144, bytes.size()},
        {"uneven pieces", 10240 + 3, bytes.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sha256Pipe pipe;
        for (std::size_t at = 0; at < c.total; at += c.piece) {
            pipe.Add(bytes.data() + at, std::min(c.piece, c.total - at));
            if (at == c.piece * 3) {
                EXPECT_EQ(pipe.Hex(), Sha256Hex(std::string_view(bytes).substr(0, at + c.piece)));
            }
        }
        EXPECT_EQ(pipe.Size(), c.total);
        EXPECT_EQ(pipe.Hex(), Sha256Hex(std::string_view(bytes).substr(0, c.total)));

        // Started over, then a file's first bytes and the rest in pieces.
        pipe.Restart();
        ASSERT_TRUE(pipe.AddFilePrefix(path, 3000000));
        for (std::size_t at = 3000000; at < bytes.size(); at += c.piece) {
            pipe.Add(bytes.data() + at, std::min(c.piece, bytes.size() - at));
        }
        EXPECT_EQ(pipe.Hex(), Sha256Hex(bytes));
        EXPECT_FALSE(pipe.AddFilePrefix(dir / "missing", 1));
    }
}

}  // namespace
}  // namespace kaldra
