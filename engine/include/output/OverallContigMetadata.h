#pragma once
#include <cstdint>
#include <string>

/// One entry of the GUI contig index's list: a contig or gap and where its record lies.
struct OverallContigMetadata {
    std::string name;
    bool isGap = false;
    int refId = 0;
    int numCols = 0;       ///< padded length
    int numBases = 0;      ///< unpadded length
    int startPos = 0, endPos = 0;
    uint64_t recordSize = 0;
};
