/*
 * Installs an unhandled-exception filter that appends a crash report to the configured file and
 * then ends the process with TerminateProcess. The constructor converts the path to UTF-16 and
 * publishes CrashReporterState through g_activeReporter, where the filter reads it. WriteReport
 * gathers the text in ReportText from the exception record, the CONTEXT registers, WalkFrameChain
 * and the module list, and Append writes it out. g_reporting admits only the first faulting
 * thread, and the destructor puts the previous filter back.
 */
#include "platform/CrashReporter.h"

#include <windows.h>

#include <psapi.h>

#include <atomic>
#include <csignal>
#include <string>

#include "platform/CrashReportParts.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {

struct CrashReporterState {
    std::wstring reportPath;
    std::string header;
    std::string version;
    std::uint64_t sizeCap = 0;
    // The filter that SetUnhandledExceptionFilter replaced, put back by the destructor.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
};

namespace {

using namespace crash;

// The filter reaches its reporter only through process-wide storage.
std::atomic<CrashReporterState*> g_activeReporter{nullptr};
// Never cleared, so a process writes at most one report.
std::atomic_flag g_reporting = ATOMIC_FLAG_INIT;

// The report is built in memory and appended in one write: the process is
// in an unknown state, so as few calls as possible touch the system.
class ReportText {
public:
    void Text(const char* text) { m_text += text; }
    void Text(const std::string& text) { m_text += text; }
    // Digits are gathered lowest first and printed in reverse with zero padding: Hex(0x1f, 8)
    // gives 0000001f.
    void Hex(std::uint64_t value, int minDigits) {
        char digits[17];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int i = n; i < minDigits; ++i) {
            m_text.push_back('0');
        }
        while (n > 0) {
            m_text.push_back(digits[--n]);
        }
    }
    void Decimal(unsigned long value) { m_text += std::to_string(value); }
    const std::string& Str() const { return m_text; }

private:
    std::string m_text;
};

void WriteRegisters(ReportText& out, const CONTEXT& c) {
    const auto word = [&](const char* name, DWORD64 value, const char* tail) {
        out.Text(name);
        out.Hex(value, 16);
        out.Text(tail);
    };
    // Segment selectors print as four hex digits.
    const auto segment = [&](const char* name, WORD value, const char* tail) {
        out.Text(name);
        out.Hex(value, 4);
        out.Text(tail);
    };
    out.Text("\r\nRegisters\t: ");
    word("RAX=", c.Rax, " ");
    segment("CS=", c.SegCs, " ");
    word("RIP=", c.Rip, " ");
    out.Text("EFLGS=");
    out.Hex(c.EFlags, 8);
    out.Text("\r\n\t\t: ");
    word("RBX=", c.Rbx, " ");
    segment("SS=", c.SegSs, " ");
    word("RSP=", c.Rsp, " ");
    word("RBP=", c.Rbp, "\r\n\t\t: ");
    word("RCX=", c.Rcx, " ");
    segment("DS=", c.SegDs, " ");
    word("RSI=", c.Rsi, " ");
    segment("FS=", c.SegFs, "\r\n\t\t: ");
    word("RDX=", c.Rdx, " ");
    segment("ES=", c.SegEs, " ");
    word("RDI=", c.Rdi, " ");
    segment("GS=", c.SegGs, "\r\n\t\t: ");
    word("R8=", c.R8, " ");
    word("R9=", c.R9, " ");
    word("R10=", c.R10, " ");
    word("R11=", c.R11, "\r\n\t\t: ");
    word("R12=", c.R12, " ");
    word("R13=", c.R13, " ");
    word("R14=", c.R14, " ");
    word("R15=", c.R15, "\r\n");
}

void WriteModules(ReportText& out) {
    HMODULE modules[512];
    DWORD needed = 0;
    // At most 512 handles fit. needed may report more, so count is clamped to the array below.
    if (!::EnumProcessModules(::GetCurrentProcess(), modules, sizeof modules, &needed)) {
        return;
    }
    out.Text("\r\n\r\nDLL BASE ADDRESS\tDLL MODULE PATH\r\n");
    const DWORD count = needed / sizeof(HMODULE);
    for (DWORD i = 0; i < count && i < 512; ++i) {
        wchar_t path[MAX_PATH] = {};
        // A name that cannot be read gives n = 0 and an empty path on that line.
        const DWORD n = ::GetModuleFileNameW(modules[i], path, MAX_PATH);
        out.Hex(reinterpret_cast<std::uintptr_t>(modules[i]), 8);
        out.Text("\t\t");
        out.Text(win32::Utf8(std::wstring_view(path, n)));
        out.Text("\r\n");
    }
}

void Append(const std::wstring& path, const std::string& text) {
    // OPEN_ALWAYS creates a missing file, and FILE_APPEND_DATA puts the write at its end. If the
    // file cannot be opened, the text is lost.
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(h);
}

void WriteReport(const CrashReporterState& state, const EXCEPTION_POINTERS& fault) {
    if (state.reportPath.empty()) {
        return;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file fails this call and nothing is deleted. Otherwise the two 32-bit halves form
    // the size, and a file over sizeCap is removed so the report starts anew.
    if (::GetFileAttributesExW(state.reportPath.c_str(), GetFileExInfoStandard, &data)) {
        const std::uint64_t size =
            (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size > state.sizeCap) {
            ::DeleteFileW(state.reportPath.c_str());
        }
    }
    // The header is appended on its own first, so it is in the file before the body.
    Append(state.reportPath, state.header + "\r\n");
    const EXCEPTION_RECORD& record = *fault.ExceptionRecord;
    const CONTEXT& context = *fault.ContextRecord;
    OSVERSIONINFOW os{};
    os.dwOSVersionInfoSize = sizeof os;
    // The version the system reports to this program (what the player's
    // report always showed).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ::GetVersionExW(&os);
#pragma GCC diagnostic pop
    ReportText out;
    const bool accessViolation = record.ExceptionCode == kAccessViolation;
    out.Text("OSMajorVersion\t: ");
    out.Decimal(os.dwMajorVersion);
    out.Text("\r\nOSMinorVersion\t: ");
    out.Decimal(os.dwMinorVersion);
    out.Text("\r\nVersion\t\t: ");
    out.Text(state.version);
    out.Text("\r\nException\t: ");
    out.Hex(record.ExceptionCode, 8);
    out.Text("\r\nAddress\t\t: ");
    out.Hex(reinterpret_cast<std::uintptr_t>(record.ExceptionAddress), 8);
    out.Text("\r\nAccess Type\t: ");
    // For an access violation the first parameter is 1 on a write and the second is the address
    // touched. With fewer than two parameters the report shows Read and address 0.
    const bool write =
        accessViolation && record.NumberParameters >= 2 && record.ExceptionInformation[0] == 1;
    out.Text(!accessViolation ? "Not Applicable" : write ? "Write" : "Read");
    out.Text("\r\nAccess Address\t: ");
    out.Hex(accessViolation && record.NumberParameters >= 2 ? record.ExceptionInformation[1] : 0,
            8);
    out.Text("\r\n");
    WriteRegisters(out, context);
    // The walk starts from the RBP saved in the fault's CONTEXT.
    const auto slots = WalkFrameChain(static_cast<std::uintptr_t>(context.Rbp));
    out.Text("\r\nStack Trace\t: ");
    // The 32 slots print four to a line, giving eight lines.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0 && i % 4 == 0) {
            out.Text("\r\n\t\t: ");
        } else if (i > 0) {
            out.Text(" ");
        }
        out.Hex(slots[i], 8);
    }
    WriteModules(out);
    out.Text("\r\n");
    Append(state.reportPath, out.Str());
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* fault) {
    // A second thread faulting meanwhile waits: the first one ends the process.
    if (g_reporting.test_and_set()) {
        ::Sleep(INFINITE);
    }
    // With no active reporter or no exception pointers, nothing is written, but the process still
    // ends.
    if (const auto* state = g_activeReporter.load(); state != nullptr && fault != nullptr) {
        WriteReport(*state, *fault);
    }
    // Ends quietly: no error box, no debugger.
    ::TerminateProcess(::GetCurrentProcess(),
                       fault != nullptr ? fault->ExceptionRecord->ExceptionCode : kFatalAppExit);
    // Reached only if terminating the process failed.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

CrashReporter::CrashReporter(const CrashReportConfig& config) {
    auto* state = new CrashReporterState;
    state->reportPath = win32::WidePath(config.reportPath);
    state->header = config.header;
    state->version = config.version;
    state->sizeCap = config.sizeCap;
    CrashReporterState* expected = nullptr;
    // If another reporter is active, this state is freed and Installed answers false.
    if (!g_activeReporter.compare_exchange_strong(expected, state)) {
        delete state;
        return;
    }
    // No "program stopped working" box: the report is the player's answer.
    ::SetErrorMode(::GetErrorMode() | SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    // The filter this replaces is kept for the destructor.
    state->previous = ::SetUnhandledExceptionFilter(&OnUnhandledException);
    m_state = state;
    m_installed = true;
}

CrashReporter::~CrashReporter() {
    // m_state is set only on a successful install, so this matches Installed.
    if (m_state == nullptr) {
        return;
    }
    ::SetUnhandledExceptionFilter(m_state->previous);
    // The previous filter is already back, so clearing the global stops a late filter call from
    // reading the freed state.
    g_activeReporter.store(nullptr);
    delete m_state;
}

std::uint32_t WindowsExceptionCode(int signal, int signalCode) {
    // Windows reports its own exception codes; this answers for the few
    // signals its C runtime knows.
    if (signalCode <= 0) {
        return kFatalAppExit;
    }
    switch (signal) {
        case SIGSEGV:
            return kAccessViolation;
        case SIGILL:
            return kIllegalInstruction;
        case SIGFPE:
            // Every SIGFPE is reported as integer division by zero here.
            return kIntDivideByZero;
        default:
            return kFatalAppExit;
    }
}

std::array<std::uintptr_t, kStackSlots> WalkFrameChain(std::uintptr_t framePointer) {
    // ReadProcessMemory on ourselves fails instead of faulting on a page
    // that is not there.
    return WalkFrames(framePointer, [](std::uintptr_t address, std::uintptr_t& value) {
        SIZE_T got = 0;
        // Only a full word read counts; a short read leaves the slot at 0.
        return ::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(address),
                                   &value, sizeof value, &got) &&
               got == sizeof value;
    });
}

}  // namespace kaldra::platform
