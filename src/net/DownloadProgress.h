#pragma once
// The progress record the download engine hands to its ProgressSink. Valid
// only during the call that receives it.

#include <cstdint>
#include <string>

namespace kaldra {

// What a record announces. Every download sends Begin, Total and Piece once
// (in the order 2, 1, 3) before its first body byte, then Piece per written
// piece. Receivers in this client only look at the sizes.
inline constexpr std::int32_t kProgressTotal = 1;
inline constexpr std::int32_t kProgressBegin = 2;
inline constexpr std::int32_t kProgressPiece = 3;

struct DownloadProgress {
    std::int32_t kind = 0;
    // Bytes of the whole file, and bytes of it present so far. 64-bit so that
    // files over 2 GiB report sensible figures.
    std::int64_t totalSize = 0;
    std::int64_t doneSize = 0;
    // Last segment of the URL path.
    std::string fileName;
    // The caller's values from SetNotify.
    std::int32_t user1 = -1;
    std::int32_t user2 = -1;
    std::int32_t user3 = -1;
};

}  // namespace kaldra
