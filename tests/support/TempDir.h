#pragma once
// A real temporary folder per test, removed with everything in it afterwards.

#include <string>
#include <string_view>
#include <vector>

namespace kaldra::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending with the separator.
    const std::string& Path() const { return m_path; }
    // Path() joined with a relative name.
    std::string operator/(std::string_view name) const;

    // Writes a file (creating parent folders) and returns its full path.
    std::string WriteFile(std::string_view relative, std::string_view content) const;
    std::string ReadFile(std::string_view relative) const;

private:
    std::string m_path;
};

// Runs a shell-free command (argv) and returns its exit status; output goes to
// *output when given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

}  // namespace kaldra::test
