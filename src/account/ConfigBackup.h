#pragma once
// The configuration backup: the game's userdata folder travels as one zip
// archive, hex-encoded inside a form post to the account server, and comes
// back the same way. Window-free: the wait dialogs and the command line both
// drive these.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountPlace.h"
#include "config/AccountSession.h"
#include "frontend/Prompter.h"
#include "support/Result.h"

namespace kaldra {

// The configuration folder, in the game folder.
inline constexpr std::string_view kUserDataFolder = "userdata";
// The work archive, in the program folder.
inline constexpr std::string_view kBackupWorkFile = "userdata.zip";
// The configuration as it was before the last restore, beside the
// configuration folder: unpack it over userdata to undo that restore.
inline constexpr std::string_view kPreviousUserDataFile = "userdata.previous.zip";

// How long the wait dialog stays up after the exchange.
inline constexpr std::uint32_t kUploadPauseMs = 800;
inline constexpr std::uint32_t kDownloadPauseMs = 500;

// Appends the full path of every file below folder; subfolders whose names
// begin with "." are left out. Order: as the file system lists them.
void ListFilesRecursive(const std::string& folder, std::vector<std::string>& list);

// The upper-case hex text of a file's bytes (HexUpper); the file is deleted
// once read. "" when it cannot be read.
std::string HexEncodeFile(const std::string& path);

// Packs every file of userdataFolder (relative names, GBK) into archivePath.
// Fails, saying why, for a missing or empty folder or a failed addition; no
// partial archive is left behind then.
Status BuildBackupArchive(const std::string& userdataFolder, const std::string& archivePath);
// The same for the game folder's userdata into the program folder's work file.
Status BuildBackupArchive(const AccountPlace& place);

// The program and game folders held against an update while the restore
// writes them. The lock belongs to the update layer; the caller takes it.
struct FolderHold {
    std::shared_ptr<const void> lock;  // null: refused
    std::string refusal;               // shown when refused (UTF-8)
};
using FolderHolder =
    std::function<FolderHold(const std::string& programFolder, const std::string& gameFolder)>;

// What the wait dialog does around the exchange; the defaults sleep and do
// nothing. The restore needs holdFolders: without it nothing is written.
struct BackupDialogHooks {
    std::function<void(std::uint32_t ms)> pause;
    std::function<void()> hideDialog;
    FolderHolder holdFolders;
};

enum class BackupOutcome {
    Done,
    NotLoggedIn,      // no request; nothing shown
    Cancelled,        // the replace question was answered No
    NoConfiguration,  // nothing to upload / the server holds no usable backup
    NetworkFailure,   // failed post or a refusal: they look the same
    CannotWrite,      // the restore could not write here; userdata untouched or kept
    BadUserName,      // the name cannot travel raw in a form body; no request
    Busy,             // another update holds the game or program folder; nothing done
};

struct BackupResult {
    BackupOutcome outcome = BackupOutcome::NotLoggedIn;
    // Local reason for NoConfiguration and CannotWrite (paths, never account data).
    std::string detail;
    // Set when a restore kept the previous configuration.
    std::string previousState;
};

// The upload exchange with its messages (caption "上传配置"), for the
// session's account.
BackupResult UploadBackup(const AccountPlace& place, const AccountSession& session,
                          Prompter& prompter, const BackupDialogHooks& hooks = {});

// The replace question of the download; true for Yes.
bool ConfirmBackupRestore(Prompter& prompter);

// The download exchange after the question, with its messages (caption
// "下载配置"). userdata is touched only when the reply holds an archive that
// unpacks completely, and only after its previous content was kept in
// kPreviousUserDataFile beside it.
BackupResult DownloadBackup(const AccountPlace& place, const AccountSession& session,
                            Prompter& prompter, const BackupDialogHooks& hooks = {});

}  // namespace kaldra
