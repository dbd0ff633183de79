#pragma once
#include <cstdint>

/// One query window of the long-read table whose hash occurs in it.
struct LongHitRegion {
    int queryPos;         ///< 1-based position, in the query before capping, of the window's first base
    uint64_t firstEntry;  ///< entries [firstEntry, endEntry) carry the window's hash
    uint64_t endEntry;
};
