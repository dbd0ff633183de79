#pragma once
#include <cstdint>

/// Where a read of a mapping run was placed on its reference.
struct UniquelyMappedReadInfo {
    int refId = -2;        ///< read-store id of the reference; -2: not placed
    int refStart = 0;      ///< first reference position covered (1-based); 0: not placed
    int32_t span = 0;      ///< reference end minus reference start
    uint8_t inRegion = 0;
    uint8_t inExtRegion = 0;
    uint8_t forward = 0;

    void assignRefPosRange(int start, int end) {
        refStart = start;
        span = end - start;
    }
};
