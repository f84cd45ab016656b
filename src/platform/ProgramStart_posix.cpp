/*
 * Starts a program file detached on POSIX systems. A file beginning with MZ is handed to wine,
 * found through PATH, and any other file is run directly. The result tells a missing file, a
 * missing wine and a refused start apart. MarkExecutable adds execute bits where the matching read
 * bits are set.
 */
#include "platform/ProgramStart.h"

#include <sys/stat.h>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace kaldra::platform {

bool IsWindowsProgram(const std::string& path) {
    auto file = File::Open(path, File::Mode::Read);
    if (!file) {
        return false;
    }
    char magic[2] = {};
    // A file shorter than two bytes is not a Windows program.
    return file->Read(magic, sizeof magic) == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

ProgramStartReport StartProgram(const std::string& path, const std::vector<std::string>& args,
                                const std::string& workingFolder) {
    if (!FileExists(path)) {
        return {ProgramStartResult::NotFound, std::nullopt};
    }
    std::vector<std::string> argv;
    if (IsWindowsProgram(path)) {
        const auto wine = FindInPath("wine");
        if (!wine) {
            return {ProgramStartResult::NoWine, std::nullopt};
        }
        argv.push_back(*wine);
    }
    // A name without a folder would be looked up in PATH: never for a file.
    argv.push_back(path.find('/') == std::string::npos ? "./" + path : path);
    argv.insert(argv.end(), args.begin(), args.end());
    auto started = StartDetachedProcess(argv, workingFolder);
    if (!started) {
        return {ProgramStartResult::Failed, std::nullopt};
    }
    return {ProgramStartResult::Started, started};
}

ProgramStartResult StartProgramFile(const std::string& path, const std::vector<std::string>& args,
                                    const std::string& workingFolder) {
    return StartProgram(path, args, workingFolder).result;
}

bool MarkExecutable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    // The owner always gains execute, group and others only where they may read: 0644 becomes 0755
    // and 0600 becomes 0700; & 07777 drops the file-type bits of st_mode.
    mode_t mode = st.st_mode | S_IXUSR;
    if ((mode & S_IRGRP) != 0) {
        mode |= S_IXGRP;
    }
    if ((mode & S_IROTH) != 0) {
        mode |= S_IXOTH;
    }
    return ::chmod(path.c_str(), mode & 07777) == 0;
}

}  // namespace kaldra::platform
