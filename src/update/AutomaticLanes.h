#pragma once
// How many lanes a run uses when the player left the choice to the client
// (ParallelDownloads=0): more while a file costs more waiting than
// receiving, that is on a long round trip with small files.

#include <cstdint>
#include <optional>

namespace kaldra {

// Never more, however long the line: a server shares itself between players.
inline constexpr int kMaxAutomaticLanes = 8;
// The lanes of a run without ParallelDownloads.
inline constexpr int kDefaultLanes = 4;

struct LineSample {
    // The round trip to the first download host; nullopt when it could not
    // be measured.
    std::optional<std::uint32_t> roundTripMs;
    // The middle file size of the run when a manifest names the sizes.
    std::optional<std::uint64_t> medianFileBytes;
};

// kDefaultLanes on a short or unknown round trip and for large files; up to
// kMaxAutomaticLanes as the round trip grows.
int AutomaticLaneCount(const LineSample& line);

}  // namespace kaldra
