#pragma once
#include <cstdint>

/// One looked-up seed window of a query: its position and the table entries sharing its seed.
struct HitRegion {
    int queryPos;         ///< 1-based window start; with compression the uncompressed 0-based offset
    uint64_t firstEntry;  ///< first table entry with the window's seed
    uint64_t endEntry;    ///< the entry after the last one with it
};
