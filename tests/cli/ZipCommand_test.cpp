/*
 * Runs the built morvikcj binary's zip and unzip subcommands end to end. Each case writes a Tree
 * into a fresh temp folder and runs the binary there through RunIn. It then checks the exit status
 * and looks for a fragment of the combined output. The first test also zips two files again,
 * verifies the result with the system unzip tool, and unpacks a Python-made archive whose first
 * entry names a parent folder. The second test feeds archives from BuildHostileArchive and
 * compares the output folder afterwards.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/ZipTestKit.h"

namespace kaldra {
namespace {

using test::TempDir;
using test::Tree;

const std::string kMorvik = KALDRA_BINARY_DIR "/morvikcj";

// Runs morvikcj in `folder` and returns its exit status with both output
// streams in *output.
int RunIn(const std::string& folder, std::vector<std::string> args, std::string* output) {
    // env -C changes folder before the shell starts. The sh -c script sends stderr into stdout and
    // execs its $0, which is kMorvik, with the remaining words as "$@". The caller's args
    // therefore reach the binary unsplit, and one string captures both streams.
    std::vector<std::string> argv = {"env",  "-C", folder, "sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                     kMorvik};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProgram(argv, output);
}

// exitCode follows the table's convention: 0 on success, 1 when an operation fails and 2 for a
// usage error. An empty outputHas always matches, because find of an empty string returns 0 and
// never npos.
struct CliCase {
    const char* what;
    Tree before;
    std::vector<std::string> args;
    int exitCode;
    std::string outputHas;
};

TEST(ZipCommand, ZipAndUnzipFromTheCommandLine) {
    const std::string slip = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('../escape.txt', 'x')
    z.writestr('fine.txt', 'fine')
)";
    const CliCase cases[] = {
        {"zip relative names, then unzip",
         {{"p/a.lua", "A"}, {"p/sub/b.xml", "B"}},
         {"zip", "pack.zip", "p/a.lua", "./p/sub/b.xml"},
         0,
         ""},
        {"missing archive", {}, {"unzip", "none.zip", "out"}, 1, "Couldn't create/open file"},
        {"not an archive",
         {{"bad.zip", "hello"}},
         {"unzip", "bad.zip", "out"},
         1,
         "not a zip archive"},
        {"zip with a missing file keeps the others",
         {{"a.txt", "A"}},
         {"zip", "pack.zip", "a.txt", "gone.txt"},
         1,
         "cannot add gone.txt: Couldn't create/open file"},
        {"unzip usage", {}, {"unzip", "only.zip"}, 2, "usage: morvikcj unzip"},
        {"zip usage", {}, {"zip", "only.zip"}, 2, "usage: morvikcj zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::WriteTree(dir.Path(), c.before);
        std::string output;
        EXPECT_EQ(RunIn(dir.Path(), c.args, &output), c.exitCode) << output;
        EXPECT_NE(output.find(c.outputHas), std::string::npos) << output;
    }

    // The archive made above unpacks to the same files through the command.
    TempDir dir;
    test::WriteTree(dir.Path(), {{"p/a.lua", "A"}, {"p/sub/b.xml", "B"}, {"a.txt", "A"}});
    std::string output;
    // gone.txt does not exist, so zip exits 1. pack.zip still holds the two files that do exist,
    // which the unzip below reports as 2 of 2.
    ASSERT_EQ(
        RunIn(dir.Path(), {"zip", "pack.zip", "p/a.lua", "./p/sub/b.xml", "gone.txt"}, &output), 1);
    ASSERT_EQ(RunIn(dir.Path(), {"unzip", "pack.zip", "out"}, &output), 0) << output;
    EXPECT_NE(output.find("unpacked 2 of 2 entries"), std::string::npos) << output;
    // The expected tree lists the folder entries p/ and p/sub/ with empty content. The ./ prefix
    // given at zip time no longer appears in the unpacked names.
    EXPECT_EQ(test::ReadTree(dir / "out"),
              Tree({{"p/", ""}, {"p/a.lua", "A"}, {"p/sub/", ""}, {"p/sub/b.xml", "B"}}));
    // The system unzip with -tq tests the archive quietly, so the archive must also be readable by
    // a tool other than morvikcj.
    EXPECT_EQ(test::RunProgram({"unzip", "-tq", dir / "pack.zip"}), 0);

    // Names leaving the folder are refused; the rest is unpacked.
    ASSERT_TRUE(test::RunPython(slip, {dir / "slip.zip"}));
    // Unpacking into deep/out, the entry ../escape.txt would land at deep/escape.txt, which the
    // last check shows is absent. Exit status 1 comes from that one refused entry, while fine.txt
    // is still written.
    EXPECT_EQ(RunIn(dir.Path(), {"unzip", "slip.zip", "deep/out"}, &output), 1);
    EXPECT_NE(output.find("1 entries failed (first: Caller: faulty arguments)"), std::string::npos)
        << output;
    EXPECT_EQ(dir.ReadFile("deep/out/fine.txt"), "fine");
    EXPECT_FALSE(platform::PathExists(dir / "deep/escape.txt"));
}

TEST(ZipCommand, HostileArchivesEndInAClearFailure) {
    struct Case {
        const char* kind;
        int count;
        std::string outputHas;
        Tree after;
    };
    const Tree untouched = {{"keep.txt", "keep"}};
    const Case cases[] = {
        // Used to end in SIGSEGV.
        {"deep",
         0,
         "1 entries failed (first: Caller: faulty arguments)",
         {{"keep.txt", "keep"}, {"good.txt", "fine"}}},
        // Used to write gigabytes and exit 0.
        {"shared", 200, "entries overlap or share their data", untouched},
        // Used to say "corrupt".
        {"zip64", 0, "zip64 archives (more than 65,535 entries or 4 GB) are not supported",
         untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        // count goes straight to BuildHostileArchive; only the shared kind uses a non-zero value
        // here.
        ASSERT_TRUE(test::BuildHostileArchive(dir / "a.zip", c.kind, c.count));
        // keep.txt is written before unzip so the final ReadTree shows what the failure did to
        // existing files. The untouched cases add nothing, while the deep case still adds good.txt
        // next to it.
        dir.WriteFile("out/keep.txt", "keep");
        std::string output;
        EXPECT_EQ(RunIn(dir.Path(), {"unzip", "a.zip", "out"}, &output), 1);
        EXPECT_NE(output.find(c.outputHas), std::string::npos) << output;
        EXPECT_EQ(test::ReadTree(dir / "out"), c.after);
    }
}

}  // namespace
}  // namespace kaldra
