#include <charconv>
#include <ostream>

#include "cli/Commands.h"
#include "platform/FileSystem.h"
#include "platform/PrivateProfile.h"
#include "platform/ProfileText.h"

namespace kaldra::cli {
namespace {

constexpr const char* kUsage =
    "usage: morvikcj ini get FILE SECTION KEY [DEFAULT]\n"
    "       morvikcj ini getint FILE SECTION KEY DEFAULT\n"
    "       morvikcj ini set FILE SECTION KEY VALUE\n"
    "       morvikcj ini delete FILE SECTION [KEY]\n";

// The buffer every settings text is read into unless a reader says otherwise.
constexpr std::size_t kTextBuffer = 512;

// A bare file name is one of the client's own files in the program folder.
std::string ResolveFile(const CliContext& ctx, const std::string& file) {
    if (!platform::IsBareFileName(file)) {
        return platform::ClientPath(file);
    }
    return ctx.programFolder + file;
}

// The whole text must be a decimal number that fits an int.
bool ParseWholeInt(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

int Usage(CliContext& ctx) {
    ctx.err << kUsage;
    return 2;
}

}  // namespace

int RunIniCommand(CliContext& ctx, Args args) {
    if (args.size() < 3) {
        return Usage(ctx);
    }
    const std::string verb = args[0];
    const std::string file = ResolveFile(ctx, args[1]);
    const std::string& section = args[2];
    if (verb == "get" && (args.size() == 4 || args.size() == 5)) {
        ctx.out << platform::GetPrivateProfileString(
                       section, args[3], args.size() == 5 ? args[4] : "", kTextBuffer, file)
                << "\n";
        return 0;
    }
    if (verb == "getint" && args.size() == 5) {
        int def = 0;
        if (!ParseWholeInt(args[4], def)) {
            ctx.err << "morvikcj: DEFAULT must be a whole number, not '" << args[4] << "'\n";
            return 2;
        }
        ctx.out << platform::GetPrivateProfileInt(section, args[3], def, file) << "\n";
        return 0;
    }
    if (verb == "set" && args.size() == 5) {
        // Names and values that would not read back as written are refused
        // before the file is touched, with a reason the caller can act on.
        if (!platform::profile::SetValue("", section, args[3], args[4])) {
            ctx.err << "morvikcj: cannot store this: SECTION and KEY must not be empty, no part "
                       "may hold a line break, and KEY may not hold '=' or start with ';' or "
                       "'['\n";
            return 2;
        }
        if (!platform::WritePrivateProfileString(section, args[3], args[4], file)) {
            ctx.err << "morvikcj: cannot write " << file
                    << " (missing folder, read-only or unreadable file); it is unchanged\n";
            return 1;
        }
        ctx.out << args[4] << "\n";
        return 0;
    }
    if (verb == "delete" && (args.size() == 3 || args.size() == 4)) {
        const bool ok = args.size() == 4 ? platform::DeletePrivateProfileKey(section, args[3], file)
                                         : platform::DeletePrivateProfileSection(section, file);
        if (!ok) {
            ctx.err << "morvikcj: cannot write " << file
                    << " (read-only or unreadable file); it is unchanged\n";
            return 1;
        }
        return 0;
    }
    return Usage(ctx);
}

}  // namespace kaldra::cli
