#pragma once
// The count of scanner-command uses in ver.ini [MMCS] MMCS.

#include <string>

namespace kaldra {

// Reads the counter (missing or not a number counts as 0), adds one and
// writes it back; returns the new value.
int BumpScannerCount(const std::string& programFolder);

}  // namespace kaldra
