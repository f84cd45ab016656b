/*
 * Tests how ping output becomes a latency text and how the probe runs ping. ExtractLatencyText
 * reads Windows output. LatencyFromPingOutput turns Linux and BSD summaries into the same
 * Windows-style text. DialogLatencyText and LatencyLabelText format that text for display, and
 * IsDottedIPv4 decides which addresses may reach ping at all. ProbeLatency and StartupProbes are
 * driven by shell scripts in a TempDir that stand in for ping: they record their arguments and
 * print canned summaries, or hang. StartupProbes reads addresses from the install settings file
 * and publishes results through LatencyTexts.
 */
#include "net/LatencyProbe.h"

#include <gtest/gtest.h>

#include <regex>

#include "config/InstallSettings.h"
#include "net/LatencyTexts.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra {
namespace {

// GBK bytes of the Chinese Windows ping summary.
constexpr std::string_view kShortest = "\xd7\xee\xb6\xcc";  // 最短
constexpr std::string_view kLongest = "\xd7\xee\xb3\xa4";   // 最长
constexpr std::string_view kAverage = "\xc6\xbd\xbe\xf9";   // 平均
constexpr std::string_view kComma = "\xa3\xac";             // ，

std::string ChineseWindowsOutput() {
    return std::string("\r\n\xd5\xfd\xd4\xda Ping 10.0.0.1 \r\n") +
           "\xc0\xb4\xd7\xd4 10.0.0.1 \xb5\xc4\xbb\xd8\xb8\xb4: \xd7\xd6\xbd\xda=32 "
           "\xca\xb1\xbc\xe4=30ms TTL=54\r\n\r\n" +
           "    " + std::string(kShortest) + " = 29ms" + std::string(kComma) +
           std::string(kLongest) + " = 31ms" + std::string(kComma) + std::string(kAverage) +
           " = 30ms\r\n";
}

constexpr std::string_view kEnglishWindowsOutput =
    "\r\nPinging 10.0.0.1 with 32 bytes of data:\r\n"
    "Reply from 10.0.0.1: bytes=32 time=29ms TTL=54\r\n"
    "Reply from 10.0.0.1: bytes=32 time=31ms TTL=54\r\n\r\n"
    "Ping statistics for 10.0.0.1:\r\n"
    "    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n"
    "Approximate round trip times in milli-seconds:\r\n"
    "    Minimum = 29ms, Maximum = 31ms, Average = 30ms\r\n";

constexpr std::string_view kEnglishWindowsNoReply =
    "\r\nPinging 10.0.0.1 with 32 bytes of data:\r\n"
    "Request timed out.\r\n\r\n"
    "Ping statistics for 10.0.0.1:\r\n"
    "    Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),\r\n";

// The cases pin down the rule. The text starts two bytes after the last '=' (or at the second byte
// when there is no '='), and stops two bytes before the end. For "Average = 30ms\r\n" that gives
// "30ms". A start at or past the stop gives "", as in "a =\r\n" or "abc".
TEST(LatencyProbe, WindowsTextRule) {
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {"English summary", std::string(kEnglishWindowsOutput), "30ms"},
        {"Chinese summary", ChineseWindowsOutput(), "30ms"},
        {"last '=' is a packet count", std::string(kEnglishWindowsNoReply), "4 (100% loss),"},
        {"no '=': drop the first byte and the line end", "abcdefgh\r\n", "bcdefgh"},
        {"'=' ends the output", "a =\r\n", ""},
        {"only a line end after '= '", "x = \r\n", ""},
        {"one byte after '= '", "x = 7\r\n", "7"},
        {"empty output", "", ""},
        {"two bytes", "ab", ""},
        {"three bytes without '='", "abc", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractLatencyText(c.output), c.expected) << c.name;
    }
}

TEST(LatencyProbe, LinuxOutputGivesTheWindowsText) {
    struct Case {
        const char* name;
        std::string output;
        std::string expected;
    };
    const Case cases[] = {
        {"iputils, whole milliseconds of the average",
         "PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data.\n"
         "64 bytes from 10.0.0.1: icmp_seq=1 ttl=54 time=29.5 ms\n"
         "64 bytes from 10.0.0.1: icmp_seq=2 ttl=54 time=31.9 ms\n\n"
         "--- 10.0.0.1 ping statistics ---\n"
         "2 packets transmitted, 2 received, 0% packet loss, time 1001ms\n"
         "rtt min/avg/max/mdev = 29.512/30.706/31.900/1.194 ms\n",
         "30ms"},
        {"loopback, below one millisecond",
         "--- 127.0.0.1 ping statistics ---\n"
         "4 packets transmitted, 4 received, 0% packet loss, time 3058ms\n"
         "rtt min/avg/max/mdev = 0.027/0.049/0.071/0.022 ms\n",
         "0ms"},
        {"some replies lost",
         "4 packets transmitted, 2 received, 50% packet loss, time 3004ms\n"
         "rtt min/avg/max/mdev = 112.100/118.000/123.900/5.900 ms\n",
         "118ms"},
        {"BSD or busybox summary",
         "--- 10.0.0.1 ping statistics ---\n"
         "4 packets transmitted, 4 packets received, 0% packet loss\n"
         "round-trip min/avg/max/stddev = 20.1/25.7/30.2/3.3 ms\n",
         "25ms"},
        {"no reply: the lost count as Windows prints it",
         "PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data.\n\n"
         "--- 10.0.0.1 ping statistics ---\n"
         "4 packets transmitted, 0 received, 100% packet loss, time 3069ms\n\n",
         "4 (100% loss),"},
        {"no reply with errors",
         "--- 10.0.0.1 ping statistics ---\n"
         "3 packets transmitted, 0 received, +3 errors, 100% packet loss, time 2003ms\n",
         "3 (100% loss),"},
        {"Windows output passes through the rule", std::string(kEnglishWindowsOutput), "30ms"},
        {"nothing printed", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LatencyFromPingOutput(c.output), c.expected) << c.name;
    }
}

// The dialog form keeps only the leading whole number. Empty text or "ms" gives 0, and "4 (100%
// loss)," gives 4. A number too large for an int is held at 2147483647.
TEST(LatencyProbe, LatencyTexts) {
    EXPECT_EQ(LatencyLabelText("30ms"), "网络延迟：30ms");
    const std::pair<const char*, const char*> dialog[] = {
        {"30ms", "(网络延迟：30ms)"},
        {"", "(网络延迟：0ms)"},
        {"4 (100% loss),", "(网络延迟：4ms)"},
        {"ms", "(网络延迟：0ms)"},
        {"99999999999999999999ms", "(网络延迟：2147483647ms)"},
    };
    for (const auto& [text, expected] : dialog) {
        EXPECT_EQ(DialogLatencyText(text), expected) << text;
    }
}

// Anything that is not exactly four decimal parts of 0 to 255 is refused. That includes an option
// such as "-f", trailing text, a host name and the four-digit part "0004". So nothing ping could
// read as an option ever becomes its argument.
TEST(LatencyProbe, OnlyDottedIPv4ReachesPing) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},  {"0.0.0.0", true},     {"255.255.255.255", true},
        {"256.0.0.1", false}, {"1.2.3", false},      {"1.2.3.4.5", false},
        {"1..3.4", false},    {"-f", false},         {"1.2.3.4 -f", false},
        {"", false},          {"1.2.3.0004", false}, {"localhost", false},
    };
    for (const auto& [address, ok] : cases) {
        EXPECT_EQ(IsDottedIPv4(address), ok) << address;
    }
}

// A stand-in ping that records its arguments and prints a canned summary per
// address.
std::string WriteFakePing(const test::TempDir& dir) {
    // The script appends its whole argument line to ping-args beside itself and takes the last
    // argument as the address. It prints one rtt line whose average is 30.7, 61.2 or 5.0, chosen
    // by that address.
    const auto path = dir.WriteFile("fake-ping",
                                    "#!/bin/sh\n"
                                    "printf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/ping-args\"\n"
                                    "for a; do last=$a; done\n"
                                    "case $last in\n"
                                    "  127.0.0.11) avg=30.7 ;;\n"
                                    "  127.0.0.12) avg=61.2 ;;\n"
                                    "  *) avg=5.0 ;;\n"
                                    "esac\n"
                                    "echo \"rtt min/avg/max/mdev = 1.0/$avg/90.0/1.0 ms\"\n");
    // Without the execute bit, the probe could not start the script as a program.
    EXPECT_EQ(test::RunProgram({"chmod", "755", path}), 0);
    return path;
}

TEST(LatencyProbe, RunsPingWithAnArgumentVectorAndItsOwnDeadline) {
    test::TempDir dir;
    ProbeOptions options;
    options.program = WriteFakePing(dir);
    std::string text = "old";
    ASSERT_TRUE(ProbeLatency("127.0.0.11", text, options));
    EXPECT_EQ(text, "30ms");
    // The defaults put four packets and a four-second reply wait before the address, and the
    // address always comes last. The old "old" text was replaced by the parsed "30ms".
    EXPECT_EQ(dir.ReadFile("ping-args"), "-n -c 4 -W 4 127.0.0.11\n");
}

// Each refusal returns false and keeps the caller's text. An empty ping-args shows the script
// never ran, so bad addresses are turned away before any program starts.
TEST(LatencyProbe, ProbeThatCannotRunLeavesTheTextAlone) {
    test::TempDir dir;
    ProbeOptions fake;
    fake.program = WriteFakePing(dir);
    ProbeOptions missing;
    missing.program = dir / "no-such-ping";
    struct Case {
        const char* name;
        std::string address;
        // A reference into the locals fake and missing, which outlive the cases array.
        const ProbeOptions& options;
    };
    const Case cases[] = {
        {"program missing", "127.0.0.1", missing},
        {"address not configured", "", fake},
        {"option instead of an address", "-f", fake},
        {"host name", "localhost", fake},
    };
    for (const auto& c : cases) {
        std::string text = "old";
        EXPECT_FALSE(ProbeLatency(c.address, text, c.options)) << c.name;
        EXPECT_EQ(text, "old") << c.name;
    }
    // Only the configured address ever reached the stand-in.
    EXPECT_EQ(dir.ReadFile("ping-args"), "");
}

// The script would sleep for ten minutes, so the test only finishes if the 300 ms deadline ends
// the program. A stopped probe counts as a failure and keeps the text.
TEST(LatencyProbe, HangingPingIsStoppedAtTheDeadline) {
    test::TempDir dir;
    const auto path = dir.WriteFile("hanging-ping", "#!/bin/sh\nexec sleep 600\n");
    ASSERT_EQ(test::RunProgram({"chmod", "755", path}), 0);
    ProbeOptions options;
    options.program = path;
    options.deadlineMs = 300;
    std::string text = "old";
    EXPECT_FALSE(ProbeLatency("127.0.0.1", text, options));
    EXPECT_EQ(text, "old");
}

// Startup probes use the ...1 keys: 30.7 becomes "30ms" on one line and 61.2 becomes "61ms" on the
// other. DialogProbeAddress reads the ...2 keys, so ProbeNetcom2, being absent, gives "".
TEST(LatencyProbe, StartupProbesPublishBothLines) {
    test::TempDir dir;
    const std::string programFolder = dir.Path();
    LatencyTexts latency;
    // The dialog's addresses are other keys and must not be used here.
    dir.WriteFile(install::kInstallSetFile,
                  "[Install]\r\nProbeTelecom1=127.0.0.11\r\nProbeNetcom1=127.0.0.12\r\n"
                  "ProbeTelecom2=127.0.0.21\r\n");
    ProbeOptions options;
    options.program = WriteFakePing(dir);
    {
        // Wait returns once both probes are done, and the block ends the object before the texts
        // are read.
        StartupProbes probes(programFolder, latency, options);
        probes.Wait();
    }
    EXPECT_EQ(latency.Get(kTelecomLine), "30ms");
    EXPECT_EQ(latency.Get(kNetcomLine), "61ms");
    EXPECT_EQ(DialogProbeAddress(dir.Path(), kTelecomLine), "127.0.0.21");
    EXPECT_EQ(DialogProbeAddress(dir.Path(), kNetcomLine), "");
}

// A missing ProbeTelecom1 leaves that line's text empty, while the other line is still probed and
// published.
TEST(LatencyProbe, StartupProbeWithoutAddressStaysEmpty) {
    test::TempDir dir;
    const std::string programFolder = dir.Path();
    LatencyTexts latency;
    dir.WriteFile(install::kInstallSetFile, "[Install]\r\nProbeNetcom1=127.0.0.12\r\n");
    ProbeOptions options;
    options.program = WriteFakePing(dir);
    // The temporary lives until the end of the statement, so Wait runs before it is destroyed.
    StartupProbes(programFolder, latency, options).Wait();
    EXPECT_EQ(latency.Get(kTelecomLine), "");
    EXPECT_EQ(latency.Get(kNetcomLine), "61ms");
}

// This runs the system's own ping with two packets and a two-second reply wait. The assertion only
// needs the program to start; the text is checked only when ping printed something.
TEST(LatencyProbe, RealPingOfLoopback) {
    ProbeOptions options;
    options.count = 2;
    options.replyTimeoutSeconds = 2;
    std::string text;
    ASSERT_TRUE(ProbeLatency("127.0.0.1", text, options)) << "the system's ping did not start";
    // A sandbox may refuse ICMP; then ping prints nothing on its standard
    // output. When it did answer, the text has the shown form.
    if (!text.empty()) {
        EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]+ms|[0-9]+ \\([0-9]+% loss\\),")))
            << text;
    }
}

}  // namespace
}  // namespace kaldra
