#pragma once
// The system's side of the path and temporary-name rules of FileSystem.h,
// and the temporary names the platform's own writers use.

#include <string>
#include <string_view>

namespace kaldra::platform {

// Every character that separates folders in a path: "/" on Linux; "/" and
// "\" on Windows.
std::string_view PathSeparators();

// The running process's id, which makes a temporary name ours.
unsigned long CurrentProcessNumber();

// A fresh name beside path for write-then-rename: kTempFilePrefix, the
// process id, "_", a counter (IsTemporaryFileName knows it). Short on its
// own, so a target whose name is near the length limit still gets one.
std::string TempNameBeside(const std::string& path);

}  // namespace kaldra::platform
