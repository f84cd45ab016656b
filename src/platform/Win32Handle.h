#pragma once
// The Windows build keeps the handles of files, sections and locks in the
// int the headers hold: files as C runtime descriptors over their handle,
// kernel handles as they are (64-bit Windows keeps their values in 32 bits
// so that 32-bit processes can share them). Used by the *_win32.cpp files.

#include <cstdint>

namespace kaldra::platform::win32 {

inline int IntFromHandle(void* handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

inline void* HandleFromInt(int value) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(value));
}

// The handle behind a descriptor of File or a lock; INVALID_HANDLE_VALUE
// when there is none.
void* OsHandleOf(int fd);
// A descriptor owning the handle (closed by _close); -1 when none was free
// (the handle is closed then).
int DescriptorFor(void* handle);

// The lock the advisory file locks take: one byte far beyond any real end of
// file, so that it shuts out other lockers and never readers or writers.
inline constexpr std::uint32_t kLockOffsetHigh = 0x7fffffffu;

}  // namespace kaldra::platform::win32
