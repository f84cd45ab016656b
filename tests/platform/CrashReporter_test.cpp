/*
 * Runs faulting children in gtest death tests, each installing a CrashReporter with the client
 * config on a temporary folder and then faulting. The parent reads back report.txt and checks its
 * layout line by line: CR LF endings, a header, register lines, eight stack lines of four hex
 * words, and a module list closed by an empty line. Further tests cover appending up to a
 * 20000-byte cap, exiting with 128 plus the signal even when the report cannot be written, one
 * installed reporter per process, and restoring the old handler on removal. The last two tests
 * exercise WalkFrameChain on hand-built frames and the signal-to-code table of
 * WindowsExceptionCode.
 */
#include "platform/CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "config/CrashReportSettings.h"
#include "platform/FileSystem.h"
#include "platform/ProcessInfo.h"
#include "support/TempDir.h"

namespace kaldra::platform {
namespace {

// Opaque to the optimiser, so the faults below really happen at run time.
// Kept from UBSan, which would stop these faults before the signal does.
volatile std::uintptr_t g_address = 0;
volatile int g_divisor = 0;

[[gnu::noinline, gnu::no_sanitize_undefined]] void ReadAt(std::uintptr_t address) {
    g_address = address;
    [[maybe_unused]] const int value = *reinterpret_cast<volatile int*>(g_address);
}

// The case table expects this 0x40 to reappear as Access Address 00000040.
[[gnu::noinline, gnu::no_sanitize_undefined]] void WriteAt(std::uintptr_t address) {
    g_address = address;
    *reinterpret_cast<volatile int*>(g_address) = 1;
}

// With g_divisor left at 0, the integer division traps, which the case table expects as SIGFPE.
[[gnu::noinline, gnu::no_sanitize_undefined]] void DivideByZero() {
    [[maybe_unused]] volatile int result = 10 / g_divisor;
}

enum class Fault { ReadNull, WriteLow, DivideByZero, Abort };

// Runs in the child: installs the reporter the way the client does, then
// faults.
[[noreturn]] void CrashWithReporter(const std::string& folder, Fault fault) {
    // Exit code 2 means installation failed and 3 means the fault did not end the process; both
    // differ from 128 plus the signal, so either one fails EXPECT_EXIT.
    const CrashReporter reporter(ClientCrashReportConfig(folder));
    if (!reporter.Installed()) {
        std::_Exit(2);
    }
    switch (fault) {
        case Fault::ReadNull:
            ReadAt(0);
            break;
        case Fault::WriteLow:
            WriteAt(0x40);
            break;
        case Fault::DivideByZero:
            DivideByZero();
            break;
        case Fault::Abort:
            std::abort();
    }
    // _Exit skips atexit handlers and static destructors in the forked child.
    std::_Exit(3);
}

// The fast style forks and runs the statement directly in the child. ExitedWithCode needs a normal
// exit, so the reporter must end the process with, for example, 128 + SIGSEGV (139) rather than
// dying by the signal. The empty regex accepts any stderr.
void RunCrashingChild(const std::string& folder, Fault fault, int signal) {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(CrashWithReporter(folder, fault), testing::ExitedWithCode(128 + signal), "");
}

// The text after the last CR LF becomes the final line. A trailing CR LF adds no empty element,
// and empty text gives no lines. For example, "a\r\n\r\n" gives "a" and "", so a report ending in
// an empty line ends the vector with "".
std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Only whole lines equal to "3253" count, which the layout test requires as each report's first
// line; the "Version" line containing 1.1.3253 does not match.
std::size_t CountReports(const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : SplitCrLf(text)) {
        count += line == "3253" ? 1 : 0;
    }
    return count;
}

TEST(CrashReporter, ReportLayoutPerFault) {
    struct Case {
        const char* name;
        Fault fault;
        int signal;
        const char* exception;
        const char* accessType;
        const char* accessAddress;
    };
    const Case cases[] = {
        {"read at address 0", Fault::ReadNull, SIGSEGV, "c0000005", "Read", "00000000"},
        {"write at address 40", Fault::WriteLow, SIGSEGV, "c0000005", "Write", "00000040"},
        {"integer division by zero", Fault::DivideByZero, SIGFPE, "c0000094", "Not Applicable",
         "00000000"},
        {"abort", Fault::Abort, SIGABRT, "40000015", "Not Applicable", "00000000"},
    };
    // hex matches eight or more lowercase hex digits; four matches four such words separated by
    // single spaces.
    const std::regex hex("[0-9a-f]{8,}");
    const std::regex four("[0-9a-f]{8,} [0-9a-f]{8,} [0-9a-f]{8,} [0-9a-f]{8,}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // A fresh folder per case means report.txt holds only this crash.
        RunCrashingChild(dir.Path(), c.fault, c.signal);
        const std::string text = dir.ReadFile("report.txt");
        // Every line end is CR LF.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                // The i > 0 guard keeps a line feed at offset 0 from reading before the string.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
            }
        }
        const auto lines = SplitCrLf(text);
        // Asserting at least 30 lines keeps the fixed indexes up to 25 below in range.
        ASSERT_GE(lines.size(), 30u) << text;
        EXPECT_EQ(lines[0], "3253");
        EXPECT_TRUE(std::regex_match(lines[1], std::regex("OSMajorVersion\t: [0-9]+"))) << lines[1];
        EXPECT_TRUE(std::regex_match(lines[2], std::regex("OSMinorVersion\t: [0-9]+"))) << lines[2];
        EXPECT_EQ(lines[3], "Version\t\t: 1.1.3253");
        EXPECT_EQ(lines[4], std::string("Exception\t: ") + c.exception);
        ASSERT_EQ(lines[5].rfind("Address\t\t: ", 0), 0u) << lines[5];
        // substr(11) skips "Address\t\t: ": 7 letters, two tabs and ": ".
        EXPECT_TRUE(std::regex_match(lines[5].substr(11), hex)) << lines[5];
        // Address is where the fault happened, so it is never zero, unlike Access Address for
        // faults other than memory accesses.
        EXPECT_NE(lines[5], "Address\t\t: 00000000");
        EXPECT_EQ(lines[6], std::string("Access Type\t: ") + c.accessType);
        EXPECT_EQ(lines[7], std::string("Access Address\t: ") + c.accessAddress);
        EXPECT_EQ(lines[8], "");
        // RIP has 16 digits but Address has 8 or more, so the check below left-pads Address with
        // zeros. A 12-digit address, for example, gets 4 zeros.
        EXPECT_TRUE(
            std::regex_match(lines[9], std::regex("Registers\t: RAX=[0-9a-f]{16} CS=[0-9a-f]{4} "
                                                  "RIP=[0-9a-f]{16} EFLGS=[0-9a-f]{8}")))
            << lines[9];
        // The faulting instruction is the one the registers show.
        EXPECT_NE(lines[9].find("RIP=" + std::string(16 - (lines[5].size() - 11), '0') +
                                lines[5].substr(11)),
                  std::string::npos);
        EXPECT_TRUE(std::regex_match(lines[10], std::regex("\t\t: RBX=[0-9a-f]{16} SS=[0-9a-f]{4} "
                                                           "RSP=[0-9a-f]{16} RBP=[0-9a-f]{16}")))
            << lines[10];
        // DS here and ES on the next line must be 0000, while CS, SS and FS may take any four
        // digits.
        EXPECT_TRUE(std::regex_match(lines[11], std::regex("\t\t: RCX=[0-9a-f]{16} DS=0000 "
                                                           "RSI=[0-9a-f]{16} FS=[0-9a-f]{4}")))
            << lines[11];
        EXPECT_TRUE(std::regex_match(lines[12], std::regex("\t\t: RDX=[0-9a-f]{16} ES=0000 "
                                                           "RDI=[0-9a-f]{16} CS=[0-9a-f]{4}")))
            << lines[12];
        // Only the prefixes of the R8 and R12 lines are checked.
        EXPECT_EQ(lines[13].rfind("\t\t: R8=", 0), 0u);
        EXPECT_EQ(lines[14].rfind("\t\t: R12=", 0), 0u);
        EXPECT_EQ(lines[15], "");
        // substr(14) skips "Stack Trace\t: ": 11 characters, a tab and ": ".
        ASSERT_EQ(lines[16].rfind("Stack Trace\t: ", 0), 0u) << lines[16];
        EXPECT_TRUE(std::regex_match(lines[16].substr(14), four)) << lines[16];
        for (int i = 17; i < 24; ++i) {
            ASSERT_EQ(lines[i].rfind("\t\t: ", 0), 0u) << lines[i];
            EXPECT_TRUE(std::regex_match(lines[i].substr(4), four)) << lines[i];
        }
        // Built with frame pointers, a fault in our own code finds its caller
        // (abort faults inside the C library, which keeps no frame chain).
        if (c.fault != Fault::Abort) {
            EXPECT_NE(lines[16].substr(14, 8), "00000000");
        }
        EXPECT_EQ(lines[24], "");
        EXPECT_EQ(lines[25], "DLL BASE ADDRESS\tDLL MODULE PATH");
        bool sawProgram = false;
        bool sawLibc = false;
        std::size_t i = 26;
        // Module lines run until the first empty line. Each has the form "hex\t\t/path", so tabs +
        // 2 is the start of the path, compared whole against ExecutablePath().
        for (; i < lines.size() && !lines[i].empty(); ++i) {
            const auto tabs = lines[i].find("\t\t/");
            ASSERT_NE(tabs, std::string::npos) << lines[i];
            EXPECT_TRUE(std::regex_match(lines[i].substr(0, tabs), hex)) << lines[i];
            sawProgram = sawProgram || lines[i].substr(tabs + 2) == ExecutablePath();
            sawLibc = sawLibc || lines[i].find("/libc.so") != std::string::npos;
        }
        EXPECT_TRUE(sawProgram) << text;
        EXPECT_TRUE(sawLibc) << text;
        // The report ends with an empty line.
        EXPECT_EQ(i, lines.size() - 1);
        EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    }
}

// Two crashes in the same folder are appended one after the other, so the first report stays at
// the start of the file. The cases then probe the cap: a file of exactly 20000 bytes is kept and
// the new report starts at offset 20000, while 20001 bytes makes the file start over.
TEST(CrashReporter, LaterCrashesAppendUntilTheCap) {
    test::TempDir dir;
    RunCrashingChild(dir.Path(), Fault::ReadNull, SIGSEGV);
    RunCrashingChild(dir.Path(), Fault::Abort, SIGABRT);
    const std::string two = dir.ReadFile("report.txt");
    EXPECT_EQ(CountReports(two), 2u);
    EXPECT_EQ(two.rfind("3253\r\n", 0), 0u);
    EXPECT_NE(two.find("Exception\t: c0000005"), std::string::npos);
    EXPECT_NE(two.find("Exception\t: 40000015"), std::string::npos);

    struct Case {
        const char* name;
        std::size_t oldSize;
        bool kept;
    };
    const Case cases[] = {
        {"at the cap: appended", 20000, true},
        {"one byte over the cap: started anew", 20001, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The filler is all 'o', so it has no line matching the report start, and CountReports on
        // the tail counts only the new report.
        const std::string old(c.oldSize, 'o');
        dir.WriteFile("report.txt", old);
        RunCrashingChild(dir.Path(), Fault::ReadNull, SIGSEGV);
        const std::string text = dir.ReadFile("report.txt");
        const std::size_t reportStart = c.kept ? old.size() : 0;
        if (c.kept) {
            EXPECT_EQ(text.substr(0, old.size()), old);
        } else {
            // When the file starts over, it holds the new report alone, which is far shorter than
            // the old 20000 bytes.
            EXPECT_LT(text.size(), 20000u);
        }
        EXPECT_EQ(text.substr(reportStart, 6), "3253\r\n");
        EXPECT_EQ(CountReports(text.substr(reportStart)), 1u);
    }
}

// Opening a folder for appending fails, yet RunCrashingChild still requires exit code 128 +
// SIGSEGV, so writing the report must not be needed to end the process.
TEST(CrashReporter, UnwritableReportStillEndsTheProcess) {
    test::TempDir dir;
    // The report path names a folder: it cannot be opened for appending.
    ASSERT_TRUE(CreateFolder(dir / "report.txt"));
    RunCrashingChild(dir.Path(), Fault::ReadNull, SIGSEGV);
    EXPECT_TRUE(IsFolder(dir / "report.txt"));
}

// While the first reporter is alive, a second one in the same process reports that it is not
// installed. Once both are destroyed at the end of the scope, SIGSEGV has SIG_DFL again and a new
// reporter installs.
TEST(CrashReporter, OneReporterPerProcessAndRemoval) {
    test::TempDir dir;
    {
        const CrashReporter first(ClientCrashReportConfig(dir.Path()));
        EXPECT_TRUE(first.Installed());
        const CrashReporter second(ClientCrashReportConfig(dir.Path()));
        EXPECT_FALSE(second.Installed());
    }
    // Removed: the previous handler (the default) is back.
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGSEGV, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    const CrashReporter again(ClientCrashReportConfig(dir.Path()));
    EXPECT_TRUE(again.Installed());
}

// The walk starts at frames[0], records 0x401000, follows to frames[1] and records 0x401100, then
// reaches frames[2]. That frame's saved pointer is 0, so its 0x401200 is not recorded: three
// frames give two slots, and the rest of the fixed-size result stays zero.
TEST(CrashReporter, FrameChainWalk) {
    // Frames laid out as the compiler does: [saved frame pointer, return address].
    std::uintptr_t frames[3][2] = {};
    frames[0][0] = reinterpret_cast<std::uintptr_t>(frames[1]);
    frames[0][1] = 0x401000;
    frames[1][0] = reinterpret_cast<std::uintptr_t>(frames[2]);
    frames[1][1] = 0x401100;
    frames[2][0] = 0;  // the outermost frame
    frames[2][1] = 0x401200;
    const auto slots = WalkFrameChain(reinterpret_cast<std::uintptr_t>(frames[0]));
    EXPECT_EQ(slots[0], 0x401000u);
    EXPECT_EQ(slots[1], 0x401100u);
    for (std::size_t i = 2; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i], 0u) << i;
    }
    // An unreadable frame address gives only zero slots, and no fault.
    for (const std::uintptr_t bad : {std::uintptr_t{0}, std::uintptr_t{0x10}}) {
        const auto none = WalkFrameChain(bad);
        for (const auto slot : none) {
            EXPECT_EQ(slot, 0u);
        }
    }
}

// SEGV_MAPERR and SEGV_ACCERR share one code. A signal sent by a process (SI_TKILL, SI_USER,
// SI_QUEUE) maps to the abort code whatever the signal: SIGSEGV with SI_USER gives 0x40000015, not
// 0xC0000005.
TEST(CrashReporter, SignalsMapToWindowsExceptionCodes) {
    struct Case {
        int signal;
        int code;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0xC0000005}, {SIGSEGV, SEGV_ACCERR, 0xC0000005},
        {SIGBUS, BUS_ADRERR, 0xC0000006},   {SIGILL, ILL_ILLOPC, 0xC000001D},
        {SIGILL, ILL_PRVOPC, 0xC0000096},   {SIGFPE, FPE_INTDIV, 0xC0000094},
        {SIGFPE, FPE_INTOVF, 0xC0000095},   {SIGFPE, FPE_FLTDIV, 0xC000008E},
        {SIGFPE, FPE_FLTINV, 0xC0000090},   {SIGTRAP, TRAP_BRKPT, 0x80000003},
        {SIGTRAP, TRAP_TRACE, 0x80000004},  {SIGABRT, SI_TKILL, 0x40000015},
        {SIGSEGV, SI_USER, 0x40000015},     {SIGFPE, SI_QUEUE, 0x40000015},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowsExceptionCode(c.signal, c.code), c.expected) << c.signal << "/" << c.code;
    }
}

}  // namespace
}  // namespace kaldra::platform
