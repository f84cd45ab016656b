#include <iostream>

#include "cli/CliMain.h"
#include "config/CrashReportSettings.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const kaldra::ClientFolders folders = kaldra::cli::TakeClientFolders(args);
    // A crash before the per-user folder exists leaves no report: the
    // reporter skips a file it cannot open.
    const kaldra::platform::CrashReporter crashReporter(
        kaldra::ClientCrashReportConfig(folders.programFolder));
    return kaldra::cli::RunCli(folders, std::move(args), std::cout, std::cerr, std::cin);
}
