/*
 * Measures latency by running a ping program against one IPv4 address and reduces its output to a
 * short text. It also builds the label texts shown for that result. ProbeLatency checks the
 * address, runs the program under a deadline and hands the output to LatencyFromPingOutput. That
 * function prefers the average round trip, then the packet statistics, then a cut of the raw text.
 * StartupProbes runs one thread per line, each reading its address from the installation settings
 * and storing its text in the shared LatencyTexts. Wait, also called by the destructor, joins
 * both.
 */
#include "net/LatencyProbe.h"

#include <charconv>
#include <optional>
#include <system_error>
#include <vector>

#include "config/InstallSettings.h"
#include "platform/Process.h"

namespace kaldra {
namespace {

std::vector<std::string_view> SplitLines(std::string_view text) {
    // Handles LF and CR LF. A last line without a newline is kept, and a trailing newline adds no
    // empty line.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Parses a decimal number with '.' or ',' as the fraction mark; the whole
// milliseconds are the part before it.
std::optional<long long> WholeNumberAt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    long long value = 0;
    const auto* begin = text.data() + i;
    const auto* end = text.data() + text.size();
    // from_chars stops at '.' or ',', so "30.049" gives 30. A negative number or no digit gives no
    // value, and only spaces are skipped before it.
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr == begin || value < 0) {
        return std::nullopt;
    }
    return value;
}

// "rtt min/avg/max/mdev = 0.027/30.049/0.071/0.022 ms" (iputils) or
// "round-trip min/avg/max/stddev = ..." (BSD, busybox): the average.
std::optional<long long> AverageRoundTrip(std::string_view line) {
    const auto names = line.find("min/avg/max");
    // The '=' is searched from the names on, so an earlier '=' in the line is not taken.
    const auto eq = line.find('=', names == std::string_view::npos ? 0 : names);
    if (names == std::string_view::npos || eq == std::string_view::npos) {
        return std::nullopt;
    }
    const auto values = line.substr(eq + 1);
    // The average is the value after the first slash: "0.027/30.049/0.071/0.022" gives 30.
    const auto slash = values.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    return WholeNumberAt(values.substr(slash + 1));
}

// "4 packets transmitted, 0 received, +4 errors, 100% packet loss, time 3059ms"
struct PacketCounts {
    long long sent = 0;
    long long received = 0;
    long long lossPercent = 0;
};

std::optional<PacketCounts> ParseStatistics(std::string_view line) {
    const auto sentEnd = line.find(" packets transmitted, ");
    if (sentEnd == std::string_view::npos) {
        return std::nullopt;
    }
    PacketCounts counts;
    // The sent count ends at the marker and the received count follows it: "4 packets transmitted,
    // 0 received" gives 4 and 0.
    const auto sent = WholeNumberAt(line.substr(0, sentEnd));
    const auto received =
        WholeNumberAt(line.substr(sentEnd + std::string_view(" packets transmitted, ").size()));
    if (!sent || !received) {
        return std::nullopt;
    }
    counts.sent = *sent;
    counts.received = *received;
    const auto percent = line.find("% packet loss");
    if (percent != std::string_view::npos) {
        // The loss figure is the word ending at '%': ", 100% packet loss" gives 100. An unreadable
        // figure keeps 0.
        auto start = line.rfind(' ', percent);
        start = start == std::string_view::npos ? 0 : start + 1;
        counts.lossPercent =
            WholeNumberAt(line.substr(start, percent - start)).value_or(counts.lossPercent);
    }
    return counts;
}

std::string_view ProbeKey(bool startup, int line) {
    // Every line other than kNetcomLine uses the telecom keys.
    if (line == kNetcomLine) {
        return startup ? install::kProbeNetcom1 : install::kProbeNetcom2;
    }
    return startup ? install::kProbeTelecom1 : install::kProbeTelecom2;
}

}  // namespace

std::string ExtractLatencyText(std::string_view output) {
    const std::size_t n = output.size();
    const std::size_t p = output.rfind('=');
    // Fallback cut: from two characters past the last '=' to two before the end. "Average =
    // 30ms\r\n" gives "30ms"; without '=' the cut starts at 1.
    const std::size_t start = p == std::string_view::npos ? 1 : p + 2;
    // The n < 2 test keeps n - 2 from wrapping, and a cut that would be empty or inverted gives an
    // empty text.
    if (n < 2 || start >= n - 2) {
        return {};
    }
    return std::string(output.substr(start, n - 2 - start));
}

std::string LatencyFromPingOutput(std::string_view output) {
    std::optional<PacketCounts> counts;
    for (const auto line : SplitLines(output)) {
        if (const auto average = AverageRoundTrip(line)) {
            // The first average line wins, and its whole milliseconds become a text such as
            // "30ms".
            return std::to_string(*average) + "ms";
        }
        if (const auto parsed = ParseStatistics(line)) {
            // The last statistics line is kept, but only used when no average line appears.
            counts = parsed;
        }
    }
    if (counts) {
        // No reply came back: Windows ends with "Lost = 4 (100% loss),".
        return std::to_string(counts->sent - counts->received) + " (" +
               std::to_string(counts->lossPercent) + "% loss),";
    }
    return ExtractLatencyText(output);
}

bool IsDottedIPv4(std::string_view address) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = address.find('.', start);
        const auto part = address.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (part.empty() || part.size() > 3) {
            return false;
        }
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 255) {
            return false;
        }
        ++parts;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    return parts == 4;
}

bool ProbeLatency(const std::string& address, std::string& result, const ProbeOptions& options) {
    // Only digits and dots pass, so the address can never begin with '-' or be a host name.
    if (!IsDottedIPv4(address)) {
        return false;
    }
    // -n: no name look-ups, only the one address is ever contacted.
    const std::vector<std::string> argv = {options.program,
                                           "-n",
                                           "-c",
                                           std::to_string(options.count),
                                           "-W",
                                           std::to_string(options.replyTimeoutSeconds),
                                           address};
    const auto run = platform::RunAndCapture(argv, options.deadlineMs);
    // Only a failed start or an overrun deadline gives false, and result is then left as it was.
    // Any other run gives true with a text made from its output.
    if (!run.started || run.timedOut) {
        return false;
    }
    result = LatencyFromPingOutput(run.output);
    return true;
}

std::string StartupProbeAddress(const std::string& programFolder, int line) {
    // Startup and dialog probes read different keys for the same line.
    return install::ReadInstallSetting(programFolder, ProbeKey(true, line));
}

std::string DialogProbeAddress(const std::string& programFolder, int line) {
    return install::ReadInstallSetting(programFolder, ProbeKey(false, line));
}

std::string LatencyLabelText(std::string_view latency) {
    return "网络延迟：" + std::string(latency);
}

std::string DialogLatencyText(std::string_view latency) {
    long long ms = 0;
    // Only the leading digits count: "30ms" gives 30 and "4 (100% loss)," gives 4. A text without
    // leading digits gives 0, and the value is capped at the int maximum.
    for (const char c : latency) {
        if (c < '0' || c > '9') {
            break;
        }
        ms = ms * 10 + (c - '0');
        if (ms > 2147483647) {
            ms = 2147483647;
        }
    }
    return "(网络延迟：" + std::to_string(ms) + "ms)";
}

StartupProbes::StartupProbes(const std::string& programFolder, LatencyTexts& texts,
                             ProbeOptions options) {
    // programFolder and options are copied into each thread, but texts is shared by reference. The
    // LatencyTexts must therefore outlive the threads, which is until Wait or the destructor.
    auto probe = [programFolder, &texts, options](int line) {
        std::string text;
        if (ProbeLatency(StartupProbeAddress(programFolder, line), text, options)) {
            // A failed probe sets nothing, so that line's text keeps whatever it held.
            texts.Set(line, text);
        }
    };
    // A thread the system refuses is a probe that cannot run: its text
    // stays empty.
    try {
        // A refusal here does not stop the second thread from being tried.
        m_telecom = std::thread(probe, kTelecomLine);
    } catch (const std::system_error&) {
    }
    try {
        m_netcom = std::thread(probe, kNetcomLine);
    } catch (const std::system_error&) {
    }
}

StartupProbes::~StartupProbes() {
    Wait();
}

void StartupProbes::Wait() {
    // The joinable checks let Wait run twice, as the destructor does after an explicit call, and
    // skip a thread that never started.
    if (m_telecom.joinable()) {
        m_telecom.join();
    }
    if (m_netcom.joinable()) {
        m_netcom.join();
    }
}

}  // namespace kaldra
