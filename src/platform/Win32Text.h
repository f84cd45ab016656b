#pragma once
// The edge between our UTF-8 strings and the wide-character (UTF-16) calls
// of the Windows build. Used by the *_win32.cpp files only.

#include <cstdint>
#include <string>
#include <string_view>

namespace kaldra::platform::win32 {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring Wide(std::string_view utf8);
// A path for the wide file calls: '/' becomes '\'.
std::wstring WidePath(std::string_view utf8Path);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::wstring_view wide);
// The system's ANSI code page (GBK, 936, on the players' Windows) and
// UTF-16, as the A forms of the system's calls convert; no check.
std::wstring WideFromAnsi(std::string_view bytes);
std::string AnsiFromWide(std::wstring_view wide);
// A path from the wide calls with '/' separators, as the rest of the client
// writes them.
std::string Utf8Path(std::wstring_view widePath);

// "C:\..." (either separator) or "\\server\share\...": a path that means the
// same whatever the current drive and folder.
bool IsAbsoluteWindowsPath(std::string_view path);

// FILETIME ticks (100 ns since 1601) and Unix seconds.
std::int64_t UnixFromFileTime(std::uint64_t ticks);
std::uint64_t FileTimeFromUnix(std::int64_t seconds);

}  // namespace kaldra::platform::win32
