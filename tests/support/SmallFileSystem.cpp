#include "support/SmallFileSystem.h"

#include <unistd.h>

#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace kaldra::test {

SmallFileSystem::SmallFileSystem(std::string folder, std::uint64_t bytes)
    : m_folder(std::move(folder)) {
    if (::geteuid() != 0) {
        m_refusal = "mounting a tmpfs needs root";
        return;
    }
    platform::CreateFolders(m_folder);
    std::string output;
    // The whole folder belongs to the file system, so anyone the test lets
    // in may write it (mode 0777 as /tmp, the sticky bit aside).
    const int rc = RunProgram({"mount", "-t", "tmpfs", "-o",
                               "size=" + std::to_string(bytes) + ",mode=0777", "tmpfs", m_folder},
                              &output);
    m_mounted = rc == 0;
    if (!m_mounted) {
        m_refusal = "mount refused a tmpfs on " + m_folder + " (status " + std::to_string(rc) +
                    ") " + output;
    }
}

SmallFileSystem::~SmallFileSystem() {
    if (m_mounted) {
        // Lazy: a file the test still holds open must not keep it mounted.
        RunProgram({"umount", "-l", m_folder});
    }
}

bool SmallFileSystem::Resize(std::uint64_t bytes) {
    return m_mounted && RunProgram({"mount", "-o", "remount,size=" + std::to_string(bytes), "tmpfs",
                                    m_folder}) == 0;
}

}  // namespace kaldra::test
