#pragma once
// Writes a zip archive with the project's own zip writer.

#include <string>
#include <utility>
#include <vector>

namespace kaldra::publish {

// entries: (name inside the archive, GBK; source file path). False on any
// failure; a half-written archive is removed.
bool WriteZip(const std::string& zipPath,
              const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace kaldra::publish
