#include "support/Md5.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/HostTools.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// The RFC 1321 test suite.
TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Md5Hex(c.text), c.digest);
    }
}

// Padding has its edges at 55/56 and 63/64 bytes, and the digest must not
// depend on how the data is split into updates.
TEST(Md5, PaddingEdgesAndPiecewiseUpdates) {
    for (const std::size_t length : {55, 56, 57, 63, 64, 65, 127, 128, 1000}) {
        SCOPED_TRACE(length);
        std::string data;
        for (std::size_t i = 0; i < length; ++i) {
            data.push_back(static_cast<char>(i * 7 + 3));
        }
        const std::string whole = Md5Hex(data);
        for (const std::size_t piece : {1, 3, 63, 64, 65}) {
            Md5 md5;
            for (std::size_t at = 0; at < data.size(); at += piece) {
                md5.Update(std::string_view(data).substr(at, piece));
            }
            EXPECT_EQ(md5.FinalHex(), whole) << piece;
        }
    }
}

// Empty data (a null pointer, as an empty view gives) is no update at all,
// whether or not a partial block is waiting.
TEST(Md5, EmptyUpdatesChangeNothing) {
    for (const std::string_view data :
         {"", "abc",
          "12345678901234567890123456789012345678901234567890123456789012345678901234567890"}) {
        SCOPED_TRACE(data);
        Md5 md5;
        md5.Update(nullptr, 0);
        md5.Update(data.substr(0, data.size() / 2));
        md5.Update(std::string_view{});
        md5.Update(data.substr(data.size() / 2));
        md5.Update(nullptr, 0);
        EXPECT_EQ(md5.FinalHex(), Md5Hex(data));
    }
}

// md5sum is the reference for whole files, across the read-chunk boundary of
// one MiB.
TEST(Md5, FileDigestMatchesMd5sum) {
    KALDRA_SKIP_ON_WINDOWS("md5sum of the host gives the expected digest");
    test::TempDir dir;
    for (const std::size_t size : {0, 1, 64, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3000001}) {
        SCOPED_TRACE(size);
        std::string content(size, '\0');
        std::uint32_t x = 12345;
        for (auto& c : content) {
            x = x * 1103515245 + 12345;
            c = static_cast<char>(x >> 24);
        }
        const std::string path = dir.WriteFile("f" + std::to_string(size) + ".bin", content);
        std::string output;
        ASSERT_EQ(test::RunProgram({"md5sum", path}, &output), 0);
        EXPECT_EQ(Md5FileHex(path), output.substr(0, 32));
        EXPECT_EQ(Md5FileHex(path), Md5Hex(content));
    }
}

TEST(Md5, UnreadableFileGivesEmptyText) {
    test::TempDir dir;
    EXPECT_EQ(Md5FileHex(dir / "missing.bin"), "");
    EXPECT_EQ(Md5FileHex(dir.Path()), "");  // a folder
}

// Worker threads hash at the same time; each must get its own answer.
TEST(Md5, ConcurrentCallersGetTheirOwnResults) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    std::vector<int> wrong(cases.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < cases.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (Md5Hex(cases[t].first) != cases[t].second) {
                    ++wrong[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(cases.size(), 0));
}

}  // namespace
}  // namespace kaldra
