#pragma once
// What must hold before an update touches the game folder: the folder itself
// exists (a launcher path into nowhere must not make an "interface" folder
// wherever it points), and the settings files it reads and writes are
// usable.

#include <string>

namespace kaldra {

// "" when an update may start; else the cause for the status line (UTF-8),
// naming the folder or file.
std::string UpdatePreconditionProblem(const std::string& programFolder,
                                      const std::string& gameFolder);

}  // namespace kaldra
