// Black-box tests of the md5, base64, encrypt and decrypt commands: the built
// program, real files in a temp folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/CipherKeys.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// Exit status and merged output of one run; exitCode keeps -1 when the program could not be
// started.
struct Result {
    int exitCode = -1;
    std::string out;  // standard output and error together
};

// Runs the built program with args after its path, stderr merged into the output so error texts
// can be found; a run that never started reports -1, which no case expects.
Result Morvikcj(std::vector<std::string> args) {
    args.insert(args.begin(), KALDRA_BINARY_DIR "/morvikcj");
    // The deadline only guards against a hang; these commands take milliseconds.
    const auto run = platform::RunAndCapture(args, 120000, /*mergeStderr=*/true);
    return {run.started ? run.exitCode : -1, run.output};
}

// Each command prints only its result and one newline, even for empty input. For base64, six bytes
// give eight characters, and two bytes give three plus one '=' of padding.
TEST(CipherCommands, DigestsAndEncodingsPrintTheResultAndANewline) {
    test::TempDir dir;
    const std::string file = dir.WriteFile("data.bin", std::string("abc"));
    struct Case {
        std::vector<std::string> args;
        const char* out;
    };
    const Case cases[] = {
        {{"md5", "--text", ""}, "d41d8cd98f00b204e9800998ecf8427e\n"},
        {{"md5", "--text", "message digest"}, "f96b697d7cb7938d525a2f31aaf161d0\n"},
        {{"md5", file}, "900150983cd24fb0d6963f7d28e17f72\n"},
        {{"base64", "foobar"}, "Zm9vYmFy\n"},
        {{"base64", "fo"}, "Zm8=\n"},
        {{"base64", ""}, "\n"},
    };
    for (const auto& c : cases) {
        // Labels a failing case by command and last argument; with an empty last argument the
        // label ends in a space.
        SCOPED_TRACE(c.args.front() + " " + c.args.back());
        const Result r = Morvikcj(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CipherCommands, Md5OfAFileAgreesWithMd5sum) {
    test::TempDir dir;
    // 3 << 20 is 3145728 bytes of varying values, so the digest must cover far more than one
    // 64-byte block.
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 2654435761u >> 13);
    }
    const std::string file = dir.WriteFile("big.bin", content);
    std::string reference;
    ASSERT_EQ(test::RunProgram({"md5sum", file}, &reference), 0);
    const Result r = Morvikcj({"md5", file});
    EXPECT_EQ(r.exitCode, 0);
    // md5sum prints 32 hex digits followed by the file name; only the digits are compared, and
    // this program must print nothing else but a newline.
    EXPECT_EQ(r.out, reference.substr(0, 32) + "\n");
}

// Wrong argument counts end with status 2 and the usage; an unreadable source ends with 1 and a
// message.
TEST(CipherCommands, BadUseFailsWithAReason) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {{"md5", dir / "missing.bin"}, 1, "cannot read"},
        {{"md5"}, 2, "usage"},
        {{"md5", "a", "b"}, 2, "usage"},
        {{"base64"}, 2, "usage"},
        {{"encrypt", "--key", "k", "only-one"}, 2, "usage"},
        {{"decrypt"}, 2, "usage"},
        {{"encrypt", "--key", "k", dir / "missing.bin", dir / "out.bin"},
         1,
         "Error opening source plaintext file!"},
        {{"decrypt", "--key", "k", dir / "missing.bin", dir / "out.bin"},
         1,
         "Error opening ciphertext file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Result r = Morvikcj(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // No failing encrypt or decrypt may leave its target behind.
    EXPECT_FALSE(platform::PathExists(dir / "out.bin"));
}

class FileCipherCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's key for the plugin list, which --key must reproduce byte for byte.
        m_key = test::FixtureInstallSetting(install::kPluginListKey);
        ASSERT_FALSE(m_key.empty());
        // A program folder with the installation settings beside the program.
        const auto settings = platform::ReadWholeFile(KALDRA_TEST_DATA "/InstallSet.ini");
        ASSERT_TRUE(settings);
        m_dir.WriteFile("program/InstallSet.ini", *settings);
    }
    std::string ProgramFolder() const { return m_dir / "program"; }

    test::TempDir m_dir;
    std::string m_key;
};

// The key comes from the installation settings; --key gives the same bytes
// when it names the same key, and other bytes for another key.
TEST_F(FileCipherCommands, KeyFromInstallationSettingsOrOption) {
    const std::string plain = "PluginA=1.0.0\r\nPluginB=2.1.3\r\n";
    const std::string src = m_dir.WriteFile("list.txt", plain);

    Result r = Morvikcj({"--program-folder", ProgramFolder(), "encrypt", src, m_dir / "a.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // On success encrypt, like decrypt, prints 1 and a newline.
    EXPECT_EQ(r.out, "1\n");
    r = Morvikcj({"encrypt", "--key", m_key, src, m_dir / "b.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = Morvikcj({"encrypt", "--key", m_key + "2", src, m_dir / "c.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    const std::string a = m_dir.ReadFile("a.dat");
    // The 30 bytes of text encrypt to 1000 bytes.
    EXPECT_EQ(a.size(), 1000u);
    // Compared with == so that a failure does not print the binary contents of both files.
    EXPECT_TRUE(a == m_dir.ReadFile("b.dat"));
    EXPECT_FALSE(a == m_dir.ReadFile("c.dat"));

    r = Morvikcj(
        {"--program-folder", ProgramFolder(), "decrypt", m_dir / "a.dat", m_dir / "back.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "1\n");
    std::string expected = plain;
    // Decryption returns the text followed by zero bytes up to the same 1000.
    expected.resize(1000, '\0');
    EXPECT_TRUE(m_dir.ReadFile("back.txt") == expected);
}

// Without installation settings there is no key: a clear error, no target.
TEST_F(FileCipherCommands, MissingKeyIsAnError) {
    const std::string src = m_dir.WriteFile("list.txt", "x");
    // The placeholder makes the folder exist while it holds no InstallSet.ini.
    m_dir.WriteFile("empty-program/.keep", "");
    for (const char* verb : {"encrypt", "decrypt"}) {
        SCOPED_TRACE(verb);
        const Result r =
            Morvikcj({"--program-folder", m_dir / "empty-program", verb, src, m_dir / "out.dat"});
        EXPECT_EQ(r.exitCode, 1);
        // The error names the missing setting.
        EXPECT_NE(r.out.find("PluginListKey"), std::string::npos) << r.out;
        EXPECT_FALSE(platform::PathExists(m_dir / "out.dat"));
    }
}

}  // namespace
}  // namespace kaldra
