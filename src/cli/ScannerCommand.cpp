/*
 * Either fetches and installs the scanner package, or runs the installed scanner in its manual or
 * start-up mode. During a fetch, progress is drawn on the error stream and the outcome goes to
 * standard output. --fetch and --startup cannot be combined, and no other argument is accepted.
 */
#include <ostream>

#include "cli/Commands.h"
#include "net/CHttpDownloader.h"
#include "net/ProgressSink.h"
#include "scanner/ScannerModule.h"
#include "scanner/ScannerPackage.h"

namespace kaldra::cli {
namespace {

// Redraws a single progress line in place with a leading carriage return; the command writes the
// closing newline once the fetch returns.
class ScannerProgress : public ProgressSink {
public:
    explicit ScannerProgress(std::ostream& err) : m_err(err) {}
    void OnDownloadProgress(const DownloadProgress& progress) override {
        m_err << "\r" << ScannerProgressText(progress) << " " << ScannerProgressPercent(progress)
              << "%" << std::flush;
    }

private:
    std::ostream& m_err;
};

// The empty string after the switch is reached only for a value outside the listed enumerators.
const char* OutcomeText(ScannerPackageOutcome outcome) {
    switch (outcome) {
        case ScannerPackageOutcome::Installed:
            return "installed";
        case ScannerPackageOutcome::NoAddress:
            return "no package address in the installation settings";
        case ScannerPackageOutcome::NotFetched:
            return "package not downloaded";
        case ScannerPackageOutcome::SignatureRejected:
            return "package signature missing or wrong; nothing unpacked";
        case ScannerPackageOutcome::NotUnpacked:
            return "package could not be unpacked";
    }
    return "";
}

}  // namespace

// "scanner [--startup]": the scanner command (a full scan, or the start-up
// quick scan). "scanner --fetch": the package fetch, then the full scan.
int RunScannerCommand(CliContext& ctx, Args args) {
    const bool fetch = TakeFlag(args, "--fetch");
    const bool startup = TakeFlag(args, "--startup");
    if (!args.empty() || (fetch && startup)) {
        ctx.err << "usage: morvikcj scanner [--startup] | scanner --fetch\n";
        return 2;
    }
    if (fetch) {
        CHttpDownloader engine;
        ScannerProgress progress(ctx.err);
        const auto result = FetchScannerPackage(ctx.programFolder, engine, &progress);
        ctx.err << "\n";
        ctx.out << OutcomeText(result.outcome);
        // Only a failed download carries a downloader result number; when none was recorded,
        // kDownloadInternal's number is printed instead.
        if (result.outcome == ScannerPackageOutcome::NotFetched) {
            ctx.out << " (result "
                    << DownloadResultNumber(result.downloadResult.value_or(kDownloadInternal))
                    << ")";
        }
        ctx.out << "\n";
        return result.outcome == ScannerPackageOutcome::Installed ? 0 : 1;
    }
    if (!ScannerFilesPresent(ctx.programFolder)) {
        ctx.err << "morvikcj: the scanner is not installed (morvikcj scanner --fetch)\n";
        return 1;
    }
    // Exits 0 whatever the scan finds; this path fails only when the scanner files are missing.
    RunScannerModule(ctx.programFolder, startup ? ScannerUse::Startup : ScannerUse::Manual);
    return 0;
}

}  // namespace kaldra::cli
