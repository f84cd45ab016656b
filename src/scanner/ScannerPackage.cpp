/*
 * Downloads the scanner package from the install settings' address and checks it against a
 * detached signature and the install signing key. It then unpacks it into the program folder and
 * runs the scanner in Manual mode. Each failure sets its own outcome and stops the chain. Once
 * checked, neither the package nor its signature file stays on disk. Two helpers turn download
 * progress into the dialog's text and percentage.
 */
#include "scanner/ScannerPackage.h"

#include "config/InstallSettings.h"
#include "net/CHttpDownloader.h"
#include "net/DownloadSettings.h"
#include "platform/FileSystem.h"
#include "scanner/ScannerModule.h"
#include "support/SignatureCheck.h"
#include "support/ZipArchive.h"

namespace kaldra {

ScannerPackageResult FetchScannerPackage(const std::string& programFolder, CHttpDownloader& engine,
                                         ProgressSink* sink) {
    ScannerPackageResult result;
    const std::string url = install::ReadInstallSetting(programFolder, install::kScannerPackageUrl);
    if (url.empty()) {
        result.outcome = ScannerPackageOutcome::NoAddress;
        return result;
    }
    const std::string package = platform::JoinPath(programFolder, kScannerPackageFile);
    // The signature file lies beside the package, named by the package path plus the suffix, and
    // is fetched from the package URL plus the same suffix.
    const std::string signature = package + std::string(kSignatureSuffix);

    ApplyDownloadSettings(engine, programFolder);
    engine.SetNotify(sink, -1, -1, -1, true);
    result.downloadResult = engine.Download(url, package, false);
    if (result.downloadResult != kDownloadDone) {
        result.outcome = ScannerPackageOutcome::NotFetched;
        return result;
    }

    // The signature is small and always fetched anew; the dialog's progress
    // shows only the package.
    engine.SetNotify(nullptr, -1, -1, -1, false);
    const DownloadResult signatureResult =
        engine.Download(url + std::string(kSignatureSuffix), signature, true);
    const bool signed_ = signatureResult == kDownloadDone &&
                         VerifyFileSignature(package, signature,
                                             install::ReadInstallSetting(
                                                 programFolder, install::kUpdateSigningKey)) ==
                             SignatureStatus::Valid;
    // Removed whether or not the check passed.
    platform::DeleteFileAt(signature);
    if (!signed_) {
        // Not kept: a rejected package left in place would count as current
        // at the next fetch and never be replaced.
        platform::DeleteFileAt(package);
        result.outcome = ScannerPackageOutcome::SignatureRejected;
        return result;
    }

    const UnpackResult unpacked = UnpackArchiveInto(package, programFolder);
    // The archive is deleted after unpacking even when unpacking failed.
    platform::DeleteFileAt(package);
    // A partly unpacked package could pair a new library with an old program.
    if (!unpacked.Complete()) {
        result.outcome = ScannerPackageOutcome::NotUnpacked;
        return result;
    }
    RunScannerModule(programFolder, ScannerUse::Manual);
    result.outcome = ScannerPackageOutcome::Installed;
    return result;
}

std::string ScannerProgressText(const DownloadProgress& progress) {
    // Sizes in whole KB, rounded down: 1536 of 10240 bytes gives "1KB/10KB".
    return std::to_string(progress.doneSize / 1024) + "KB/" +
           std::to_string(progress.totalSize / 1024) + "KB";
}

int ScannerProgressPercent(const DownloadProgress& progress) {
    // A total of zero or less gives 0; otherwise 512 of 2048 gives 25.
    if (progress.totalSize <= 0) {
        return 0;
    }
    return static_cast<int>(progress.doneSize * 100 / progress.totalSize);
}

}  // namespace kaldra
