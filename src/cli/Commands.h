#pragma once
// One entry per command group; each lives in its own file.

#include "cli/CliContext.h"

namespace kaldra::cli {

int RunIniCommand(CliContext& ctx, Args args);
int RunPlanCommand(CliContext& ctx, Args args);

}  // namespace kaldra::cli
