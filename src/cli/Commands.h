#pragma once
// One entry per command group; each lives in its own file.

#include "cli/CliContext.h"

namespace kaldra::cli {

int RunIniCommand(CliContext& ctx, Args args);
int RunMd5Command(CliContext& ctx, Args args);
int RunBase64Command(CliContext& ctx, Args args);
int RunEncryptCommand(CliContext& ctx, Args args);
int RunDecryptCommand(CliContext& ctx, Args args);
int RunDownloadCommand(CliContext& ctx, Args args);
int RunUnzipCommand(CliContext& ctx, Args args);
int RunZipCommand(CliContext& ctx, Args args);
int RunPlanCommand(CliContext& ctx, Args args);
int RunLoginCommand(CliContext& ctx, Args args);
int RunLogoutCommand(CliContext& ctx, Args args);
int RunBackupCommand(CliContext& ctx, Args args);
int RunProbeCommand(CliContext& ctx, Args args);
int RunScannerCommand(CliContext& ctx, Args args);

}  // namespace kaldra::cli
