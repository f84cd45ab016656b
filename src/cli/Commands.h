/*
 * Declares each command's handler, the exit statuses the commands share and the usage texts that
 * CliMain's table and the handlers both print. Each handler takes the CliContext and the arguments
 * after the command name, and returns the process exit status.
 */
#pragma once
// One entry per command group; each lives in its own file.

#include "cli/CliContext.h"

namespace kaldra::cli {

// Exit statuses every command shares: 0 done, 1 failed, 2 wrong usage; 3 when
// another update holds the program or game folder (update, backup download).
inline constexpr int kExitUsage = 2;
// In the commands shown, update, plan, rollback and restore return this when the update lock or
// the start-up fetch reports another run on the folders.
inline constexpr int kExitBusy = 3;
// update: the game runs, and neither --wait nor --now was given.
inline constexpr int kExitGameRunning = 4;

// Spans several lines. Handlers print it after "usage: morvikcj ", so only the first line carries
// the command name and the option lines follow indented beneath it.
inline constexpr const char* kUpdateUsage =
    "update [--game-folder DIR] [--isolate | --keep] [--yes] [--wait | --now] [--max-rate KIB]\n"
    "  --wait          while the game runs, wait until it has ended, then update\n"
    "  --now           update even while the game runs (at PlayingRateKiB)\n"
    "  --max-rate KIB  hold the downloads to KIB KiB/s in all (0: no cap)\n"
    "  (exit 0 updated or nothing to update, 1 failed, 3 another update is running,\n"
    "  4 the game is running: nothing was changed)";

inline constexpr const char* kVerifyUsage =
    "verify [--game-folder DIR] [--repair]  "
    "(exit 0 every file as published, 1 differences or failed, 3 another update is running)";

int RunVerifyCommand(CliContext& ctx, Args args);
inline constexpr const char* kRollbackUsage =
    "rollback [--game-folder DIR] [--dry-run]  (exit 0 undone, 1 nothing to undo or some files "
    "could not be put back, 3 an update is running)";
inline constexpr const char* kSessionsUsage = "sessions [--game-folder DIR]";
inline constexpr const char* kHoldUsage = "hold [PLUGIN]";
inline constexpr const char* kUnholdUsage = "unhold PLUGIN";
inline constexpr const char* kRestoreUsage =
    "restore [--game-folder DIR] [FOLDER...] | restore --list | restore --forget FOLDER  "
    "(exit 3 an update is running)";

// Each handler below gets args without the command name and without --program-folder. A request
// for --help, or -h in first place, is answered by CliMain and never reaches them.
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
int RunUpdateCommand(CliContext& ctx, Args args);
int RunProbeCommand(CliContext& ctx, Args args);
int RunScannerCommand(CliContext& ctx, Args args);
int RunRollbackCommand(CliContext& ctx, Args args);
int RunSessionsCommand(CliContext& ctx, Args args);
int RunHoldCommand(CliContext& ctx, Args args);
int RunUnholdCommand(CliContext& ctx, Args args);
int RunRestoreCommand(CliContext& ctx, Args args);

}  // namespace kaldra::cli
