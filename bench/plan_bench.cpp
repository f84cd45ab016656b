// Prints how long parsing the server lists, selecting and building the plan
// take for catalogues of growing size, with a verlist.ini that holds every
// plugin (each server entry costs one settings-file read).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/FileSystem.h"
#include "update/ListFormats.h"
#include "update/MainFormLists.h"
#include "update/VersionLists.h"

using namespace kaldra;

namespace {

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main() {
    const auto folder = platform::MakeTempFolder("kaldra-plan-bench-");
    if (!folder) {
        std::fprintf(stderr, "cannot make a temp folder\n");
        return 1;
    }
    std::printf("%8s %12s %12s %12s\n", "plugins", "parse ms", "select ms", "plan ms");
    // Every seventh plugin (i % 7 == 0) is listed at version 2 and the rest at 1, while
    // verlist.ini holds version 1 for all. With 100 plugins that makes 15 at version 2: 0, 7, …,
    // 98.
    for (const int count : {100, 1000, 5000}) {
        std::string catalogue;
        std::string list;
        std::string verList = "[PlugVersionInfo]\r\n";
        for (int i = 0; i < count; ++i) {
            const std::string name = "Plugin" + std::to_string(i);
            catalogue += name + "=n=1k=d=1\r\n";
            list +=
                std::to_string(i) + "=" + name + "=" + std::to_string(i % 7 == 0 ? 2 : 1) + "\r\n";
            verList += name + "=1\r\n";
        }
        // Each size gets its own game folder, so an earlier size's verlist.ini is never read.
        const std::string game = platform::JoinPath(*folder, "game" + std::to_string(count));
        platform::CreateFolders(platform::JoinPath(game, "interface"));
        platform::WriteFileAtomically(platform::JoinPath(game, "interface/verlist.ini"), verList);

        // The trailing "/" is appended because programFolder is expected to end with the
        // separator.
        const std::string programFolder = *folder + "/";
        MainFormLists lists;
        auto start = std::chrono::steady_clock::now();
        const std::vector<PluginInfo> pluginCatalogue = ParseCatalogue(catalogue);
        ParsedVersionList parsed = ParseVersionList(list);
        // Parse time covers both lists; moving the entries into lists is left out.
        const double parseMs = MillisecondsSince(start);
        lists.serverVersions = std::move(parsed.entries);

        start = std::chrono::steady_clock::now();
        SelectEntries(programFolder, pluginCatalogue, lists);
        const double selectMs = MillisecondsSince(start);

        start = std::chrono::steady_clock::now();
        // Fills lists.updatePlan, whose size is printed next to the times.
        BuildUpdatePlan(lists, game);
        const double planMs = MillisecondsSince(start);
        std::printf("%8d %12.2f %12.2f %12.2f   (%zu planned)\n", count, parseMs, selectMs, planMs,
                    lists.updatePlan.size());
    }
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(*folder, ec);
    return 0;
}
