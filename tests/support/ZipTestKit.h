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

// True when the program can be found in PATH.
bool HaveProgram(const std::string& name);

}  // namespace kaldra::test
