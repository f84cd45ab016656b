/*
 * Handles path text the same way on every system, with PathSeparators as the only system-specific
 * input. It joins paths, splits them into folder and leaf, and makes and recognises the temporary
 * names used for write-then-rename.
 */
#include <atomic>
#include <cstdint>

#include "platform/FileNaming.h"
#include "platform/FileSystem.h"

// Paths as text: the same rules on every system but for which characters
// separate folders.
namespace kaldra::platform {

bool IsTemporaryFileName(std::string_view name) {
    // kTempFilePrefix, the writer's process id, "_", a counter.
    const auto digits = [](std::string_view text) {
        // Empty text is rejected, so ".~tmp_5" and ".~tmp12_" are not temporary names, while
        // ".~tmp12_5" is.
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (name.substr(0, kTempFilePrefix.size()) != kTempFilePrefix) {
        return false;
    }
    const std::string_view rest = name.substr(kTempFilePrefix.size());
    const auto bar = rest.find('_');
    return bar != std::string_view::npos && digits(rest.substr(0, bar)) &&
           digits(rest.substr(bar + 1));
}

std::string TempNameBeside(const std::string& path) {
    // The atomic counter is shared by every thread of the process, so two writers in one process
    // never get the same name; the process id keeps names from different processes apart.
    static std::atomic<std::uint64_t> counter{0};
    return ParentFolderOf(path) + std::string(kTempFilePrefix) +
           std::to_string(CurrentProcessNumber()) + "_" + std::to_string(++counter);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    const std::string_view separators = PathSeparators();
    std::string out(folder);
    if (!out.empty() && separators.find(out.back()) == std::string_view::npos) {
        out.push_back(kPathSeparator);
    }
    // Leading separators of name are dropped only when folder is non-empty: JoinPath("a", "/b")
    // gives "a/b", while JoinPath("", "/b") stays "/b".
    while (!name.empty() && separators.find(name.front()) != std::string_view::npos &&
           !out.empty()) {
        name.remove_prefix(1);
    }
    out.append(name);
    return out;
}

std::string ParentFolderOf(std::string_view path) {
    const auto slash = path.find_last_of(PathSeparators());
    if (slash == std::string_view::npos) {
        return {};
    }
    // The separator is kept: "a/b/c" gives "a/b/", and "/c" gives "/".
    return std::string(path.substr(0, slash + 1));
}

std::string LeafNameOf(std::string_view path) {
    const auto slash = path.find_last_of(PathSeparators());
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace kaldra::platform
