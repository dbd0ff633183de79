#pragma once
#include <cstdint>

/// One read's difference from the reference (or consensus) in one n-mer group.
struct Diff {
    int32_t diffType = 0;     ///< 1 sequence change, 2 length change, 3 length change in a significant group
    int32_t row = 0;          ///< alignment row of the read
    int32_t startCol = 0;     ///< first column of the group
    int32_t endCol = 0;       ///< one past the group's last column
    int32_t diffValue = 0;    ///< type 1: variant number; else the read's assigned signal
    int32_t nmerQuality = 0;
    int32_t cafieScore = 0;
    int32_t refStartPos = 0;
    int32_t refEndPos = 0;
    int32_t seqStartPos = -1; ///< -1 when the read has no base in the group
    int32_t seqEndPos = -1;
    int32_t listIndex = 0;    ///< set by the output phase
    int32_t grouped = 0;      ///< bool in a 32-bit word; set by the output phase
};
