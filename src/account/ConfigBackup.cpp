#include "account/ConfigBackup.h"

#include "support/Hex.h"

#include "account/AccountTexts.h"
#include "account/Login.h"
#include "account/PostForm.h"
#include "config/UpdateLock.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "support/DirectoryUtils.h"
#include "support/ZipArchive.h"

namespace kaldra::account {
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

std::string UserDataPath(const ClientState& state) {
    return JoinPath(state.gameFolder, kUserDataFolder);
}

std::string WorkFilePath(const ClientState& state) {
    return JoinPath(state.programFolder, kBackupWorkFile);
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
bool PackFiles(const std::string& root, const std::vector<std::string>& files,
               const std::string& archivePath, std::string* error) {
    auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    ZipHandle zip = CreateArchive(archivePath);
    if (zip.IsEmpty()) {
        return fail("cannot create " + archivePath + ": " +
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
            return fail("file name cannot be stored in the archive: " + relative);
        }
        const ZipStatus status = AddFile(zip, *name, file);
        if (status != ZipStatus::Ok) {
            // Dropping the unclosed writer discards its temp file and leaves
            // whatever archive was there untouched.
            return fail("cannot add " + relative + ": " + DescribeZipStatus(status));
        }
    }
    if (CloseWriter(zip) != ZipStatus::Ok) {
        platform::DeleteFileAt(archivePath);
        return fail("cannot finish " + archivePath);
    }
    return true;
}

// True when the archive opens, holds something and every entry unpacks:
// tried in a scratch folder so a bad reply never reaches userdata.
bool UnpacksCompletely(const std::string& archive, std::string* error) {
    const auto scratch = platform::MakeTempFolder("kaldra-restore-");
    if (!scratch) {
        *error = "cannot create a scratch folder to check the archive";
        return false;
    }
    const UnpackResult result = UnpackArchiveInto(archive, *scratch);
    DeleteTree(*scratch);
    if (!result.opened) {
        *error = "the reply holds no archive";
        return false;
    }
    if (result.entries == 0) {
        *error = "the archive is empty";
        return false;
    }
    if (!result.Complete()) {
        *error = "the archive does not unpack: " + DescribeZipStatus(result.firstFailure);
        return false;
    }
    return true;
}

// Keeps the current configuration in one archive beside it, replacing the one
// of an earlier restore only once the new one is complete.
bool KeepPreviousState(const std::string& userdata, const std::string& target, bool& kept,
                       std::string* error) {
    kept = false;
    std::vector<std::string> files;
    ListAllFiles(userdata, files);
    if (files.empty()) {
        return true;  // nothing that a restore could overwrite
    }
    const std::string part = target + ".part";
    if (!PackFiles(userdata, files, part, error)) {
        return false;
    }
    if (!platform::RenameOver(part, target)) {
        platform::DeleteFileAt(part);
        *error = "cannot write " + target;
        return false;
    }
    kept = true;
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

bool BuildBackupArchive(const std::string& userdataFolder, const std::string& archivePath,
                        std::string* error) {
    std::vector<std::string> files;
    ListFilesRecursive(userdataFolder, files);
    if (files.empty()) {
        if (error != nullptr) {
            *error = userdataFolder + " is missing or holds no files";
        }
        return false;
    }
    return PackFiles(userdataFolder, files, archivePath, error);
}

bool BuildBackupArchive(const ClientState& state, std::string* error) {
    if (state.gameFolder.empty()) {
        if (error != nullptr) {
            *error = "no game folder";
        }
        return false;
    }
    return BuildBackupArchive(UserDataPath(state), WorkFilePath(state), error);
}

BackupResult UploadBackup(ClientState& state, Prompter& prompter, const BackupDialogHooks& hooks) {
    BackupResult result;
    const SessionCredentials session = state.account.Read();
    if (!session.loggedIn) {
        return result;
    }
    if (!IsSendableUserName(session.user)) {
        Show(prompter, kUploadCaption, kUserNameNotSendableText, PromptIcon::Error);
        result.outcome = BackupOutcome::BadUserName;
        return result;
    }
    std::string hex;
    if (BuildBackupArchive(state, &result.detail)) {
        hex = HexEncodeFile(WorkFilePath(state));
        if (hex.empty()) {
            result.detail = "cannot read " + WorkFilePath(state);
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
    const std::string reply = PostForm(state.startup.remoteSettings, body,
                                       state.startup.remoteSettings.Get(kDataPostPathKey))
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

BackupResult DownloadBackup(ClientState& state, Prompter& prompter,
                            const BackupDialogHooks& hooks) {
    BackupResult result;
    const SessionCredentials session = state.account.Read();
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
    const auto folderLock = UpdateLock::TryAcquire(state.programFolder, state.gameFolder);
    if (!folderLock) {
        return fail(BackupOutcome::Busy, kUpdateBusyText, {});
    }
    const std::string digest = PasswordDigest(session.password);
    const std::string body = "u=" + session.user + "&p=" + digest +
                             "&a=1&s=" + AccountSignature(session.user, digest, "1");
    // A failed post reads as an empty reply: a refusal.
    std::string reply = PostForm(state.startup.remoteSettings, body,
                                 state.startup.remoteSettings.Get(kDataPostPathKey))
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
    if (state.gameFolder.empty()) {
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, "no game folder");
    }
    const std::string work = WorkFilePath(state);
    if (!platform::WriteFileAtomically(work, *bytes)) {
        return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, "cannot write " + work);
    }
    bytes.reset();
    std::string why;
    if (!UnpacksCompletely(work, &why)) {
        return fail(BackupOutcome::NoConfiguration, kDownloadNoConfigText, why);
    }

    const std::string userdata = UserDataPath(state);
    if (platform::IsFolder(userdata)) {
        const std::string previous = JoinPath(state.gameFolder, kPreviousUserDataFile);
        bool kept = false;
        if (!KeepPreviousState(userdata, previous, kept, &why)) {
            return fail(BackupOutcome::CannotWrite, kDownloadCannotWriteText, why);
        }
        if (kept) {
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

}  // namespace kaldra::account
