/*
 * Maps between C runtime descriptors and the Windows handles beneath them; a handle that cannot
 * get a descriptor is closed, so it never stays unowned.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/Win32Handle.h"

namespace kaldra::platform::win32 {

void* OsHandleOf(int fd) {
    if (fd < 0) {
        return INVALID_HANDLE_VALUE;
    }
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int DescriptorFor(void* handle) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
    }
    return fd;
}

}  // namespace kaldra::platform::win32
