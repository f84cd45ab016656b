/*
 * Starts programs on Windows with CreateProcessW, rejoining the argument vector into one command
 * line. The quoting lets the started program's C runtime split that line back into the same
 * arguments. A bare program name is first resolved through SearchPathW, since an explicit
 * application name is not searched for. The captured run gives the child an inheritable pipe as
 * stdout and drains it while polling for exit under a deadline. The detached start hands no
 * handles on and returns the pid with the creation time, the same pair IdentifyProcess builds for
 * a running pid.
 */
#include "platform/Process.h"

#include <windows.h>

#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// One argument as the C runtime of the started program splits it again:
// quotes around blanks, backslashes doubled before a quote.
std::wstring QuoteArgument(const std::wstring& arg) {
    // A non-empty argument without blanks or quotes goes through unquoted; an empty one becomes ""
    // so it still counts as an argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled and one more escapes the quote itself: say
            // "hi" becomes "say \"hi\"".
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// Each argument is converted with win32::Wide and quoted, and the results are joined by single
// spaces.
std::wstring CommandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& arg : argv) {
        if (!line.empty()) {
            line.push_back(L' ');
        }
        line += QuoteArgument(win32::Wide(arg));
    }
    return line;
}

// The program to start: a name without a folder is looked up in PATH.
std::optional<std::wstring> ProgramPath(const std::string& program) {
    if (program.find_first_of("/\\") != std::string::npos) {
        return win32::WidePath(program);
    }
    const auto found = FindInPath(program);
    if (!found) {
        return std::nullopt;
    }
    return win32::WidePath(*found);
}

// The creation time as one 64-bit FILETIME count; 0 when the times cannot be read.
std::uint64_t CreationTicks(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

ProcessOutput RunAndCapture(const std::vector<std::string>& argv, std::uint32_t timeoutMs,
                            bool mergeStderr) {
    ProcessOutput result;
    if (argv.empty()) {
        return result;
    }
    const auto program = ProgramPath(argv[0]);
    if (!program) {
        return result;
    }
    // Handles made with this are inheritable; the read end is cleared again below, so the child
    // holds only the write end and the NUL input.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return result;
    }
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    // Without merging, the child writes errors to this process's own error handle.
    startup.hStdError = mergeStderr ? writeEnd : ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    std::wstring line = CommandLine(argv);
    // Inheritance must be on for the standard handles to reach the child; CREATE_NO_WINDOW keeps a
    // console program from opening a window.
    const BOOL started = ::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    ::CloseHandle(writeEnd);
    // The write end is closed just before this, so once the child ends no handle of ours keeps the
    // pipe open.
    if (nul != INVALID_HANDLE_VALUE) {
        ::CloseHandle(nul);
    }
    if (!started) {
        ::CloseHandle(readEnd);
        return result;
    }
    result.started = true;
    // The pipe is drained while we wait, so a full pipe never stalls the
    // child; a grandchild that keeps its write end open cannot hold us past
    // the child's end, since only what is already there is read.
    const std::uint64_t deadline = ::GetTickCount64() + timeoutMs;
    char buffer[4096];
    // Reads only the bytes PeekNamedPipe reports as waiting, at most one buffer at a time, so
    // ReadFile never blocks on an empty pipe.
    const auto drain = [&] {
        DWORD available = 0;
        while (::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) &&
               available > 0) {
            DWORD got = 0;
            const DWORD want = available < sizeof buffer ? available : sizeof buffer;
            if (!::ReadFile(readEnd, buffer, want, &got, nullptr) || got == 0) {
                break;
            }
            result.output.append(buffer, got);
        }
    };
    for (;;) {
        drain();
        const std::uint64_t now = ::GetTickCount64();
        if (now >= deadline) {
            // The child is ended with exit code 1 and waited for; its exit code is not read
            // afterwards, since timedOut reports the outcome.
            result.timedOut = true;
            ::TerminateProcess(info.hProcess, 1);
            ::WaitForSingleObject(info.hProcess, INFINITE);
            break;
        }
        // Waits in slices of at most 20 ms so the pipe is drained between them; with 7 ms left,
        // the last wait is 7 ms.
        const std::uint64_t left = deadline - now;
        if (::WaitForSingleObject(info.hProcess, left < 20 ? static_cast<DWORD>(left) : 20) ==
            WAIT_OBJECT_0) {
            // One more drain picks up whatever the child wrote just before it ended.
            drain();
            break;
        }
    }
    DWORD code = 0;
    if (!result.timedOut && ::GetExitCodeProcess(info.hProcess, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    ::CloseHandle(readEnd);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return result;
}

bool StartDetached(const std::vector<std::string>& argv, const std::string& workingFolder) {
    return StartDetachedProcess(argv, workingFolder).has_value();
}

// Only a process that still reports STILL_ACTIVE counts; its identity pairs the pid with its
// creation time.
std::optional<ProcessIdentity> IdentifyProcess(int pid) {
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        return std::nullopt;
    }
    DWORD code = 0;
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    const std::uint64_t ticks = CreationTicks(process);
    ::CloseHandle(process);
    if (!running) {
        return std::nullopt;
    }
    return ProcessIdentity{pid, ticks};
}

std::optional<ProcessIdentity> StartDetachedProcess(const std::vector<std::string>& argv,
                                                    const std::string& workingFolder) {
    if (argv.empty()) {
        return std::nullopt;
    }
    const auto program = ProgramPath(argv[0]);
    if (!program) {
        return std::nullopt;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring line = CommandLine(argv);
    const std::wstring folder = win32::WidePath(workingFolder);
    // No handles are inherited and DETACHED_PROCESS gives the program no console of ours; an empty
    // folder keeps the current one.
    if (!::CreateProcessW(program->c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, nullptr,
                          workingFolder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return std::nullopt;
    }
    // The creation time is read while the process handle is still open.
    ProcessIdentity identity{static_cast<int>(info.dwProcessId), CreationTicks(info.hProcess)};
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return identity;
}

std::optional<std::string> FindInPath(const std::string& program) {
    // Names with a folder part give nullopt here; ProgramPath deals with those before calling
    // this.
    if (program.empty() || program.find_first_of("/\\") != std::string::npos) {
        return std::nullopt;
    }
    wchar_t found[MAX_PATH + 1] = {};
    const DWORD n =
        ::SearchPathW(nullptr, win32::Wide(program).c_str(), L".exe", MAX_PATH + 1, found, nullptr);
    // A return above MAX_PATH is the size the path would need, so such a path is refused rather
    // than cut; SearchPathW adds .exe only to a name without an extension.
    if (n == 0 || n > MAX_PATH) {
        return std::nullopt;
    }
    return win32::Utf8Path(found);
}

}  // namespace kaldra::platform
