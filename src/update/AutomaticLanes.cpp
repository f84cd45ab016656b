#include "update/AutomaticLanes.h"

namespace kaldra {
namespace {

// Past this a file takes longer to receive than a round trip on any line a
// player has, so more lanes only share the same bandwidth.
constexpr std::uint64_t kLargeFileBytes = 1024 * 1024;
// Round trips (ms) from which a file waits noticeably more than it receives.
constexpr std::uint32_t kLongRoundTripMs = 20;
constexpr std::uint32_t kMediumRoundTripMs = 5;
constexpr int kMediumLineLanes = 6;

}  // namespace

int AutomaticLaneCount(const LineSample& line) {
    if (!line.roundTripMs) {
        return kDefaultLanes;
    }
    if (line.medianFileBytes && *line.medianFileBytes >= kLargeFileBytes) {
        return kDefaultLanes;
    }
    if (*line.roundTripMs >= kLongRoundTripMs) {
        return kMaxAutomaticLanes;
    }
    if (*line.roundTripMs >= kMediumRoundTripMs) {
        return kMediumLineLanes;
    }
    return kDefaultLanes;
}

}  // namespace kaldra
