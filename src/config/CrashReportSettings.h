#pragma once
// How the client's crash reporter is set up: the report file always in the
// program folder (never relative to a current directory), a cap after which
// the next crash starts a new file, the build tag as the header line.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/ClientBuild.h"
#include "platform/CrashReporter.h"
#include "platform/FileSystem.h"

namespace kaldra {

inline constexpr std::string_view kCrashReportFile = "report.txt";
inline constexpr std::uint64_t kCrashReportSizeCap = 20000;

inline platform::CrashReportConfig ClientCrashReportConfig(const std::string& programFolder) {
    // No folder, no report: never a file relative to the current directory.
    return {
        programFolder.empty() ? std::string() : platform::JoinPath(programFolder, kCrashReportFile),
        kCrashReportSizeCap, kClientBuild, kClientVersion};
}

}  // namespace kaldra
