#include <iostream>

#include "cli/CliMain.h"
#include "config/CrashReportSettings.h"
#include "platform/ProcessInfo.h"

int main(int argc, char** argv) {
    const kaldra::platform::CrashReporter crashReporter(
        kaldra::ClientCrashReportConfig(kaldra::platform::ExecutableFolder()));
    std::vector<std::string> args(argv + 1, argv + argc);
    return kaldra::cli::RunCli(std::move(args), std::cout, std::cerr, std::cin);
}
