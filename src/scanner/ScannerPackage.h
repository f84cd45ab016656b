#pragma once
// The scanner package: fetched from the maker's download server into the
// program folder, its detached signature checked, unpacked there, then the
// library called for a full scan. This is the worker of the package dialog.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/CHttpDownloader.h"
#include "net/DownloadProgress.h"

namespace kaldra {

class CHttpDownloader;
class ProgressSink;

inline constexpr std::string_view kScannerPackageFile = "beike.zip";

enum class ScannerPackageOutcome {
    Installed,          // signed, unpacked, the library called
    NoAddress,          // the installation settings name no package address
    NotFetched,         // the engine did not report a fresh download (see downloadResult)
    SignatureRejected,  // signature missing, unreadable or wrong: nothing unpacked
    NotUnpacked,        // signed, but the archive could not be opened
};

struct ScannerPackageResult {
    ScannerPackageOutcome outcome = ScannerPackageOutcome::NotFetched;
    std::optional<DownloadResult> downloadResult;  // the engine's result for the package
};

// Downloads the package with engine (progress to sink while the package
// itself comes in; not forced, so a package already current is not fetched
// again and nothing is unpacked). The package is unpacked into the program
// folder only when its signature (the package address + ".sig") is the
// maker's; otherwise the package is deleted. Blocks; engine.Stop() from
// another thread ends it early.
ScannerPackageResult FetchScannerPackage(const std::string& programFolder, CHttpDownloader& engine,
                                         ProgressSink* sink);

// The package dialog's size label, "%dKB/%dKB" (received / total, each in
// whole KiB), and its bar position, received * 100 / total (0 while the total
// is unknown).
std::string ScannerProgressText(const DownloadProgress& progress);
int ScannerProgressPercent(const DownloadProgress& progress);

}  // namespace kaldra
