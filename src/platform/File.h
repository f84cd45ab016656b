#pragma once
// A binary file handle for streaming reads and writes (downloads, archives,
// hashing). Move-only; closes on destruction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kaldra::platform {

class File {
public:
    enum class Mode {
        Read,       // existing file, read only
        Write,      // create or truncate
        Append,     // create or open, position at the end
        ReadWrite,  // create or open, position at the start
        CreateNew,  // write only; fails when the name exists
        // An existing pipe or device the caller named on purpose (an
        // archive written to standard output): opened as it is, links
        // followed, nothing created.
        WriteStream,
    };

    // What one status query of an open file tells.
    struct Info {
        std::uint64_t size = 0;
        bool isFolder = false;
        bool isRegular = false;
        bool readOnly = false;  // no owner-write bit
        // Seconds since 1970 UTC; changeTime stands in for a creation time.
        std::int64_t accessTime = 0;
        std::int64_t modTime = 0;
        std::int64_t changeTime = 0;
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // The modes that write files never follow a link at the name and open
    // only a regular file (a FIFO there fails at once instead of waiting).
    static std::optional<File> Open(const std::string& path, Mode mode);

    bool IsOpen() const { return m_fd >= 0; }
    // Bytes read, 0 at the end, -1 on error.
    std::int64_t Read(void* buffer, std::size_t size);
    // Reads exactly size bytes at offset; false on a short read.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size);
    // Writes everything or fails.
    bool Write(const void* data, std::size_t size);
    bool Seek(std::uint64_t offset);
    std::optional<std::uint64_t> Size() const;
    std::optional<Info> Stat() const;
    // Current position; nullopt when the file cannot seek (a pipe).
    std::optional<std::uint64_t> Tell() const;
    bool Truncate(std::uint64_t size);
    // An advisory exclusive lock without waiting: other writers that ask for
    // it are shut out until Close. False when another holder has it.
    bool TryLockExclusive();
    bool Sync();
    bool Close();

private:
    explicit File(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

}  // namespace kaldra::platform
