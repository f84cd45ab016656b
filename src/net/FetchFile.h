#pragma once
// One download with a fresh engine and no progress messages, paced by the
// installation's piece pause: how the settings and list files are fetched.

#include <string>

namespace kaldra {

// The download result code (0 downloaded, 1 already current, ...).
int FetchFile(const std::string& programFolder, const std::string& url,
              const std::string& localPath, bool force);

}  // namespace kaldra
