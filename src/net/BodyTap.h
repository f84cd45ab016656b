#pragma once
// Sees the body bytes the download engine writes to a partial file, in file
// order, so a caller can hash a download as it arrives instead of reading a
// large file back afterwards. Called on the downloading thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaldra {

class BodyTap {
public:
    virtual ~BodyTap() = default;
    // A body begins. The partial file already holds keptBytes bytes that
    // come before it (a resume); 0 means the file starts over from byte 0.
    virtual void Begin(const std::string& partialPath, std::uint64_t keptBytes) = 0;
    // Bytes just written to the file, right after the ones before them.
    virtual void Written(const std::uint8_t* data, std::size_t size) = 0;
};

}  // namespace kaldra
