#pragma once
// A small tmpfs mounted on a folder for as long as the object lives: a real
// file system that fills up (ENOSPC) and has little free space. Mounting
// needs root (or CAP_SYS_ADMIN); where it is refused, Mounted() is false and
// Refusal() says why, so a test can skip with that message.

#include <cstdint>
#include <string>

namespace kaldra::test {

class SmallFileSystem {
public:
    // Creates folder when missing and mounts a tmpfs of `bytes` on it.
    SmallFileSystem(std::string folder, std::uint64_t bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Refusal() const { return m_refusal; }
    const std::string& Folder() const { return m_folder; }
    // Grows or shrinks the file system in place, keeping its files.
    bool Resize(std::uint64_t bytes);

private:
    std::string m_folder;
    bool m_mounted = false;
    std::string m_refusal;
};

}  // namespace kaldra::test
