#include "platform/Trace.h"

#include <unistd.h>

#include <string>

namespace kaldra::platform {

void DebugTrace(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    // One write so lines from several threads do not interleave.
    [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace kaldra::platform
