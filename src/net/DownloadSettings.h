#pragma once
// Engine settings that the installation settings file may change.

#include <cstdint>
#include <string>

namespace kaldra {

// The pause before each written body piece (install::kDownloadPieceDelay):
// the default when the key is missing or negative, 0 for none.
std::uint32_t DownloadPieceDelayMs(const std::string& programFolder);

}  // namespace kaldra
