#pragma once
// The debug trace (OutputDebugString): one line on stderr.

#include <string_view>

namespace kaldra::platform {

void DebugTrace(std::string_view text);

}  // namespace kaldra::platform
