/*
 * Answers the same process facts through Win32 calls and returns every text as UTF-8. The
 * executable path comes from a buffer that doubles until the full name fits. An environment value
 * is read by first asking its length. "Superuser" here means an elevated token.
 */
#include "platform/ProcessInfo.h"

#include <windows.h>

#include <string>

#include "platform/FileSystem.h"
#include "platform/Win32Text.h"

namespace kaldra::platform {

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        // A name that fills the buffer may have been cut, so only n below the size is taken as
        // whole. Otherwise the size doubles: 260, 520, 1040.
        if (n < buffer.size()) {
            buffer.resize(n);
            return win32::Utf8Path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableFolder() {
    return ParentFolderOf(ExecutablePath());
}

std::string EnvironmentValue(const char* name) {
    const std::wstring wide = win32::Wide(name);
    // With no buffer the call gives the size needed including the terminator; 0 means unset or
    // failed.
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) {
        return {};
    }
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    // The second call counts no terminator, so the resize drops the trailing NUL.
    value.resize(got);
    return win32::Utf8(value);
}

bool RunningAsSuperuser() {
    HANDLE token = nullptr;
    // If the token cannot be opened or queried, the answer is false.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = sizeof elevation;
    const bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, size, &size) &&
                          elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

std::string OwnProgramFileName() {
    return "MorvikCj.exe";
}

// An existing folder always answers true and a missing one false.
bool FolderIgnoresCase(const std::string& folder) {
    // Windows' own file systems fold case unless a folder was set otherwise.
    return IsFolder(folder);
}

}  // namespace kaldra::platform
