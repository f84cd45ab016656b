/*
 * Turns a command line into one command's run. The first argument is either a global request
 * (help, version) or a name looked up in kCommands, and the remaining arguments go to that row's
 * handler together with a CliContext. The overload without folders first removes --program-folder
 * to choose the client's folders, then hands over to the overload that dispatches. Help, version
 * and unknown names are answered before PrepareClientFolders, so none of them creates the per-user
 * folder. Statuses 0, 1 and 2 come from here; any other value passes through from the handler.
 */
#include "cli/CliMain.h"

#include <iostream>
#include <string_view>

#include "cli/Commands.h"
#include "config/ClientBuild.h"
#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/UserDataFolder.h"

namespace kaldra::cli {
namespace {

// One row of the command table: the name compared with the first argument, the handler that
// receives the remaining arguments, and the texts that PrintUsage and PrintCommandHelp show.
struct CommandEntry {
    std::string_view name;
    int (*run)(CliContext&, Args);
    std::string_view usage;
    std::string_view summary;
    std::string_view example;  // "" when the usage says enough
};

// The commands list in PrintUsage follows this order. Every summary starts with a lowercase ASCII
// letter, which PrintCommandHelp relies on.
constexpr CommandEntry kCommands[] = {
    {"update", RunUpdateCommand, kUpdateUsage,
     "bring the game's plugins up to date (exit 3: another update is running, 4: the game "
     "is running)",
     "morvikcj update --game-folder ~/Games/Kaldra --keep"},
    {"verify", RunVerifyCommand, kVerifyUsage,
     "compare the installed plugins' files with the server's signed manifest; --repair fetches "
     "again the plugins that differ",
     "morvikcj verify --repair"},
    {"rollback", RunRollbackCommand, kRollbackUsage,
     "undo the last update: its files back as they were, its plugins held", ""},
    {"sessions", RunSessionsCommand, kSessionsUsage,
     "list the kept updates that can be undone, with their plugins and size", ""},
    {"hold", RunHoldCommand, kHoldUsage,
     "leave a plugin as it is until unheld (forced plugins excepted); alone: list held ones", ""},
    {"unhold", RunUnholdCommand, kUnholdUsage, "let a held plugin be updated again", ""},
    {"restore", RunRestoreCommand, kRestoreUsage,
     "bring isolated add-ons back into interface and never isolate them again",
     "morvikcj restore MyAddon"},
    {"plan", RunPlanCommand, "plan [--game-folder DIR]",
     "list what an update would fetch, without fetching it", ""},
    {"login", RunLoginCommand, "login [--user NAME] [--remember]",
     "log in with an account of the maker's site", ""},
    {"logout", RunLogoutCommand, "logout [--yes]", "forget the saved login", ""},
    {"backup", RunBackupCommand, "backup upload|download [--yes] [--user NAME] [--game-folder DIR]",
     "save the game's userdata folder on the server, or restore it (exit 3: an update is "
     "running)",
     ""},
    {"probe", RunProbeCommand, "probe [ADDRESS]", "measure the latency of the download lines", ""},
    {"scanner", RunScannerCommand, "scanner [--startup] | scanner --fetch",
     "run the security scanner, or fetch it", ""},
    {"ini", RunIniCommand,
     "ini get FILE SECTION KEY [DEFAULT] | getint FILE SECTION KEY DEFAULT | "
     "set FILE SECTION KEY VALUE | delete FILE SECTION [KEY]",
     "read or change a settings file (a bare name is in the program folder)",
     "morvikcj ini get GameSet.ini Path PathText"},
    {"download", RunDownloadCommand, "download [--force] URL PATH", "fetch one file with resume",
     ""},
    {"unzip", RunUnzipCommand, "unzip ARCHIVE FOLDER", "unpack a zip archive into a folder", ""},
    {"zip", RunZipCommand, "zip ARCHIVE FILE...", "pack files into a zip archive", ""},
    {"md5", RunMd5Command, "md5 FILE | md5 --text TEXT", "print an MD5 checksum", ""},
    {"base64", RunBase64Command, "base64 TEXT", "print a text in Base64", ""},
    {"encrypt", RunEncryptCommand, "encrypt [--key TEXT] SRC DST",
     "encipher a file as the version lists are", ""},
    {"decrypt", RunDecryptCommand, "decrypt [--key TEXT] SRC DST",
     "decipher a version list or another enciphered file", ""},
};

void PrintUsage(std::ostream& to) {
    to << "usage: morvikcj [--program-folder DIR] COMMAND [OPTIONS]\n"
          "       morvikcj --help | --version\n"
          "       morvikcj COMMAND --help\n"
          "\n"
          "Keeps the add-ons of the game Kaldra up to date.\n"
          "\n"
          "commands:\n";
    // Pads each name to a 10-character column, so "update" (6 characters) gets 4 spaces. The
    // padding needs every name to be shorter than 10; the longest here ("rollback", "sessions",
    // "download") have 8.
    for (const auto& command : kCommands) {
        to << "  " << command.name << std::string(10 - command.name.size(), ' ') << command.summary
           << "\n";
    }
    to << "\n"
          "example:\n"
          "  morvikcj update\n"
          "\n"
          "Exit status: 0 done, 1 failed, 2 wrong command line, 3 another update is\n"
          "running. update also: 4 the game is running.\n";
}

void PrintCommandHelp(const CommandEntry& command, std::ostream& to) {
    std::string summary(command.summary);
    // Capitalises by shifting the first character out of the lowercase range, so "list what an
    // update would fetch" prints as "List what an update would fetch". This holds only for a
    // non-empty summary that starts with a lowercase ASCII letter.
    summary.front() = static_cast<char>(summary.front() - 'a' + 'A');
    to << "usage: morvikcj " << command.usage << "\n\n" << summary << ".\n";
    if (!command.example.empty()) {
        to << "\nexample:\n  " << command.example << "\n";
    }
}

// --help counts anywhere among the command's arguments, but -h only in first place, so a later -h
// reaches the command as an ordinary argument.
bool AsksForHelp(const Args& args) {
    for (const auto& arg : args) {
        if (arg == "--help") {
            return true;
        }
    }
    return !args.empty() && args.front() == "-h";
}

}  // namespace

ClientFolders TakeClientFolders(std::vector<std::string>& args) {
    if (auto folder = TakeOption(args, "--program-folder")) {
        return PortableFolders(platform::ClientPath(*folder));
    }
    return FindClientFolders();
}

int RunCli(std::vector<std::string> args, std::ostream& out, std::ostream& err, std::istream& in) {
    // The option comes out of args first, so args.front() in the other overload is the command
    // name even when --program-folder DIR came before it.
    const ClientFolders folders = TakeClientFolders(args);
    return RunCli(folders, std::move(args), out, err, in);
}

int RunCli(const ClientFolders& folders, std::vector<std::string> args, std::ostream& out,
           std::ostream& err, std::istream& in) {
    // An empty line is a usage error: the usage goes to the error stream with status 2. An
    // explicit help request prints to standard output with status 0.
    if (args.empty()) {
        PrintUsage(err);
        return 2;
    }
    const std::string name = args.front();
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(out);
        return 0;
    }
    if (name == "--version") {
        out << kClientVersion << "\n";
        return 0;
    }
    const CommandEntry* command = nullptr;
    // The loop does not stop at the first match, so if two rows shared a name the last one would
    // be used.
    for (const auto& entry : kCommands) {
        if (entry.name == name) {
            command = &entry;
        }
    }
    if (command == nullptr) {
        // An unknown word starting with '-' is reported as an option, so "--verbose" gives
        // "unknown option '--verbose'"; anything else is reported as a command.
        err << "morvikcj: unknown " << (name.rfind('-', 0) == 0 ? "option" : "command") << " '"
            << name << "'\n";
        PrintUsage(err);
        return 2;
    }
    // Drops the command name, so AsksForHelp and the handler see only the command's own arguments.
    args.erase(args.begin());
    if (AsksForHelp(args)) {
        PrintCommandHelp(*command, out);
        return 0;
    }
    // First start of an installed client: its per-user folder appears here.
    if (!PrepareClientFolders(folders)) {
        // When no program folder is known, the platform's hint text takes the place of a path in
        // the message.
        err << "morvikcj: no folder for the client's files ("
            << (folders.programFolder.empty() ? std::string(platform::MissingUserDataFolderHint())
                                              : folders.programFolder)
            << ")\n";
        return 1;
    }
    CliContext ctx{folders.programFolder, out, err, in};
    // The bar is redrawn in place on the error stream: only where both go to
    // a terminal, never into a log.
    ctx.progressBar = &out == &std::cout && &err == &std::cerr && platform::StdoutIsTerminal() &&
                      platform::StderrIsTerminal();
    // The arguments are moved into the handler, and its return value becomes the exit status
    // unchanged.
    return command->run(ctx, std::move(args));
}

}  // namespace kaldra::cli
