#pragma once
// Crash report: a handler for the fatal signals, running on its own stack,
// appends a plain-text report (build tag, OS version, program version, the
// fault as a Windows exception code, registers, a frame-pointer stack trace,
// the loaded modules) to one file and ends the process quietly, without a
// core dump. Only async-signal-safe calls run inside the handler.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kaldra::platform {

struct CrashReportConfig {
    std::string reportPath;     // full path; empty: no report, the process still ends
    std::uint64_t sizeCap = 0;  // a file larger than this is started anew
    std::string header;         // first line of every report (the build tag)
    std::string version;        // the program's file version
};

// One per process. The constructor installs the handlers (and the alternate
// stack for the installing thread); the destructor restores what was there.
class CrashReporter {
public:
    explicit CrashReporter(const CrashReportConfig& config);
    ~CrashReporter();
    CrashReporter(const CrashReporter&) = delete;
    CrashReporter& operator=(const CrashReporter&) = delete;

    // False when the handlers could not be installed (another reporter is
    // active, or the system refused).
    bool Installed() const { return m_installed; }

private:
    struct CrashReporterState* m_state = nullptr;
    bool m_installed = false;
};

// The Windows exception code that stands for a signal and its si_code
// (SIGSEGV -> C0000005, integer division by zero -> C0000094, ...). A signal
// sent by a process (si_code <= 0) and SIGABRT map to 40000015, a fatal
// application exit.
std::uint32_t WindowsExceptionCode(int signal, int signalCode);

inline constexpr std::size_t kStackSlots = 32;

// Walks the frame-pointer chain from framePointer: a slot whose frame cannot
// be read, or whose saved frame pointer is 0, is 0 and the walk stays put;
// otherwise it is the return address above the frame and the walk moves on.
// Safe inside a signal handler.
std::array<std::uintptr_t, kStackSlots> WalkFrameChain(std::uintptr_t framePointer);

}  // namespace kaldra::platform
