#pragma once
// Named shared memory (the stand-in for a named, page-file-backed section):
// one block of fixed size that another program opens by name.
//
// Unlike a Windows section, a POSIX block outlives the program that made it:
// it stays until it is removed by name. The reader removes it once read.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra::platform {

class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block `name` holding exactly `data` (readable and writable
    // by the owner only). A block of that name left behind by an earlier
    // program is replaced, so a reader never gets stale contents.
    static std::optional<SharedMemory> Publish(std::string_view name, std::string_view data);

    // The contents of an existing block; nullopt when there is none.
    static std::optional<std::string> Read(std::string_view name);

    // Removes the name; the memory goes when the last user closes it.
    static bool Remove(std::string_view name);

    bool IsOpen() const { return m_fd >= 0; }

private:
    SharedMemory(int fd, void* view, std::size_t size) : m_fd(fd), m_view(view), m_size(size) {}
    void Close();

    int m_fd = -1;
    void* m_view = nullptr;
    std::size_t m_size = 0;
};

}  // namespace kaldra::platform
