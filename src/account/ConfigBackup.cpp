#include "account/ConfigBackup.h"

#include "support/Hex.h"

#include "account/AccountTexts.h"
#include "account/Login.h"
#include "account/PostForm.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "support/ZipArchive.h"

namespace kaldra {
namespace {

using platform::JoinPath;

void Pause(const BackupDialogHooks& hooks, std::uint32_t ms) {
    if (hooks.pause) {
        hooks.pause(ms);
    } else {
        platform::SleepMilliseconds(ms);
    }
}

void Hide(const BackupDialogHooks& hooks) {
    if (hooks.hideDialog) {
        hooks.hideDialog();
    }
}

void Show(Prompter& prompter, const char* caption, const char* text, PromptIcon icon) {
    prompter.Ask(caption, text, PromptButtons::Ok, icon);
}

std::string UserDataPath(const AccountPlace& place) {
    return JoinPath(place.gameFolder, kUserDataFolder);
}

std::string WorkFilePath(const AccountPlace& place) {
    return JoinPath(place.programFolder, kBackupWorkFile);
}

// Every file below folder, dot folders included: the copy kept before a
// restore must hold everything the restore could overwrite. A link out of
// userdata or back into it is not ours to walk.
void ListAllFiles(const std::string& folder, std::vector<std::string>& list) {
    WalkRules rules;
    rules.sorted = false;
    rules.dotFolders = true;
    rules.folderLinks = false;
    WalkFiles(folder, rules,
              [&](const std::string& path, const platform::DirEntry&) { list.push_back(path); });
}

// Packs the listed files (all below root) under their names relative to
// root, converted to GBK as zip entry names are.
Status PackFiles(const std::string& root, const std::vector<std::string>& files,
                 const std::string& archivePath) {
    ZipHandle zip = CreateArchive(archivePath);
    if (zip.IsEmpty()) {
        return Fail("cannot create " + archivePath + ": " +
                    DescribeZipStatus(zip.lastWriterResult));
    }
    // Names below root start after root and its one separator.
    const std::size_t prefix =
        root.size() + (!root.empty() && root.back() == platform::kPathSeparator ? 0 : 1);
    for (const auto& file : files) {
        const std::string relative = file.substr(prefix);
        const auto name = platform::TryUtf8ToGbk(relative);
        if (!name) {
            // Dropping the unclosed writer discards its temp file and leaves
            // whatever archive was there untouched.
            return Fail("file name cannot be stored in the archive: " + relative);
        }
        const ZipStatus status = AddFile(zip, *name, file);
        if (status != ZipStatus::Ok) {
            // Dropping the unclosed writer discards its temp file and leaves
            // whatever archive was there untouched.
            return Fail("cannot add " + relative + ": " + DescribeZipStatus(status));
        }
    }
    if (CloseWriter(zip) != ZipStatus::Ok) {
        platform::DeleteFileAt(archivePath);
        return Fail("cannot finish " + archivePath);
    }
    return {};
}

// The archive opens, holds something and every entry unpacks: tried in a
// scratch folder so a bad reply never reaches userdata.
Status UnpacksCompletely(const std::string& archive) {
    const auto scratch = platform::MakeTempFolder("kaldra-restore-");
    if (!scratch) {
        return Fail("cannot create a scratch folder to check the archive");
    }
    const UnpackResult result = UnpackArchiveInto(archive, *scratch);
    DeleteTree(*scratch);
    if (!result.opened) {
        return Fail("the reply holds no archive");
    }
    if (result.entries == 0) {
        return Fail("the archive is empty");
    }
    if (!result.Complete()) {
        return Fail("the archive does not unpack: " + DescribeZipStatus(result.firstFailure));
    }
    return {};
}

// Keeps the current configuration in one archive beside it, replacing the one
// of an earlier restore only once the new one is complete. True when a copy
// was kept, false when userdata held nothing a restore could overwrite.
Result<bool> KeepPreviousState(const std::string& userdata, const std::string& target) {
    std::vector<std::string> files;
    ListAllFiles(userdata, files);
    if (files.empty()) {
        return false;
    }
    const std::string part = target + ".part";
    if (Status packed = PackFiles(userdata, files, part); !packed) {
        return Fail(packed.error());
    }
    if (!platform::RenameOver(part, target)) {
        platform::DeleteFileAt(part);
        return Fail("cannot write " + target);
    }
    return true;
}

}  // namespace

void ListFilesRecursive(const std::string& folder, std::vector<std::string>& list) {
    WalkRules rules;
    rules.sorted = false;
    rules.folderLinks = false;
    WalkFiles(folder, rules,
              [&](const std::string& path, const platform::DirEntry&) { list.push_back(path); });
}

std::string HexEncodeFile(const std::string& path) {
    const auto bytes = platform::ReadWholeFile(path);
    if (!bytes) {
        return {};
    }
    platform::DeleteFileAt(path);
    return HexUpper(*bytes);
}

Status BuildBackupArchive(const std::string& userdataFolder, const std::string& archivePath) {
    std::vector<std::string> files;
    ListFilesRecursive(userdataFolder, files);
    if (files.empty()) {
        return Fail(userdataFolder + " is missing or holds no files");
    }
    return PackFiles(userdataFolder, files, archivePath);
}

Status BuildBackupArchive(const AccountPlace& place) {
    if (place.gameFolder.empty()) {
        return Fail("no game folder");
    }
    return BuildBackupArchive(UserDataPath(place), WorkFilePath(place));
}

BackupResult UploadBackup(const AccountPlace& place, const AccountSession& account,
                          Prompter& prompter, const BackupDialogHooks& hooks) {
    BackupResult result;
    const SessionCredentials session = account.Read();
    if (!session.loggedIn) {
        return result;
    }
    if (!IsSendableUserName(session.user)) {
        Show(prompter, kUploadCaption, kUserNameNotSendableText, PromptIcon::Error);
        result.outcome = BackupOutcome::BadUserName;
        return result;
    }
    std::string hex;
    if (const Status built = BuildBackupArchive(place); !built) {
        result.detail = built.error();
    } else {
        hex = HexEncodeFile(WorkFilePath(place));
        if (hex.empty()) {
            result.detail = "cannot read " + WorkFilePath(place);
        }
    }
    if (hex.empty()) {
        Show(prompter, kUploadCaption, kUploadNoConfigText, PromptIcon::Warning);
        result.outcome = BackupOutcome::NoConfiguration;
        return result;
    }
    const std::string digest = PasswordDigest(session.password);
    const std::string signature = AccountSignature(session.user, digest, "0", hex);
    std::string body;
    body.reserve(hex.size() + session.user.size() * 3 + 128);
    body += "u=";
    body += session.user;
    body += "&p=";
    body += digest;
    body += "&a=0&d=";
    body += hex;
    body += "&s=";
    body += signature;
    hex.clear();
    hex.shrink_to_fit();

    // A failed post reads as an empty reply: a refusal.
    const std::string reply = PostForm(place.remote, body, place.remote.Get(remote::kDataPostPath),
                                       kAccountPostTimeoutMs, &account.Closing())
                                  .value_or(std::string());
    Pause(hooks, kUploadPauseMs);
    Hide(hooks);
    // Exactly "101": a line with anything after it is a refusal.
    if (reply == "101") {
        Show(prompter, kUploadCaption, kUploadDoneText, PromptIcon::Warning);
        result.outcome = BackupOutcome::Done;
    } else {
        Show(prompter, kUploadCaption, kUploadNetworkText, PromptIcon::Error);
        result.outcome = BackupOutcome::NetworkFailure;
    }
    return result;
}

bool ConfirmBackupRestore(Prompter& prompter) {
    return prompter.Ask(kDownloadCaption, kReplaceQuestion, PromptButtons::YesNo,
                        PromptIcon::Warning) == PromptAnswer::Yes;
}

BackupResult DownloadBackup(const AccountPlace& place, const AccountSession& account,
                            Prompter& prompter, const BackupDialogHooks& hooks) {
    BackupResult result;
    const SessionCredentials session = account.Read();
    if (!session.loggedIn) {
        return result;
    }
    auto fail = [&](BackupOutcome outcome, const char* text, std::string detail) {
        Show(prompter, kDownloadCaption, text, PromptIcon::Error);
        result.outcome = outcome;
        result.detail = std::move(detail);
        return result;
    };

    if (!IsSendableUserName(session.user)) {
        return fail(BackupOutcome::BadUserName, kUserNameNotSendableText, {});
    }
    // The restore writes the program folder's work file and the game's
    // userdata: not while an update works on either.
    if (!hooks.holdFolders) {
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText,
                    "no way to hold the folders against an update");
    }
    const FolderHold folderLock = hooks.holdFolders(place.programFolder, place.gameFolder);
    if (!folderLock.lock) {
        return fail(BackupOutcome::Busy, folderLock.refusal.c_str(), {});
    }
    const std::string digest = PasswordDigest(session.password);
    const std::string body = "u=" + session.user + "&p=" + digest +
                             "&a=1&s=" + AccountSignature(session.user, digest, "1");
    // A failed post reads as an empty reply: a refusal.
    std::string reply = PostForm(place.remote, body, place.remote.Get(remote::kDataPostPath),
                                 kAccountPostTimeoutMs, &account.Closing())
                            .value_or(std::string());
    if (reply.rfind("101", 0) != 0) {
        return fail(BackupOutcome::NetworkFailure, kDownloadNetworkText, {});
    }
    const auto bar = reply.find('|');
    std::string_view data(reply);
    if (bar != std::string::npos) {
        data.remove_prefix(bar + 1);
    }
    if (data.empty()) {
        return fail(BackupOutcome::NoConfiguration, kDownloadNoConfigText,
                    "the server holds no backup");
    }
    // An odd last digit has always been read as a high nibble here.
    auto bytes = HexToBytes(data, OddHexDigit::HighNibbleOnly);
    reply.clear();
    reply.shrink_to_fit();
    if (!bytes) {
        return fail(BackupOutcome::NoConfiguration, kDownloadNoConfigText,
                    "the reply is not hexadecimal");
    }
    if (place.gameFolder.empty()) {
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, "no game folder");
    }
    const std::string work = WorkFilePath(place);
    if (!platform::WriteFileAtomically(work, *bytes)) {
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, "cannot write " + work);
    }
    bytes.reset();
    if (const Status checked = UnpacksCompletely(work); !checked) {
        return fail(BackupOutcome::NoConfiguration, kDownloadNoConfigText, checked.error());
    }

    const std::string userdata = UserDataPath(place);
    if (platform::IsFolder(userdata)) {
        const std::string previous = JoinPath(place.gameFolder, kPreviousUserDataFile);
        const Result<bool> kept = KeepPreviousState(userdata, previous);
        if (!kept) {
            return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, kept.error());
        }
        if (*kept) {
            result.previousState = previous;
        }
    } else if (!platform::CreateFolder(userdata)) {
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText,
                    "cannot create " + userdata);
    }
    const UnpackResult unpacked = UnpackArchiveInto(work, userdata);
    if (!unpacked.Complete()) {
        std::string detail =
            "unpacking into " + userdata + " failed: " + DescribeZipStatus(unpacked.firstFailure);
        if (!result.previousState.empty()) {
            detail += "; the previous configuration is kept in " + result.previousState;
        }
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, detail);
    }
    Pause(hooks, kDownloadPauseMs);
    Hide(hooks);
    Show(prompter, kDownloadCaption, kDownloadDoneText, PromptIcon::Warning);
    result.outcome = BackupOutcome::Done;
    return result;
}

}  // namespace kaldra
