#include <ostream>

#include "cli/Commands.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"

namespace kaldra::cli {
namespace {

// A bare file name is one of the client's own files in the program folder.
std::string ResolveFile(const CliContext& ctx, const std::string& file) {
    if (file.find(platform::kPathSeparator) != std::string::npos) {
        return file;
    }
    return ctx.programFolder + file;
}

}  // namespace

int RunIniCommand(CliContext& ctx, Args args) {
    if (args.size() < 3) {
        ctx.err << "usage: morvikcj ini get|getint|set|delete FILE SECTION ...\n";
        return 2;
    }
    const std::string verb = args[0];
    const std::string file = ResolveFile(ctx, args[1]);
    const std::string& section = args[2];
    if (verb == "get" && (args.size() == 4 || args.size() == 5)) {
        ctx.out << platform::GetPrivateProfileString(section, args[3],
                                                     args.size() == 5 ? args[4] : "", 512, file)
                << "\n";
        return 0;
    }
    if (verb == "getint" && args.size() == 5) {
        int def = 0;
        try {
            def = std::stoi(args[4]);
        } catch (...) {
            ctx.err << "morvikcj: DEFAULT must be a number\n";
            return 2;
        }
        ctx.out << platform::GetPrivateProfileInt(section, args[3], def, file) << "\n";
        return 0;
    }
    if (verb == "set" && args.size() == 5) {
        if (!platform::WritePrivateProfileString(section, args[3], args[4], file)) {
            ctx.err << "morvikcj: cannot write " << file << "\n";
            return 1;
        }
        ctx.out << args[4] << "\n";
        return 0;
    }
    if (verb == "delete" && (args.size() == 3 || args.size() == 4)) {
        const bool ok = args.size() == 4 ? platform::DeletePrivateProfileKey(section, args[3], file)
                                         : platform::DeletePrivateProfileSection(section, file);
        if (!ok) {
            ctx.err << "morvikcj: cannot write " << file << "\n";
            return 1;
        }
        return 0;
    }
    ctx.err << "usage: morvikcj ini get|getint|set|delete FILE SECTION ...\n";
    return 2;
}

}  // namespace kaldra::cli
