/*
 * Creates a uniquely named folder for one test, hands out paths inside it, and reads and writes
 * files there. On destruction it first grants the owner full permissions on every entry and then
 * removes the whole tree. Every error during teardown is ignored.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/FileSystem.h"

namespace kaldra::test {

TempDir::TempDir() {
    auto path = platform::MakeTempFolder("kaldra-test-");
    if (!path) {
        throw std::runtime_error("cannot create a temp folder");
    }
    // Path() ends with the separator, as the header promises.
    m_path = *path + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only entries must not keep the folder alive.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // perm_options::add keeps the existing bits. Errors land in ec and are never thrown,
        // because a throwing destructor would end the program.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::operator/(std::string_view name) const {
    return platform::JoinPath(m_path, name);
}

std::string TempDir::WriteFile(std::string_view relative, std::string_view content) const {
    const std::string path = *this / relative;
    platform::CreateFolders(platform::ParentFolderOf(path));
    if (!platform::WriteFileAtomically(path, content)) {
        throw std::runtime_error("cannot write " + path);
    }
    return path;
}

std::string TempDir::ReadFile(std::string_view relative) const {
    // A missing or unreadable file reads as an empty string, just like an empty file.
    return platform::ReadWholeFile(*this / relative).value_or(std::string());
}

}  // namespace kaldra::test
