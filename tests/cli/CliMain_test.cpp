/*
 * Runs the built client through RunMorvikcj, which keeps the return code, standard output and
 * standard error apart, and checks where each text lands. Help and the version go to standard
 * output with status 0 and leave the other stream empty, while unknown options, unknown commands
 * and an empty command line go to standard error with status 2. The last test reads the command
 * list out of the main usage and asks each listed command for its own help.
 */
#include "cli/CliMain.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "support/CliRun.h"
#include "support/TempDir.h"

namespace kaldra::test {
namespace {

struct HelpCase {
    std::vector<std::string> args;
    int rc;
    bool toStdout;            // the text goes to stdout (else stderr)
    const char* mustContain;  // in that stream
};

const HelpCase kHelpCases[] = {
    {{"--help"}, 0, true, "update    bring the game's plugins up to date"},
    {{"-h"}, 0, true, "usage: morvikcj"},
    {{"help"},
     0,
     true,
     "Exit status: 0 done, 1 failed, 2 wrong command line, 3 another update is\nrunning."},
    {{"--version"}, 0, true, "1.1.3253\n"},
    {{"update", "--help"}, 0, true, "example:\n  morvikcj update"},
    {{"update", "-h"}, 0, true, "usage: morvikcj update [--game-folder DIR]"},
    {{"backup", "upload", "--help"}, 0, true, "usage: morvikcj backup"},
    {{"md5", "--help"}, 0, true, "Print an MD5 checksum."},
    {{}, 2, false, "usage: morvikcj"},
    {{"--bogus"}, 2, false, "morvikcj: unknown option '--bogus'\nusage: morvikcj"},
    {{"frobnicate"}, 2, false, "morvikcj: unknown command 'frobnicate'\nusage: morvikcj"},
    {{"update", "--bogus"}, 2, false, "usage: morvikcj update"},
};

TEST(CliMain, HelpAndVersionOnStdoutMistakesOnStderr) {
    TempDir dir;
    // The folder is never created; the check after the loop proves no help or error run made it.
    const std::string program = dir / "program/";
    for (const auto& c : kHelpCases) {
        std::string line;
        for (const auto& a : c.args) {
            line += a + " ";
        }
        SCOPED_TRACE(line);
        const CliRun run = RunMorvikcj(program, c.args);
        EXPECT_EQ(run.rc, c.rc);
        const std::string& text = c.toStdout ? run.out : run.err;
        const std::string& other = c.toStdout ? run.err : run.out;
        EXPECT_NE(text.find(c.mustContain), std::string::npos) << text;
        EXPECT_EQ(other, "");
    }
    // Asking for help touches no file.
    EXPECT_FALSE(platform::PathExists(program));
}

TEST(CliMain, VersionIsExactlyTheClientVersion) {
    TempDir dir;
    EXPECT_EQ(RunMorvikcj(dir.Path(), {"--version"}).out, "1.1.3253\n");
}

TEST(CliMain, EveryCommandOfTheUsageAnswersItsHelp) {
    TempDir dir;
    const CliRun usage = RunMorvikcj(dir.Path(), {"--help"});
    std::istringstream lines(usage.out);
    std::string line;
    int commands = 0;
    bool inList = false;
    while (std::getline(lines, line)) {
        if (line == "commands:") {
            inList = true;
            continue;
        }
        // Only lines after commands: count, and the first blank line ends the list unless another
        // commands: line follows.
        if (!inList || line.empty()) {
            inList = inList && !line.empty();
            continue;
        }
        // Command lines are indented two spaces; for "  update    bring ..." the name runs from
        // column 2 to the next space, giving update.
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        SCOPED_TRACE(name);
        const CliRun help = RunMorvikcj(dir.Path(), {name, "--help"});
        EXPECT_EQ(help.rc, 0);
        // rfind at position 0 tests that the help starts with this usage line.
        EXPECT_EQ(help.out.rfind("usage: morvikcj " + name, 0), 0u) << help.out;
        ++commands;
    }
    // Pins the number of listed commands, so a dropped or unparsed line shows up.
    EXPECT_EQ(commands, 15);
}

}  // namespace
}  // namespace kaldra::test
