/*
 * Converts between UTF-8, the ANSI code page and UTF-16 with the system's conversion calls, and
 * swaps path separators in each direction. It also tests for absolute Windows paths and turns
 * FILETIME ticks into Unix seconds and back. Two helpers do every text conversion: each first asks
 * for the needed length, then converts into a string of exactly that size.
 */
#include <windows.h>

#include "platform/Win32Text.h"

namespace kaldra::platform::win32 {

namespace {

std::wstring ToWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        nullptr, 0);
    // With flags 0, bad input is replaced rather than refused; a length of zero or less from a
    // failed call gives an empty string.
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                              n);
    }
    return out;
}

std::string FromWide(UINT codePage, std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int n = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(),
                              n, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
    return ToWide(CP_UTF8, utf8);
}

std::wstring WideFromAnsi(std::string_view bytes) {
    return ToWide(CP_ACP, bytes);
}

std::wstring WidePath(std::string_view utf8Path) {
    std::wstring out = Wide(utf8Path);
    for (wchar_t& c : out) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return out;
}

std::string Utf8(std::wstring_view wide) {
    return FromWide(CP_UTF8, wide);
}

std::string AnsiFromWide(std::wstring_view wide) {
    return FromWide(CP_ACP, wide);
}

std::string Utf8Path(std::wstring_view widePath) {
    std::string out = Utf8(widePath);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

bool IsAbsoluteWindowsPath(std::string_view path) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // C:\x, c:/x and \\server\share count as absolute; C:x, \x and \\\x do not.
    if (path.size() >= 3 && path[1] == ':' && separator(path[2])) {
        const char drive = path[0];
        return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    }
    return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

namespace {
constexpr std::int64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600;
}  // namespace

// Division drops the sub-second part: 116444736000000000 ticks give 0, the Unix epoch.
std::int64_t UnixFromFileTime(std::uint64_t ticks) {
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifference;
}

// The inverse at whole seconds: 0 gives 116444736000000000.
std::uint64_t FileTimeFromUnix(std::int64_t seconds) {
    return static_cast<std::uint64_t>(seconds + kEpochDifference) *
           static_cast<std::uint64_t>(kTicksPerSecond);
}

}  // namespace kaldra::platform::win32
