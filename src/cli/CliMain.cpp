#include "cli/CliMain.h"

#include <iostream>
#include <string_view>

#include "cli/Commands.h"
#include "platform/FileSystem.h"
#include "platform/ProcessInfo.h"

namespace kaldra::cli {
namespace {

struct CommandEntry {
    std::string_view name;
    int (*run)(CliContext&, Args);
    std::string_view usage;
};

constexpr CommandEntry kCommands[] = {
    {"ini", RunIniCommand,
     "ini get FILE SECTION KEY [DEFAULT] | getint FILE SECTION KEY DEFAULT | "
     "set FILE SECTION KEY VALUE | delete FILE SECTION [KEY]"},
    {"md5", RunMd5Command, "md5 FILE | md5 --text TEXT"},
    {"base64", RunBase64Command, "base64 TEXT"},
    {"encrypt", RunEncryptCommand, "encrypt [--key TEXT] SRC DST"},
    {"decrypt", RunDecryptCommand, "decrypt [--key TEXT] SRC DST"},
    {"download", RunDownloadCommand, "download [--force] URL PATH"},
    {"unzip", RunUnzipCommand, "unzip ARCHIVE FOLDER"},
    {"zip", RunZipCommand, "zip ARCHIVE FILE..."},
    {"plan", RunPlanCommand, "plan [--game-folder DIR]"},
    {"login", RunLoginCommand, "login [--user NAME] [--remember]"},
    {"logout", RunLogoutCommand, "logout [--yes]"},
    {"backup", RunBackupCommand,
     "backup upload|download [--yes] [--user NAME] [--game-folder DIR]  "
     "(exit 3: another update is running)"},
    {"update", RunUpdateCommand, kUpdateUsage},
    {"probe", RunProbeCommand, "probe [ADDRESS]"},
    {"scanner", RunScannerCommand, "scanner [--startup] | scanner --fetch"},
};

void PrintUsage(std::ostream& err) {
    err << "usage: morvikcj [--program-folder DIR] COMMAND ...\n";
    for (const auto& command : kCommands) {
        err << "  " << command.usage << "\n";
    }
}

}  // namespace

int RunCli(std::vector<std::string> args, std::ostream& out, std::ostream& err, std::istream& in) {
    std::string programFolder;
    if (!TakeOption(args, "--program-folder", programFolder)) {
        programFolder = platform::ExecutableFolder();
    }
    if (!programFolder.empty() && programFolder.back() != platform::kPathSeparator) {
        programFolder.push_back(platform::kPathSeparator);
    }
    if (args.empty() || args.front() == "--help" || args.front() == "help") {
        PrintUsage(err);
        return args.empty() ? 2 : 0;
    }
    CliContext ctx{programFolder, out, err, in};
    const std::string name = args.front();
    args.erase(args.begin());
    for (const auto& command : kCommands) {
        if (command.name == name) {
            return command.run(ctx, std::move(args));
        }
    }
    err << "morvikcj: unknown command '" << name << "'\n";
    PrintUsage(err);
    return 2;
}

}  // namespace kaldra::cli
