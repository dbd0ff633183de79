#pragma once
#include <cstdint>

/// One aligned piece of a chimeric read: where a stretch of the read lies on a reference.
struct ChimericSegment {
    int32_t seqId = 0;       ///< the read
    int32_t subjId = 0;      ///< the reference
    int32_t queryStart = 0;  ///< 1-based read positions; start > end when aligned in reverse
    int32_t queryEnd = 0;
    int32_t subjStart = 0;   ///< reference positions
    int32_t subjEnd = 0;
    int32_t numDiffs = 0;    ///< aligned columns where read and reference differ
};
