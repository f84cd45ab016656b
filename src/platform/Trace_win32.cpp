#include "platform/Trace.h"

#include <io.h>
#include <windows.h>

#include <string>

#include "platform/Win32Text.h"

namespace kaldra::platform {

void DebugTrace(std::string_view text) {
    ::OutputDebugStringW(win32::Wide(text).c_str());
    std::string line(text);
    line.push_back('\n');
    // One write so lines from several threads do not interleave.
    [[maybe_unused]] const auto n = ::_write(2, line.data(), static_cast<unsigned>(line.size()));
}

}  // namespace kaldra::platform
