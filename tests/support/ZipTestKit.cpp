/*
 * Writes a Tree map out as files and folders, reads a folder back into the same map shape, and
 * runs python3 to build archives for the zip tests. ReadTree walks the folder recursively through
 * a helper that gives each folder a trailing-slash key with empty content, and WriteTree treats
 * such a key as a folder to create.
 */
#include "support/ZipTestKit.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "support/TempDir.h"

namespace kaldra::test {
namespace {

void ReadInto(const std::string& root, const std::string& relative, Tree& tree) {
    const auto entries = platform::ListDirectory(platform::JoinPath(root, relative));
    // A missing or unlistable folder adds nothing to the tree.
    if (!entries) {
        return;
    }
    for (const auto& entry : *entries) {
        // Keys are relative paths joined with '/'. At the top level relative is empty, so there is
        // no leading slash: "a", then "a/b.txt".
        const std::string name = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.isFolder) {
            tree[name + "/"] = "";
            ReadInto(root, name, tree);
        } else {
            // An unreadable file is recorded as "?" rather than dropped, so comparisons still show
            // that the entry exists.
            tree[name] = platform::ReadWholeFile(platform::JoinPath(root, name)).value_or("?");
        }
    }
}

}  // namespace

void WriteTree(const std::string& folder, const Tree& tree) {
    for (const auto& [name, content] : tree) {
        const std::string path = platform::JoinPath(folder, name);
        if (!name.empty() && name.back() == '/') {
            platform::CreateFolders(path);
        } else {
            // A file's folder need not have its own key in the map, so its parents are created
            // here.
            platform::CreateFolders(platform::ParentFolderOf(path));
            platform::WriteFileAtomically(path, content);
        }
    }
}

Tree ReadTree(const std::string& folder) {
    Tree tree;
    ReadInto(folder, "", tree);
    return tree;
}

bool RunPython(const std::string& script, const std::vector<std::string>& args,
               std::string* output) {
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, output) == 0;
}

bool BuildHostileArchive(const std::string& path, const std::string& kind, int count) {
    // The script path is fixed at build time from KALDRA_SOURCE_DIR, and count is passed as a
    // decimal argument.
    return RunProgram({"python3", KALDRA_SOURCE_DIR "/tests/support/hostile_zip.py", path, kind,
                       std::to_string(count)}) == 0;
}

bool HaveProgram(const std::string& name) {
    return platform::FindInPath(name).has_value();
}

}  // namespace kaldra::test
