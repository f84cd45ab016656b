/*
 * Starts programs on Windows through the shell and reports how the start went, with the new
 * process's identity when the shell hands back a process handle. The arguments are first joined
 * into one wide parameter string by the local quoting helper, and then passed to the shell call.
 * StartProgramFile keeps only the result. IsWindowsProgram tests a file's first two bytes, and
 * MarkExecutable only checks that the file exists.
 */
#include "platform/ProgramStart.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {
namespace {

// The arguments as one parameter string, each quoted where it needs it.
std::wstring Parameters(const std::vector<std::string>& args) {
    // Example: the arguments a b and c give "a b" c, and an empty argument gives "" so it still
    // counts as one argument.
    std::wstring out;
    for (const auto& arg : args) {
        if (!out.empty()) {
            out.push_back(L' ');
        }
        const std::wstring wide = win32::Wide(arg);
        if (!wide.empty() && wide.find_first_of(L" \t\"") == std::wstring::npos) {
            out += wide;
            continue;
        }
        out.push_back(L'"');
        for (wchar_t c : wide) {
            // An embedded quote gets a backslash before it so it stays inside the argument instead
            // of ending it.
            if (c == L'"') {
                out.push_back(L'\\');
            }
            out.push_back(c);
        }
        out.push_back(L'"');
    }
    return out;
}

}  // namespace

bool IsWindowsProgram(const std::string& path) {
    auto file = File::Open(path, File::Mode::Read);
    if (!file) {
        return false;
    }
    char magic[2] = {};
    // A file shorter than two bytes reads fewer and counts as not a program.
    return file->Read(magic, sizeof magic) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

ProgramStartReport StartProgram(const std::string& path, const std::vector<std::string>& args,
                                const std::string& workingFolder) {
    // NotFound is checked before the path form, so a missing file is told apart from other
    // failures.
    if (!FileExists(path)) {
        return {ProgramStartResult::NotFound, std::nullopt};
    }
    // Only a full path: the shell would look a bare name up elsewhere.
    if (!win32::IsAbsoluteWindowsPath(path)) {
        return {ProgramStartResult::Failed, std::nullopt};
    }
    const std::wstring file = win32::WidePath(path);
    const std::wstring parameters = Parameters(args);
    const std::wstring folder = win32::WidePath(workingFolder);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS asks for a process handle, NO_UI keeps error dialogs from showing, and
    // NOASYNC makes the call finish its work before returning.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = workingFolder.empty() ? nullptr : folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
        return {ProgramStartResult::Failed, std::nullopt};
    }
    std::optional<ProcessIdentity> process;
    // The handle can be null when the shell starts no new process; the report then says Started
    // with no identity.
    if (info.hProcess != nullptr) {
        const int pid = static_cast<int>(::GetProcessId(info.hProcess));
        // If the process can't be identified further, the bare pid with a zero second field is
        // kept.
        process = IdentifyProcess(pid).value_or(ProcessIdentity{pid, 0});
        ::CloseHandle(info.hProcess);
    }
    return {ProgramStartResult::Started, process};
}

ProgramStartResult StartProgramFile(const std::string& path, const std::vector<std::string>& args,
                                    const std::string& workingFolder) {
    return StartProgram(path, args, workingFolder).result;
}

bool MarkExecutable(const std::string& path) {
    // Windows runs a program by its name, not by a mode bit.
    return FileExists(path);
}

}  // namespace kaldra::platform
