/*
 * Runs the zip and unzip commands. Unzip hands the archive and target folder to UnpackArchiveInto
 * and reports how many entries were written. Zip creates the archive, adds each named file under a
 * relative GBK entry name, and closes the writer. Both return 2 for wrong arguments, 1 for any
 * failure and 0 otherwise.
 */
#include <ostream>

#include "cli/Commands.h"
#include "platform/TextCodec.h"
#include "support/ZipArchive.h"

namespace kaldra::cli {
namespace {

// The entry name of a file given on the command line: relative, without
// leading "/", "./" or "../" steps (still UTF-8).
std::string EntryNameFor(std::string name) {
    // Only leading steps are stripped, repeatedly and in any mix: "/../a/b" becomes "../a/b" and
    // then "a/b", while "a/../b" is left as it is.
    for (;;) {
        if (!name.empty() && name.front() == '/') {
            name.erase(0, 1);
        } else if (name.rfind("./", 0) == 0) {
            name.erase(0, 2);
        } else if (name.rfind("../", 0) == 0) {
            name.erase(0, 3);
        } else {
            break;
        }
    }
    return name;
}

}  // namespace

int RunUnzipCommand(CliContext& ctx, Args args) {
    if (args.size() != 2) {
        ctx.err << "usage: morvikcj unzip ARCHIVE FOLDER\n";
        return 2;
    }
    const UnpackResult result = UnpackArchiveInto(args[0], args[1]);
    // When the archive cannot be opened nothing is unpacked; a too-large archive also reports its
    // declared size against the permitted output.
    if (!result.opened) {
        ctx.err << "morvikcj: cannot unpack " << args[0] << ": "
                << ExplainZipStatus(result.openResult);
        if (result.openResult == ZipStatus::TooLargeToUnpack) {
            ctx.err << " (its entries declare " << result.declaredBytes << " bytes, "
                    << result.outputLimit << " may be written under " << args[1] << ")";
        }
        ctx.err << "\n";
        return 1;
    }
    // Counts successes as entries minus failures, so 10 entries with 2 failures print "unpacked 8
    // of 10"; only the first failure's reason is shown, and any failure makes the exit status 1.
    ctx.out << "unpacked " << (result.entries - result.failed) << " of " << result.entries
            << " entries\n";
    if (result.failed > 0) {
        ctx.err << "morvikcj: " << result.failed
                << " entries failed (first: " << ExplainZipStatus(result.firstFailure) << ")\n";
        return 1;
    }
    return 0;
}

int RunZipCommand(CliContext& ctx, Args args) {
    if (args.size() < 2) {
        ctx.err << "usage: morvikcj zip ARCHIVE FILE...\n";
        return 2;
    }
    ZipHandle handle = CreateArchive(args[0]);
    // An empty handle means the archive could not be created, so no file is tried.
    if (handle.IsEmpty()) {
        ctx.err << "morvikcj: cannot create " << args[0] << ": "
                << DescribeZipStatus(handle.lastWriterResult) << "\n";
        return 1;
    }
    int failed = 0;
    // args[0] is the archive, so the files start at index 1.
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Entry names are GBK inside the archive.
        const auto name = platform::TryUtf8ToGbk(EntryNameFor(args[i]));
        // A name with no GBK form is counted as failed and skipped, but the remaining files are
        // still added.
        if (!name) {
            ctx.err << "morvikcj: cannot add " << args[i] << ": the name has no GBK form\n";
            ++failed;
            continue;
        }
        const ZipStatus status = AddFile(handle, *name, args[i]);
        if (status != ZipStatus::Ok) {
            ctx.err << "morvikcj: cannot add " << args[i] << ": " << DescribeZipStatus(status)
                    << "\n";
            ++failed;
        }
    }
    // The writer is closed even after failed additions, so the entries that were added are kept; a
    // failed close returns 1 whatever the failure count.
    const ZipStatus closed = CloseWriter(handle);
    if (closed != ZipStatus::Ok) {
        ctx.err << "morvikcj: cannot write " << args[0] << ": " << DescribeZipStatus(closed)
                << "\n";
        return 1;
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace kaldra::cli
