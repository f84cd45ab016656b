/*
 * Tests the folder helpers of DirectoryUtils on real temporary folders. Behaviours runs a table.
 * Each DirCase writes a starting tree, runs one helper on the folder path without its trailing
 * separator, and compares the helper's result as text and, when given, the whole tree afterwards.
 * WalkFollowsTheCallersRules builds one tree with dot folders and links, shows which files
 * WalkFiles reports under each WalkRules setting, and shows the order ListFileNamesDeep gives.
 * Joined keeps results readable by writing the temp root as R.
 */
#include "support/DirectoryUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/FileSystem.h"
#include "support/HostTools.h"
#include "support/TempDir.h"
#include "support/ZipTestKit.h"

namespace kaldra {
namespace {

using test::ReadTree;
using test::TempDir;
using test::Tree;

// Comma-joins the items, writing any item that starts with root as R plus the rest, so
// expectations do not depend on the temp folder name; other items, such as bare file names, stay
// as they are.
std::string Joined(const std::vector<std::string>& list, const std::string& root) {
    std::string out;
    for (const auto& item : list) {
        out += (out.empty() ? "" : ",") +
               (item.rfind(root, 0) == 0 ? "R" + item.substr(root.size()) : item);
    }
    return out;
}

struct DirCase {
    const char* what;
    // Entries ending in a slash are folders, the others are files with the given content.
    Tree before;
    // Runs the routine on the temp folder (no trailing separator) and tells
    // its result as text.
    std::function<std::string(const std::string& root)> run;
    std::string result;
    // nullopt skips the tree comparison, for cases that only read.
    std::optional<Tree> after;
};

TEST(DirectoryUtils, Behaviours) {
    // A 230-character file name, used by the long-name copy and delete case.
    const std::string longName(230, 'n');
    const DirCase cases[] = {
        {"folder exists",
         {{"f/", ""}},
         [](const std::string& r) { return std::to_string(FolderExists(r + "/f")); },
         "1",
         std::nullopt},
        {"trailing separator is not a folder name",
         {{"f/", ""}},
         [](const std::string& r) { return std::to_string(FolderExists(r + "/f/")); },
         "0",
         std::nullopt},
        {"missing path",
         {},
         [](const std::string& r) { return std::to_string(FolderExists(r + "/none")); },
         "0",
         std::nullopt},
        {"a file is no folder",
         {{"f.txt", "x"}},
         [](const std::string& r) { return std::to_string(FolderExists(r + "/f.txt")); },
         "0",
         std::nullopt},
        {"subfolders skip dot names",
         {{".git/", ""}, {".x/", ""}, {"a/", ""}, {"a/deep/", ""}, {"b/", ""}, {"f.txt", ""}},
         [](const std::string& r) {
             // ListSubfolders appends rather than replaces, so "kept" stays first; only direct
             // subfolders are added, so a/deep is absent and .git and .x are skipped.
             std::vector<std::string> list = {"kept"};
             ListSubfolders(r, list);
             return Joined(list, r);
         },
         "kept,R/a,R/b",
         std::nullopt},
        {"subfolders of a missing folder",
         {},
         [](const std::string& r) {
             std::vector<std::string> list;
             ListSubfolders(r + "/none", list);
             return Joined(list, r);
         },
         "",
         std::nullopt},
        {"equal file names appear once per file",
         {{"a/x.map", "1"}, {"b/x.map", "2"}, {"top.txt", ""}, {".svn/y.map", ""}},
         [](const std::string& r) {
             std::vector<std::string> list;
             // Bare names, not paths, one per file at any depth, so x.map appears twice and the
             // file inside .svn not at all.
             ListFileNamesDeep(r, list);
             return Joined(list, r);
         },
         "x.map,x.map,top.txt",
         std::nullopt},
        {"copy one file into a missing target",
         {{"src/a.txt", "A"}},
         [](const std::string& r) {
             return std::to_string(CopyTree(r + "/src", r + "/dst", false));
         },
         "1",
         Tree{{"src/", ""}, {"src/a.txt", "A"}, {"dst/", ""}, {"dst/a.txt", "A"}}},
        {"copy an empty folder",
         {{"src/", ""}},
         [](const std::string& r) {
             return std::to_string(CopyTree(r + "/src", r + "/dst", false));
         },
         "1",
         Tree{{"src/", ""}, {"dst/", ""}}},
        {"an empty subfolder does not stop its parent",
         {{"src/a/", ""}, {"src/b.txt", "B"}, {"src/c/d.txt", "D"}},
         [](const std::string& r) {
             // Trailing separators on both paths are accepted and give the same copy.
             return std::to_string(CopyTree(r + "/src/", r + "/dst/", false));
         },
         "1",
         Tree{{"src/", ""},
              {"src/a/", ""},
              {"src/b.txt", "B"},
              {"src/c/", ""},
              {"src/c/d.txt", "D"},
              {"dst/", ""},
              {"dst/a/", ""},
              {"dst/b.txt", "B"},
              {"dst/c/", ""},
              {"dst/c/d.txt", "D"}}},
        {"empty source path",
         {},
         [](const std::string& r) { return std::to_string(CopyTree("", r + "/dst", false)); },
         "0",
         Tree{}},
        {"missing source",
         {},
         [](const std::string& r) {
             return std::to_string(CopyTree(r + "/none", r + "/dst", false));
         },
         "0",
         Tree{}},
        {"fail if exists keeps the target file and stops",
         {{"src/a.txt", "new"}, {"dst/a.txt", "old"}},
         [](const std::string& r) {
             // With failIfExists set, an existing target file makes CopyTree return 0 and stays
             // unchanged.
             return std::to_string(CopyTree(r + "/src", r + "/dst", true));
         },
         "0",
         Tree{{"src/", ""}, {"src/a.txt", "new"}, {"dst/", ""}, {"dst/a.txt", "old"}}},
        {"replace when allowed",
         {{"src/a.txt", "new"}, {"dst/a.txt", "old"}},
         [](const std::string& r) {
             return std::to_string(CopyTree(r + "/src", r + "/dst", false));
         },
         "1",
         Tree{{"src/", ""}, {"src/a.txt", "new"}, {"dst/", ""}, {"dst/a.txt", "new"}}},
        {"copy and delete names longer than old buffers",
         {{"src/" + longName, "L"}},
         [](const std::string& r) {
             const int copied = CopyTree(r + "/src", r + "/dst", false);
             // Copies first and deletes the source after, so the final tree holds only dst.
             return std::to_string(copied) + std::to_string(DeleteTree(r + "/src"));
         },
         "11",
         Tree{{"dst/", ""}, {"dst/" + longName, "L"}}},
        {"delete a tree",
         {{"d/a.txt", ""}, {"d/s/b.txt", ""}, {"d/s/t/", ""}, {"keep.txt", "k"}},
         [](const std::string& r) { return std::to_string(DeleteTree(r + "/d")); },
         "1",
         Tree{{"keep.txt", "k"}}},
        {"a read-only file keeps itself and its folders",
         {{"d/a.txt", ""}, {"d/s/ro.txt", "ro"}, {"d/s/b.txt", ""}},
         [](const std::string& r) {
             // The read-only file is not removed, so DeleteTree returns 0; the other files go,
             // while d and d/s stay because they are not empty.
             platform::SetReadOnly(r + "/d/s/ro.txt", true);
             return std::to_string(DeleteTree(r + "/d"));
         },
         "0",
         Tree{{"d/", ""}, {"d/s/", ""}, {"d/s/ro.txt", "ro"}}},
        {"a link inside is removed, its target kept",
         {{"d/a.txt", ""}, {"outside/precious.txt", "p"}},
         [](const std::string& r) {
             // The link points at a folder outside d; deleting d removes the link itself and
             // leaves outside and its file.
             test::RunProgram({"ln", "-s", r + "/outside", r + "/d/link"});
             return std::to_string(DeleteTree(r + "/d"));
         },
         "1",
         Tree{{"outside/", ""}, {"outside/precious.txt", "p"}}},
        {"count skips dot folders",
         {{"a.txt", ""}, {"s/b.txt", ""}, {"s/t/c.txt", ""}, {".git/x", ""}, {"s/.svn/y", ""}},
         [](const std::string& r) {
             // CountFiles adds to the count passed in: 5 plus a.txt, s/b.txt and s/t/c.txt gives
             // 8, and the files under .git and .svn are not counted.
             int count = 5;
             CountFiles(r, count);
             return std::to_string(count);
         },
         "8",
         std::nullopt},
        {"count of a missing folder",
         {},
         [](const std::string& r) {
             int count = 2;
             // A missing folder adds nothing, so the count stays 2.
             CountFiles(r + "/none", count);
             return std::to_string(count);
         },
         "2",
         std::nullopt},
    };
    // Each case gets its own fresh temp folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        test::WriteTree(dir.Path(), c.before);
        std::string root = dir.Path();
        // TempDir's path ends in a separator, and the cases expect the root without one.
        root.pop_back();
        EXPECT_EQ(c.run(root), c.result);
        if (c.after) {
            EXPECT_EQ(ReadTree(root), *c.after);
        }
    }
}

// The walkers of the backup, the map check, the file names and the count are
// one walk now; what each used to enter or leave out is its rules. A tree
// with a hidden folder, a link to a folder and a link to a file shows every
// difference.
TEST(DirectoryUtils, WalkFollowsTheCallersRules) {
    KALDRA_SKIP_ON_WINDOWS("symbolic links need a privilege players lack");
    TempDir dir;
    test::WriteTree(dir.Path(), {{"b.txt", ""},
                                 {"a/c.txt", ""},
                                 {".svn/d.txt", ""},
                                 {"a/.git/e.txt", ""},
                                 {"outside/f.txt", ""}});
    std::string root = dir.Path();
    root.pop_back();
    ASSERT_TRUE(platform::PointLinkAt(root + "/a/linked", root + "/outside"));
    ASSERT_TRUE(platform::PointLinkAt(root + "/g.lnk", root + "/b.txt"));

    // Sorts the collected paths itself, so the cases compare the same set of paths whatever order
    // the walk used.
    const auto walk = [&](WalkRules rules) {
        std::vector<std::string> paths;
        WalkFiles(root, rules, [&](const std::string& path, const platform::DirEntry&) {
            paths.push_back(path);
        });
        std::sort(paths.begin(), paths.end());
        return Joined(paths, root);
    };
    struct Case {
        const char* who;
        // As the case texts show, the three fields mean: sorted walk, dot folders entered, links
        // to folders followed.
        WalkRules rules;
        const char* files;
    };
    // The link to a file, g.lnk, is reported under every rule. Only the link to a folder,
    // a/linked, depends on following links, and only the fourth rule enters .svn and a/.git.
    const Case cases[] = {
        {"file names and map check: sorted, no dot folders, links followed",
         {true, false, true},
         "R/a/c.txt,R/a/linked/f.txt,R/b.txt,R/g.lnk,R/outside/f.txt"},
        {"count: as listed, no dot folders, links followed",
         {false, false, true},
         "R/a/c.txt,R/a/linked/f.txt,R/b.txt,R/g.lnk,R/outside/f.txt"},
        {"backup archive: no dot folders, links to folders left out",
         {false, false, false},
         "R/a/c.txt,R/b.txt,R/g.lnk,R/outside/f.txt"},
        {"copy kept before a restore: dot folders too, links to folders left out",
         {false, true, false},
         "R/.svn/d.txt,R/a/.git/e.txt,R/a/c.txt,R/b.txt,R/g.lnk,R/outside/f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        EXPECT_EQ(walk(c.rules), c.files);
    }

    // Sorted walks give each folder's entries in name order.
    std::vector<std::string> names;
    // Each folder's entries come in name order, with subfolders walked in place: in a, c.txt and
    // then linked's f.txt, then b.txt, g.lnk and the f.txt in outside.
    ListFileNamesDeep(root, names);
    EXPECT_EQ(Joined(names, root), "c.txt,f.txt,b.txt,g.lnk,f.txt");
    int count = 0;
    // The count includes a/linked/f.txt, g.lnk and outside/f.txt: five files, none from dot
    // folders.
    CountFiles(root, count);
    EXPECT_EQ(count, 5);
}

}  // namespace
}  // namespace kaldra
