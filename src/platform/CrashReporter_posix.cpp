/*
 * Installs one handler for six fatal signals; it runs on its own alternate stack, writes a crash
 * report to the configured file and ends the process with _exit. The constructor copies the
 * configuration into the fixed buffers of CrashReporterState and publishes it through
 * g_activeReporter, where the handler finds it. WriteReport writes through the buffered write(2)
 * calls of ReportWriter, walks the stack with MemoryProbe's pipe reads and lists the modules from
 * /proc/self/maps. g_reporting lets only the first faulting thread write, and the destructor puts
 * the previous handlers and stack back before freeing the state.
 */
#include "platform/CrashReporter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/CrashReportParts.h"

namespace kaldra::platform {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kSignalCount = std::size(kFatalSignals);
// Bounds every text kept for the handler (path, header, version, each module path), counting the
// terminating zero.
constexpr std::size_t kTextMax = 4096;

using namespace crash;

// Copies text into a fixed buffer; the handler must not touch the heap.
void CopyText(char (&to)[kTextMax], const std::string& from) {
    // Longer text is cut to kTextMax - 1 bytes; the constructor handles an overlong report path on
    // its own.
    const std::size_t n = std::min(from.size(), kTextMax - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Buffered appends to one file descriptor with nothing but write(2).
class ReportWriter {
public:
    // The writer does not own the descriptor: the caller closes it after the writer is gone, and
    // the destructor flushes what is left.
    explicit ReportWriter(int fd) : m_fd(fd) {}
    ~ReportWriter() { Flush(); }
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void Text(const char* text) {
        while (*text != '\0') {
            Byte(*text++);
        }
    }
    // Digits are gathered lowest first and printed in reverse, padded with zeros to minDigits:
    // Hex(0x1f, 8) prints 0000001f, and a value wider than minDigits is printed in full.
    void Hex(std::uint64_t value, int minDigits) {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        for (int i = n; i < minDigits; ++i) {
            Byte('0');
        }
        while (n > 0) {
            Byte(digits[--n]);
        }
    }
    // Decimal(-42) prints '-' and then the digits 4 and 2, taken from the ends of the gathered
    // digits.
    void Decimal(long value) {
        if (value < 0) {
            Byte('-');
            value = -value;
        }
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            Byte(digits[--n]);
        }
    }
    // Interrupted writes are retried. A failed or zero-length write drops the rest of the buffer,
    // and either way the buffer ends empty.
    void Flush() {
        std::size_t done = 0;
        while (done < m_length) {
            const ssize_t n = ::write(m_fd, m_buffer + done, m_length - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        m_length = 0;
    }

private:
    void Byte(char c) {
        // A full 4096-byte buffer is flushed before the next byte goes in, so text of any length
        // passes through.
        if (m_length == sizeof m_buffer) {
            Flush();
        }
        m_buffer[m_length++] = c;
    }

    int m_fd;
    char m_buffer[4096];
    std::size_t m_length = 0;
};

// Reads memory that may not be mapped: the kernel copies it into a pipe and
// answers EFAULT instead of faulting.
class MemoryProbe {
public:
    MemoryProbe() {
        // Without a pipe, every ReadWord answers false and the stack trace comes out as zeros.
        if (::pipe2(m_fds, O_CLOEXEC) != 0) {
            m_fds[0] = m_fds[1] = -1;
        }
    }
    ~MemoryProbe() {
        if (m_fds[0] >= 0) {
            ::close(m_fds[0]);
            ::close(m_fds[1]);
        }
    }
    MemoryProbe(const MemoryProbe&) = delete;
    MemoryProbe& operator=(const MemoryProbe&) = delete;

    bool ReadWord(std::uintptr_t address, std::uintptr_t& value) {
        if (m_fds[0] < 0) {
            return false;
        }
        // write makes the kernel read sizeof value bytes at the address, so an unmapped address
        // fails with EFAULT instead of raising SIGSEGV inside the handler.
        const ssize_t written =
            ::write(m_fds[1], reinterpret_cast<const void*>(address), sizeof value);
        if (written <= 0) {
            return false;
        }
        // Drain what went in, even a partial word, so the pipe stays empty.
        const ssize_t got = ::read(m_fds[0], &value, static_cast<std::size_t>(written));
        // Only a full word that was both written and read back counts as read.
        return written == static_cast<ssize_t>(sizeof value) && got == written;
    }

private:
    int m_fds[2] = {-1, -1};
};

}  // namespace

// Fixed arrays rather than strings, so the handler reads them without allocating. previous and
// previousStack keep what the constructor replaced, for the destructor to put back.
struct CrashReporterState {
    char reportPath[kTextMax];
    char header[kTextMax];
    char version[kTextMax];
    std::uint64_t sizeCap = 0;
    long osMajor = 0;
    long osMinor = 0;
    struct sigaction previous[kSignalCount];
    stack_t previousStack{};
    char* altStack = nullptr;
};

namespace {

// A signal handler reaches its reporter only through process-wide storage;
// nothing else in the program sees these two.
std::atomic<CrashReporterState*> g_activeReporter{nullptr};
// Set by the first thread to enter the handler and never cleared, so a process writes at most one
// report.
std::atomic_flag g_reporting = ATOMIC_FLAG_INIT;

// Lays the registers out in the same rows as the Windows report; on other architectures only Not
// Available is printed.
void WriteRegisters(ReportWriter& out, const ucontext_t* context) {
    out.Text("\r\nRegisters\t: ");
#if defined(__x86_64__)
    const auto& r = context->uc_mcontext.gregs;
    const auto word = [&](const char* name, int reg, const char* tail) {
        out.Text(name);
        out.Hex(static_cast<std::uint64_t>(r[reg]), 16);
        out.Text(tail);
    };
    // cs, gs, fs and (on kernels that save it) ss share one slot; 64-bit code
    // has no ds or es of its own, so they print as 0.
    const auto segments = static_cast<std::uint64_t>(r[REG_CSGSFS]);
    const auto segment = [&](const char* name, std::uint64_t value, const char* tail) {
        out.Text(name);
        out.Hex(value & 0xFFFF, 4);
        out.Text(tail);
    };
    // REG_CSGSFS packs 16-bit selectors: cs in the lowest bits, fs from bit 32 and ss from bit 48;
    // segment masks each to 16 bits.
    const std::uint64_t cs = segments;
    const std::uint64_t fs = segments >> 32;
    const std::uint64_t ss = segments >> 48;
    word("RAX=", REG_RAX, " ");
    segment("CS=", cs, " ");
    word("RIP=", REG_RIP, " ");
    out.Text("EFLGS=");
    // EFLAGS is printed as its low 32 bits.
    out.Hex(static_cast<std::uint64_t>(r[REG_EFL]) & 0xFFFFFFFF, 8);
    out.Text("\r\n\t\t: ");
    word("RBX=", REG_RBX, " ");
    segment("SS=", ss, " ");
    word("RSP=", REG_RSP, " ");
    word("RBP=", REG_RBP, "\r\n\t\t: ");
    word("RCX=", REG_RCX, " ");
    segment("DS=", 0, " ");
    word("RSI=", REG_RSI, " ");
    segment("FS=", fs, "\r\n\t\t: ");
    word("RDX=", REG_RDX, " ");
    segment("ES=", 0, " ");
    word("RDI=", REG_RDI, " ");
    segment("CS=", cs, "\r\n\t\t: ");
    word("R8=", REG_R8, " ");
    word("R9=", REG_R9, " ");
    word("R10=", REG_R10, " ");
    word("R11=", REG_R11, "\r\n\t\t: ");
    word("R12=", REG_R12, " ");
    word("R13=", REG_R13, " ");
    word("R14=", REG_R14, " ");
    word("R15=", REG_R15, "\r\n");
#else
    (void)context;
    out.Text("Not Available\r\n");
#endif
}

// Off x86-64 this and FramePointer give 0, so Address reads 0 and the walk from frame 0 fills
// every stack slot with 0.
std::uintptr_t InstructionPointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#else
    (void)context;
    return 0;
#endif
}

std::uintptr_t FramePointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context->uc_mcontext.gregs[REG_RBP]);
#else
    (void)context;
    return 0;
#endif
}

bool IsWriteAccess(const ucontext_t* context) {
#if defined(__x86_64__)
    // Page-fault error code: bit 1 set for a write.
    return (context->uc_mcontext.gregs[REG_ERR] & 0x2) != 0;
#else
    (void)context;
    return false;
#endif
}

void WriteStack(ReportWriter& out, std::uintptr_t framePointer) {
    // The 32 slots print four to a line, giving eight lines, the first after the label.
    const auto slots = WalkFrameChain(framePointer);
    out.Text("\r\nStack Trace\t: ");
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i > 0 && i % 4 == 0) {
            out.Text("\r\n\t\t: ");
        } else if (i > 0) {
            out.Text(" ");
        }
        out.Hex(slots[i], 8);
    }
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct Mapping {
    std::uint64_t start = 0;
    bool executable = false;
    const char* path = nullptr;  // into the line; nullptr for anonymous memory
};

// For "7f12a000-7f12b000 r-xp 00000000 08:01 1234   /usr/lib/x.so", start becomes 0x7f12a000, the
// x of r-xp makes it executable, and path points at /usr/lib/x.so inside line. An empty last field
// or one in brackets, such as [stack], keeps path at nullptr.
Mapping ParseMapping(char* line) {
    Mapping m;
    char* p = line;
    while (*p != '\0' && *p != '-') {
        const char c = *p++;
        const int digit = c >= 'a' ? c - 'a' + 10 : c - '0';
        // Each hex digit shifts in four bits: "7f" gives 0x7 and then 0x7f.
        m.start = (m.start << 4) | static_cast<std::uint64_t>(digit & 0xF);
    }
    // Skip the end address, then read the permissions.
    while (*p != '\0' && *p != ' ') {
        ++p;
    }
    while (*p == ' ') {
        ++p;
    }
    // p[0] and p[1] are tested for the terminator before p[2] is read, so a cut-off line is not
    // read past its end.
    m.executable = p[0] != '\0' && p[1] != '\0' && p[2] == 'x';
    // Four more fields (permissions, offset, device, inode), then the path.
    for (int field = 0; field < 4; ++field) {
        while (*p != '\0' && *p != ' ') {
            ++p;
        }
        while (*p == ' ') {
            ++p;
        }
    }
    if (*p == '/') {
        m.path = p;
    }
    return m;
}

// Loaded modules in address order: every mapped file with executable code,
// at the address of its first mapping.
class ModuleLister {
public:
    explicit ModuleLister(ReportWriter& out) : m_out(out) {}

    // Consecutive lines with the same path merge into one module. Its base stays the start of the
    // first line, and it counts as executable if any of its mappings is; a new path first emits
    // the module before it.
    void Line(char* line) {
        const Mapping m = ParseMapping(line);
        if (m.path == nullptr) {
            return;
        }
        if (std::strcmp(m.path, m_path) == 0) {
            m_executable = m_executable || m.executable;
            return;
        }
        Emit();
        // The path is copied because line is overwritten by the next line read.
        const std::size_t n = std::min(std::strlen(m.path), sizeof m_path - 1);
        std::memcpy(m_path, m.path, n);
        m_path[n] = '\0';
        m_base = m.start;
        m_executable = m.executable;
    }

    void Emit() {
        // Files with no executable mapping are left out. Clearing m_path makes a repeated Emit
        // print nothing.
        if (m_path[0] != '\0' && m_executable) {
            m_out.Hex(m_base, 8);
            m_out.Text("\t\t");
            m_out.Text(m_path);
            m_out.Text("\r\n");
        }
        m_path[0] = '\0';
    }

private:
    ReportWriter& m_out;
    char m_path[kTextMax] = {};
    std::uint64_t m_base = 0;
    bool m_executable = false;
};

// Reads /proc/self/maps in 2048-byte chunks and splits them on newlines; characters past the size
// of line are dropped from that line. If the file cannot be opened, the whole module section,
// heading included, is left out.
void WriteModules(ReportWriter& out) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    out.Text("\r\n\r\nDLL BASE ADDRESS\tDLL MODULE PATH\r\n");
    ModuleLister modules(out);
    char chunk[2048];
    char line[kTextMax + 256];
    std::size_t length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                line[length] = '\0';
                modules.Line(line);
                length = 0;
            } else if (length < sizeof line - 1) {
                line[length++] = chunk[i];
            }
        }
    }
    ::close(fd);
    // The last module is printed only here, since no later change of path emits it.
    modules.Emit();
}

int OpenForAppend(const char* path) {
    // O_APPEND puts every write at the end of the file; 0644 applies only when the file is
    // created.
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void WriteReport(const CrashReporterState& state, int signal, const siginfo_t* info,
                 const ucontext_t* context) {
    if (state.reportPath[0] == '\0') {
        return;
    }
    // A file larger than sizeCap is removed, so the report starts a new file; with sizeCap 0, any
    // non-empty file goes.
    struct stat st {};
    if (::stat(state.reportPath, &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) > state.sizeCap) {
        ::unlink(state.reportPath);
    }
    // The header gets its own open, flush and close, so it is in the file before any of the body
    // is gathered.
    int fd = OpenForAppend(state.reportPath);
    if (fd >= 0) {
        ReportWriter out(fd);
        out.Text(state.header);
        out.Text("\r\n");
        out.Flush();
        ::close(fd);
    }
    fd = OpenForAppend(state.reportPath);
    if (fd < 0) {
        return;
    }
    {
        ReportWriter out(fd);
        // With no siginfo the code falls back to si_code 0, and so to 40000015.
        const std::uint32_t code =
            WindowsExceptionCode(signal, info != nullptr ? info->si_code : 0);
        const bool accessViolation = code == kAccessViolation;
        out.Text("OSMajorVersion\t: ");
        out.Decimal(state.osMajor);
        out.Text("\r\nOSMinorVersion\t: ");
        out.Decimal(state.osMinor);
        out.Text("\r\nVersion\t\t: ");
        out.Text(state.version);
        out.Text("\r\nException\t: ");
        out.Hex(code, 8);
        out.Text("\r\nAddress\t\t: ");
        out.Hex(InstructionPointer(context), 8);
        out.Text("\r\nAccess Type\t: ");
        // Access type and address apply only to C0000005, that is SIGSEGV raised by an
        // instruction.
        out.Text(!accessViolation ? "Not Applicable" : IsWriteAccess(context) ? "Write" : "Read");
        out.Text("\r\nAccess Address\t: ");
        out.Hex(accessViolation && info != nullptr ? reinterpret_cast<std::uintptr_t>(info->si_addr)
                                                   : 0,
                8);
        out.Text("\r\n");
        WriteRegisters(out, context);
        WriteStack(out, FramePointer(context));
        WriteModules(out);
        out.Text("\r\n");
    }
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context) {
    // A second thread faulting meanwhile waits: the first one's _exit ends it.
    if (g_reporting.test_and_set()) {
        for (;;) {
            ::pause();
        }
    }
    // With no active reporter nothing is written, but the process still ends.
    if (const auto* state = g_activeReporter.load(); state != nullptr) {
        WriteReport(*state, signal, info, static_cast<const ucontext_t*>(context));
    }
    // Ends quietly: no core dump, no re-raised signal.
    ::_exit(128 + signal);
}

// "6.1.0-18-amd64" -> 6, 1
void ParseRelease(const char* release, long& major, long& minor) {
    // Digits build the current number. The first dot switches to minor, and any other character,
    // such as the second dot or a dash, ends the parse.
    long* target = &major;
    major = minor = 0;
    for (const char* p = release; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            *target = *target * 10 + (*p - '0');
        } else if (*p == '.' && target == &major) {
            target = &minor;
        } else {
            break;
        }
    }
}

}  // namespace

std::uint32_t WindowsExceptionCode(int signal, int signalCode) {
    // Sent by a process (kill, raise), not raised by a faulting instruction:
    // there is no faulting access to describe.
    if (signalCode <= 0) {
        return kFatalAppExit;
    }
    switch (signal) {
        case SIGSEGV:
            return kAccessViolation;
        case SIGBUS:
            return kInPageError;
        case SIGILL:
            // ILL_PRVOPC and ILL_PRVREG become a privileged instruction; every other SIGILL code
            // becomes an illegal instruction.
            return signalCode == ILL_PRVOPC || signalCode == ILL_PRVREG ? kPrivilegedInstruction
                                                                        : kIllegalInstruction;
        case SIGFPE:
            switch (signalCode) {
                case FPE_INTDIV:
                    return kIntDivideByZero;
                case FPE_INTOVF:
                    return kIntOverflow;
                case FPE_FLTDIV:
                    return kFltDivideByZero;
                case FPE_FLTOVF:
                    return kFltOverflow;
                case FPE_FLTUND:
                    return kFltUnderflow;
                case FPE_FLTRES:
                    return kFltInexactResult;
                case FPE_FLTSUB:
                    // FPE_FLTSUB (subscript out of range) maps to array bounds exceeded, and any
                    // other SIGFPE code maps to invalid operation.
                    return kArrayBoundsExceeded;
                default:
                    return kFltInvalidOperation;
            }
        case SIGTRAP:
            // A TRAP_TRACE trap is a single step; every other SIGTRAP is a breakpoint.
            return signalCode == TRAP_TRACE ? kSingleStep : kBreakpoint;
        default:
            // SIGABRT with a positive si_code lands here too.
            return kFatalAppExit;
    }
}

std::array<std::uintptr_t, kStackSlots> WalkFrameChain(std::uintptr_t framePointer) {
    // Each walk opens a fresh pipe, which is closed when the walk returns.
    MemoryProbe memory;
    return WalkFrames(framePointer, [&memory](std::uintptr_t address, std::uintptr_t& value) {
        return memory.ReadWord(address, value);
    });
}

CrashReporter::CrashReporter(const CrashReportConfig& config) {
    auto state = std::make_unique<CrashReporterState>();
    CopyText(state->reportPath, config.reportPath);
    CopyText(state->header, config.header);
    CopyText(state->version, config.version);
    // A path that would not fit is dropped rather than cut. The report is then off, but the
    // handlers still end the process.
    if (config.reportPath.size() >= kTextMax) {
        state->reportPath[0] = '\0';
    }
    state->sizeCap = config.sizeCap;
    struct utsname names {};
    if (::uname(&names) == 0) {
        ParseRelease(names.release, state->osMajor, state->osMinor);
    }

    CrashReporterState* expected = nullptr;
    // If another reporter is active, state is freed on return and Installed answers false.
    if (!g_activeReporter.compare_exchange_strong(expected, state.get())) {
        return;  // one reporter per process
    }
    // The handler needs a stack of its own to report a stack overflow.
    const long minimum = ::sysconf(_SC_SIGSTKSZ);
    // At least 64 KiB, or more when the system's minimum signal stack is larger.
    const std::size_t size = std::max<std::size_t>(64 * 1024, minimum > 0 ? minimum : 0);
    state->altStack = new char[size];
    stack_t stack{};
    stack.ss_sp = state->altStack;
    stack.ss_size = size;
    if (::sigaltstack(&stack, &state->previousStack) != 0) {
        // The global is cleared before the stack is freed, and the unique_ptr frees the state on
        // return.
        g_activeReporter.store(nullptr);
        delete[] state->altStack;
        return;
    }
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK sends the handler to the alternate stack. The mask blocks all six fatal signals
    // while the handler runs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    // Each replaced action is saved at the same index as its signal, for the destructor.
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        ::sigaction(kFatalSignals[i], &action, &state->previous[i]);
    }
    // Ownership passes to m_state only after the stack and the handlers are in place.
    m_state = state.release();
    m_installed = true;
}

CrashReporter::~CrashReporter() {
    if (!m_installed) {
        return;
    }
    // The previous actions come back first, so no new signal enters OnFatalSignal once the state
    // is freed below.
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        ::sigaction(kFatalSignals[i], &m_state->previous[i], nullptr);
    }
    g_activeReporter.store(nullptr);
    ::sigaltstack(&m_state->previousStack, nullptr);
    delete[] m_state->altStack;
    delete m_state;
}

}  // namespace kaldra::platform
