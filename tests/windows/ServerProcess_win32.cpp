// The servers of the Windows test programs are the host's own Linux programs
// (nginx), which Wine starts like any other program. Wine hands back no
// process handle for them: the server's Unix pid comes from a pid file its
// starter writes, its life from /proc, and it is stopped with the host's
// kill. A server gets a session of its own, so its workers end with it. A
// test process that dies without its destructors leaves its server running:
// scripts/test-windows.sh ends what is left when the run is over.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/FileSystem.h"
#include "support/HostTools.h"
#include "support/ServerProcess.h"

namespace kaldra::test {
namespace {

void StartSockets() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    static_cast<void>(started);
}

int LoopbackSocket(std::uint16_t port, bool connectIt) {
    StartSockets();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = connectIt ? ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr)
                             : ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0) {
        ::closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

SOCKET S(int fd) {
    return static_cast<SOCKET>(fd);
}

// Wine's own exports for its path mapping; absent on Windows.
using UnixNameOf = char*(CDECL*)(LPCWSTR);
using DosNameOf = WCHAR*(CDECL*)(LPCSTR);

template <typename Function>
Function WineExport(const char* name) {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, name) : nullptr;
    // Through the generic function type, which any function pointer may take.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

std::wstring Wide(const std::string& text) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

// The Windows name of a host path ("/usr/sbin/nginx" -> "Z:/usr/sbin/nginx"),
// "" when Wine does not map it.
std::string DosPath(const std::string& unixPath) {
    const auto dosNameOf = WineExport<DosNameOf>("wine_get_dos_file_name");
    if (dosNameOf == nullptr) {
        return {};
    }
    WCHAR* name = dosNameOf(unixPath.c_str());
    if (name == nullptr) {
        return {};
    }
    std::string out = Narrow(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

// One argument as the Windows command line carries it; Wine splits it back
// the same way for the host program.
std::wstring Quoted(const std::string& argument) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (const wchar_t c : Wide(argument)) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out.push_back(c);
    }
    out.append(slashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

// Starts a host program and does not wait: Wine gives no handle for it.
bool StartHostProgram(const std::vector<std::string>& argv) {
    const std::string program = DosPath(argv.front());
    if (program.empty()) {
        return false;
    }
    std::wstring line;
    for (const auto& argument : argv) {
        line += (line.empty() ? L"" : L" ") + Quoted(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
        return false;
    }
    if (info.hProcess != nullptr) {
        ::CloseHandle(info.hProcess);
    }
    if (info.hThread != nullptr) {
        ::CloseHandle(info.hThread);
    }
    return true;
}

// Whether the host process lives (a zombie counts as ended).
bool HostProcessLives(pid_t pid) {
    const std::string stat = DosPath("/proc/" + std::to_string(pid) + "/stat");
    const auto text = stat.empty() ? std::nullopt : platform::ReadWholeFile(stat);
    if (!text) {
        return false;
    }
    const auto close = text->rfind(')');
    return close != std::string::npos && close + 2 < text->size() && (*text)[close + 2] != 'Z';
}

}  // namespace

int ListenOnLoopback(std::uint16_t& port) {
    const int fd = LoopbackSocket(0, false);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in addr{};
    int len = sizeof addr;
    if (::listen(S(fd), 16) != 0 ||
        ::getsockname(S(fd), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::closesocket(S(fd));
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

int ConnectLoopback(std::uint16_t port) {
    return LoopbackSocket(port, true);
}

std::string FindProgram(const std::string& name) {
    if (!UnderWine()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        const std::string dos = DosPath(name);
        return !dos.empty() && platform::FileExists(dos) ? name : std::string();
    }
    for (const char* dir :
         {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const std::string candidate = std::string(dir) + "/" + name;
        const std::string dos = DosPath(candidate);
        if (!dos.empty() && platform::FileExists(dos)) {
            return candidate;
        }
    }
    return {};
}

std::uint16_t FreeLoopbackPort() {
    const int fd = LoopbackSocket(0, false);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    int len = sizeof addr;
    ::getsockname(S(fd), reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(S(fd));
    return ntohs(addr.sin_port);
}

bool PortAccepts(std::uint16_t port) {
    const int fd = LoopbackSocket(port, true);
    if (fd < 0) {
        return false;
    }
    ::closesocket(S(fd));
    return true;
}

std::string HostPath(const std::string& path) {
    const auto unixNameOf = WineExport<UnixNameOf>("wine_get_unix_file_name");
    if (unixNameOf == nullptr) {
        return path;
    }
    std::wstring wide = Wide(path);
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    char* name = unixNameOf(wide.c_str());
    if (name == nullptr) {
        return path;
    }
    std::string out = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return out;
}

std::string RawHttpGet(std::uint16_t port, const std::string& path) {
    const int fd = LoopbackSocket(port, true);
    if (fd < 0) {
        return {};
    }
    DWORD timeoutMs = 10000;
    ::setsockopt(S(fd), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                 sizeof timeoutMs);
    const std::string request =
        "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (::send(S(fd), request.data(), static_cast<int>(request.size()), 0) ==
        static_cast<int>(request.size())) {
        char buffer[4096];
        int n = 0;
        while ((n = ::recv(S(fd), buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::closesocket(S(fd));
    return reply;
}

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string>& argv, const std::string& logPath) {
    Stop();
    if (argv.empty()) {
        return false;
    }
    const std::string program = FindProgram(argv[0]);
    const std::string setsid = FindProgram("setsid");
    const std::string shell = FindProgram("sh");
    if (program.empty() || setsid.empty() || shell.empty()) {
        return false;
    }
    const std::string pidFile = logPath + ".pid";
    platform::DeleteFileAt(pidFile);
    // A session of its own (setsid), its pid written before the shell turns
    // into the server; the arguments pass through "$@" untouched.
    std::vector<std::string> line = {setsid,
                                     shell,
                                     "-c",
                                     "echo $$ >\"$0.new\" && mv \"$0.new\" \"$0\"; log=$1; shift; "
                                     "exec \"$@\" </dev/null >>\"$log\" 2>&1",
                                     HostPath(pidFile),
                                     HostPath(logPath),
                                     program};
    line.insert(line.end(), argv.begin() + 1, argv.end());
    if (!StartHostProgram(line)) {
        return false;
    }
    // Not a timing assertion: the guard only keeps a broken start from
    // hanging the test run.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        const auto text = platform::ReadWholeFile(pidFile);
        if (text && !text->empty() && text->back() == '\n') {
            m_pid = static_cast<pid_t>(std::atoi(text->c_str()));
            return m_pid > 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ServerProcess::Reap(bool wait) {
    if (m_pid <= 0) {
        return;
    }
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (HostProcessLives(m_pid)) {
        if (!wait || std::chrono::steady_clock::now() > guard) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The session may still hold forked workers: end them too.
    StartHostProgram({"/bin/kill", "-KILL", "--", "-" + std::to_string(m_pid)});
    m_pid = -1;
}

bool ServerProcess::Alive() {
    Reap(false);
    return m_pid > 0;
}

bool ServerProcess::WaitUntilListening(std::uint16_t port) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < guard) {
        if (!Alive()) {
            return false;
        }
        if (PortAccepts(port)) {
            return Alive();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void ServerProcess::Kill() {
    if (m_pid > 0) {
        StartHostProgram({"/bin/kill", "-KILL", "--", "-" + std::to_string(m_pid)});
        Reap(true);
    }
}

void ServerProcess::Stop() {
    if (m_pid <= 0) {
        return;
    }
    StartHostProgram({"/bin/kill", "-TERM", "--", "-" + std::to_string(m_pid)});
    for (int i = 0; i < 500 && Alive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Kill();
}

}  // namespace kaldra::test
