/*
 * Fetches one URL to a path with a downloader set up from the program folder's settings, prints
 * the downloader's numeric result, and exits 0 when the file was downloaded or already current, 1
 * otherwise.
 */
#include <ostream>

#include "cli/Commands.h"
#include "net/CHttpDownloader.h"
#include "net/DownloadSettings.h"

namespace kaldra::cli {

int RunDownloadCommand(CliContext& ctx, Args args) {
    const bool force = TakeFlag(args, "--force");
    if (args.size() != 2) {
        ctx.err << "usage: morvikcj download [--force] URL PATH\n";
        return 2;
    }
    CHttpDownloader downloader;
    ApplyDownloadSettings(downloader, ctx.programFolder);
    const DownloadResult result = downloader.Download(args[0], args[1], force);
    ctx.out << "result " << DownloadResultNumber(result) << "\n";
    return (result == kDownloadDone || result == kDownloadCurrent) ? 0 : 1;
}

}  // namespace kaldra::cli
