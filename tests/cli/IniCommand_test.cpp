// Runs the built morvikcj against settings files in a temp program folder,
// the way scripts and operators use it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/TempDir.h"

namespace kaldra::cli {
namespace {

// Non-ASCII key bytes, used to check that get hands them through untouched.
#define GBK_PLUGIN "\xB2\xE5\xBC\xFE"

// One run of the ini command: its setup, the expected status and output, and the file afterwards.
struct IniCliCase {
    const char* what;
    std::optional<std::string> before;  // GameSet.ini in the program folder
    bool readOnly;
    std::vector<std::string> args;  // after "morvikcj --program-folder DIR"
    int exitCode;
    std::optional<std::string> out;    // exact standard output; nullopt: not checked
    // Searched for in a second run with errors merged; empty means no such run.
    std::string_view errorHint;        // must appear in the output on failure
    std::optional<std::string> after;  // GameSet.ini afterwards; nullopt: as before
};

// 600 bytes, longer than the 512-byte buffer get reads into: one byte goes to the terminator, so
// 511 characters and a newline come out.
const std::string kLong(600, 'x');

// Section and key names match regardless of case, as the first case reads AutoRun as autorun, and
// getint skips leading blanks and stops at the first non-digit, so "  -42abc" gives -42.
const std::vector<IniCliCase> kCases = {
    {"get prints the value and a newline",
     "[Update]\r\nAutoRun=1\r\n",
     false,
     {"ini", "get", "GameSet.ini", "update", "autorun"},
     0,
     "1\n",
     "",
     std::nullopt},
    {"get of a missing key prints the default without trailing blanks",
     "[Update]\r\n",
     false,
     {"ini", "get", "GameSet.ini", "Update", "AutoRun", "none  "},
     0,
     "none\n",
     "",
     std::nullopt},
    {"get without a default prints an empty line",
     std::nullopt,
     false,
     {"ini", "get", "GameSet.ini", "Update", "AutoRun"},
     0,
     "\n",
     "",
     std::nullopt},
    {"get passes GBK bytes unchanged",
     "[UpdatePlug]\r\n" GBK_PLUGIN "=1\r\n",
     false,
     {"ini", "get", "GameSet.ini", "UpdatePlug", GBK_PLUGIN},
     0,
     "1\n",
     "",
     std::nullopt},
    {"get reads into a 512-byte buffer",
     "[s]\r\nk=" + kLong + "\r\n",
     false,
     {"ini", "get", "GameSet.ini", "s", "k"},
     0,
     kLong.substr(0, 511) + "\n",
     "",
     std::nullopt},
    {"getint prints the leading decimal number",
     "[s]\r\nk=0x10\r\nj=  -42abc\r\n",
     false,
     {"ini", "getint", "GameSet.ini", "s", "j", "7"},
     0,
     "-42\n",
     "",
     std::nullopt},
    {"getint of a missing key prints the default",
     "[s]\r\n",
     false,
     {"ini", "getint", "GameSet.ini", "s", "k", "-1"},
     0,
     "-1\n",
     "",
     std::nullopt},
    {"getint refuses a default that is not a number",
     "[s]\r\n",
     false,
     {"ini", "getint", "GameSet.ini", "s", "k", "12abc"},
     2,
     std::nullopt,
     "DEFAULT",
     std::nullopt},
    {"set prints the value and writes it",
     "[Update]\r\nAutoRun=0\r\n",
     false,
     {"ini", "set", "GameSet.ini", "Update", "AutoRun", "1"},
     0,
     "1\n",
     "",
     "[Update]\r\nAutoRun=1\r\n"},
    {"set creates the file",
     std::nullopt,
     false,
     {"ini", "set", "GameSet.ini", "Upload", "IsRun", "1"},
     0,
     "1\n",
     "",
     "[Upload]\r\nIsRun=1\r\n"},
    {"set refuses a value with a line break and leaves the file",
     "[s]\r\nk=1\r\n",
     false,
     {"ini", "set", "GameSet.ini", "s", "k", "2\n[t]"},
     2,
     "",
     "line break",
     std::nullopt},
    {"set refuses a key with '='",
     "[s]\r\nk=1\r\n",
     false,
     {"ini", "set", "GameSet.ini", "s", "a=b", "2"},
     2,
     "",
     "'='",
     std::nullopt},
    {"set into a read-only file fails and leaves it",
     "[s]\r\nk=1\r\n",
     true,
     {"ini", "set", "GameSet.ini", "s", "k", "2"},
     1,
     "",
     "cannot write",
     std::nullopt},
    {"delete removes one key and prints nothing",
     "[s]\r\na=1\r\nk=2\r\n",
     false,
     {"ini", "delete", "GameSet.ini", "s", "k"},
     0,
     "",
     "",
     "[s]\r\na=1\r\n"},
    {"delete without a key removes the section",
     "[s]\r\na=1\r\n[t]\r\nb=2\r\n",
     false,
     {"ini", "delete", "GameSet.ini", "s"},
     0,
     "",
     "",
     "[t]\r\nb=2\r\n"},
    {"an unknown verb shows the usage",
     "[s]\r\n",
     false,
     {"ini", "put", "GameSet.ini", "s"},
     2,
     "",
     "usage",
     std::nullopt},
    {"missing arguments show the usage",
     "[s]\r\n",
     false,
     {"ini", "get", "GameSet.ini"},
     2,
     "",
     "usage",
     std::nullopt},
};

// Puts --program-folder first so file names without a folder resolve there; mergeErrors adds
// standard error to the captured output, and 60 seconds bounds a hang.
platform::ProcessOutput RunMorvikcj(const std::string& folder, const std::vector<std::string>& args,
                                    bool mergeErrors) {
    std::vector<std::string> argv = {KALDRA_BINARY_DIR "/morvikcj", "--program-folder", folder};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::RunAndCapture(argv, 60000, mergeErrors);
}

TEST(IniCommand, PrintsExactlyTheValueAndFailsClearly) {
    // Each case gets its own temporary folder, so no file carries into the next.
    for (const IniCliCase& c : kCases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string file = dir / "GameSet.ini";
        if (c.before) {
            dir.WriteFile("GameSet.ini", *c.before);
        }
        if (c.readOnly) {
            // Set before the run, so set must fail with cannot write and leave the content.
            ASSERT_TRUE(platform::SetReadOnly(file, true));
        }
        // Standard output alone, then with errors, so both can be checked.
        const platform::ProcessOutput run = RunMorvikcj(dir.Path(), c.args, false);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.exitCode, c.exitCode);
        if (c.out) {
            EXPECT_EQ(run.output, *c.out);
        }
        if (!c.errorHint.empty()) {
            const platform::ProcessOutput merged = RunMorvikcj(dir.Path(), c.args, true);
            EXPECT_NE(merged.output.find(c.errorHint), std::string::npos) << merged.output;
        }
        // Both sides are optional: a case that starts without the file and never writes it expects
        // no file at all, and a nullopt after means the file is as before.
        EXPECT_EQ(platform::ReadWholeFile(file), c.after ? c.after : c.before);
    }
}

// A file name with a folder is read and written where it points, not inside the program folder.
TEST(IniCommand, FileWithAFolderIsUsedAsGiven) {
    test::TempDir programFolder;
    test::TempDir elsewhere;
    const std::string other = elsewhere / "ver.ini";
    EXPECT_EQ(
        RunMorvikcj(programFolder.Path(), {"ini", "set", other, "u", "v", "3253"}, false).output,
        "3253\n");
    EXPECT_EQ(RunMorvikcj(programFolder.Path(), {"ini", "get", other, "u", "v"}, false).output,
              "3253\n");
    EXPECT_FALSE(platform::PathExists(programFolder / "ver.ini"));
}

}  // namespace
}  // namespace kaldra::cli
