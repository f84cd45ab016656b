#pragma once
// Line latency probe: the system's ping against one fixed address per line,
// reduced to the text the client shows ("30ms").

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "net/LatencyTexts.h"

namespace kaldra {

// The rule applied to Windows ping output: the text from two places after the
// last "=" up to, not including, the last two bytes (the line end). With no
// "=" it starts at the second byte. Empty when that range is empty.
std::string ExtractLatencyText(std::string_view output);

// iputils/BSD ping output turned into the text the rule above yields for the
// same round trip on Windows: "<whole ms of the average>ms"; with no reply,
// the lost-packet count as Windows prints it ("4 (100% loss),"). Output
// without a summary goes through ExtractLatencyText.
std::string LatencyFromPingOutput(std::string_view output);

// True for a dotted IPv4 address (four decimal numbers 0-255): nothing else
// reaches ping's argument vector.
bool IsDottedIPv4(std::string_view address);

struct ProbeOptions {
    std::string program = "ping";
    int count = 4;                     // echo requests, as Windows sends by default
    int replyTimeoutSeconds = 4;       // ping's own wait for a missing reply
    std::uint32_t deadlineMs = 30000;  // backstop: a hanging ping is killed
};

// Runs one probe and stores its text in result. Returns false, leaving result
// unchanged, when the address is not a dotted IPv4 address, ping cannot start
// or has to be killed at the deadline. Blocks until ping has ended.
bool ProbeLatency(const std::string& address, std::string& result,
                  const ProbeOptions& options = {});

// Probe addresses from the installation settings ("" when not configured).
std::string StartupProbeAddress(const std::string& programFolder, int line);
std::string DialogProbeAddress(const std::string& programFolder, int line);

// The main form's label: "网络延迟：" + text.
std::string LatencyLabelText(std::string_view latency);
// The server dialog's label: "(网络延迟：%dms)" with the number at the start
// of the text (0 when it does not start with a digit).
std::string DialogLatencyText(std::string_view latency);

// The two start-up probes, one thread per line, running at the same time.
// Each publishes its line's text into texts once it has it; a probe that cannot run
// leaves its text empty. The destructor waits for both (ping's deadline
// bounds the wait).
class StartupProbes {
public:
    StartupProbes(const std::string& programFolder, LatencyTexts& texts, ProbeOptions options = {});
    ~StartupProbes();
    StartupProbes(const StartupProbes&) = delete;
    StartupProbes& operator=(const StartupProbes&) = delete;

    // Waits until both probes have ended.
    void Wait();

private:
    std::thread m_telecom;
    std::thread m_netcom;
};

}  // namespace kaldra
