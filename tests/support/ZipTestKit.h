#pragma once
// Helpers for the zip tests: trees of files in a temp folder, read back as a
// map, and archives crafted with Python's zipfile.

#include <map>
#include <string>
#include <vector>

namespace kaldra::test {

// relative path ('/') -> content; a folder is listed with a trailing '/'
// and empty content.
using Tree = std::map<std::string, std::string>;

void WriteTree(const std::string& folder, const Tree& tree);
Tree ReadTree(const std::string& folder);

// Runs python3 with a script; argv[1..] are the extra arguments. True on
// exit status 0.
bool RunPython(const std::string& script, const std::vector<std::string>& args = {},
               std::string* output = nullptr);

// Archives that attack a reader, by kind:
//   "deep"     an entry nested 32,000 folders deep, then "good.txt" ("fine");
//   "limits"   names at and just past the depth and length limits, then
//              "good.txt";
//   "shared"   `count` central records pointing at one local header of a
//              deflated megabyte of zeros;
//   "overlap"  a stored entry whose data runs over the next local header;
//   "zip64"    65,536 empty entries (a zip64 archive);
//   "declared" `count` entries that each claim almost 4 GB.
bool BuildHostileArchive(const std::string& path, const std::string& kind, int count = 0);

// True when the program can be found in PATH.
bool HaveProgram(const std::string& name);

}  // namespace kaldra::test
