#pragma once
// What must hold before an update touches the game folder: the folder itself
// exists (a launcher path into nowhere must not make an "interface" folder
// wherever it points), and the settings files it reads and writes are
// usable.

#include <string>

#include "support/Result.h"

namespace kaldra {

// Whether an update may start; the error is the cause for the status line
// (UTF-8), naming the folder or file.
Status CheckUpdatePreconditions(const std::string& programFolder, const std::string& gameFolder);

}  // namespace kaldra
