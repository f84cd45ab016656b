/*
 * Looks for a process running the game on Windows by reading one snapshot of the process list into
 * a vector. It walks parent ids from the current process to collect itself and its ancestors, and
 * skips those. It then compares each other process's image path against the game folder after
 * folding case and separators. The launcher is checked only after no image path matched, and
 * processTable is ignored.
 */
#include "platform/GameProcesses.h"

#include <windows.h>

#include <tlhelp32.h>

#include <set>

#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// Lower-case ASCII and '\' separators, so paths compare as Windows does.
std::string Folded(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return path;
}

bool IsInside(const std::string& path, const std::string& folder) {
    std::string root = Folded(folder);
    // Trailing separators are stripped so "C:\Game\" and "C:\Game" compare alike. The folder
    // itself never matches, since a path must be longer than root plus one. "c:\gamedata\x" fails
    // against "c:\game" because the character after root is 'd', not '\'.
    while (!root.empty() && root.back() == '\\') {
        root.pop_back();
    }
    const std::string candidate = Folded(path);
    return !root.empty() && candidate.size() > root.size() + 1 &&
           candidate.compare(0, root.size(), root) == 0 && candidate[root.size()] == '\\';
}

std::optional<std::string> ImagePath(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return std::nullopt;
    }
    // The size is passed in characters and comes back as the count written. Processes that cannot
    // be opened are passed over.
    wchar_t buffer[32768];
    DWORD size = sizeof buffer / sizeof buffer[0];
    const bool ok = ::QueryFullProcessImageNameW(process, 0, buffer, &size) != 0;
    ::CloseHandle(process);
    if (!ok) {
        return std::nullopt;
    }
    return win32::Utf8(std::wstring_view(buffer, size));
}

}  // namespace

std::optional<GameProcess> FindGameProcess(const std::string& gameFolder,
                                           const std::optional<ProcessIdentity>& launcher,
                                           const std::string& /*processTable*/) {
    // Windows has no process table folder: the system's snapshot is read.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        entries.push_back(entry);
    }
    ::CloseHandle(snapshot);
    // We and the processes we descend from never count.
    std::set<DWORD> ours;
    // The walk ends at pid 0, or when a pid is not in the snapshot (parent stays 0), or when
    // insert finds a pid seen before, which breaks any cycle among parent ids.
    for (DWORD pid = ::GetCurrentProcessId(); pid != 0 && ours.insert(pid).second;) {
        DWORD parent = 0;
        for (const auto& e : entries) {
            if (e.th32ProcessID == pid) {
                parent = e.th32ParentProcessID;
                break;
            }
        }
        pid = parent;
    }
    for (const auto& e : entries) {
        // Pid 0 is never examined.
        if (ours.count(e.th32ProcessID) != 0 || e.th32ProcessID == 0) {
            continue;
        }
        const auto image = ImagePath(e.th32ProcessID);
        if (image && IsInside(*image, gameFolder)) {
            return GameProcess{static_cast<int>(e.th32ProcessID), GameProcessSign::Executable,
                               win32::Utf8Path(win32::Wide(*image))};
        }
    }
    if (launcher && launcher->pid != 0) {
        const auto now = IdentifyProcess(launcher->pid);
        // A recorded startTicks of 0 accepts any live process with that pid.
        if (now && (launcher->startTicks == 0 || now->startTicks == launcher->startTicks)) {
            return GameProcess{launcher->pid, GameProcessSign::FollowedLauncher, {}};
        }
    }
    return std::nullopt;
}

}  // namespace kaldra::platform
