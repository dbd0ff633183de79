#pragma once
#include <cstdint>

/// Summary of a list of lengths: counts, total, N50 and averages.
struct LengthStats {
    int count = 0;
    uint64_t totalBases = 0;
    int n50Count = 0;
    int aboveAvgCount = -1;  ///< -1: no length at or above the average was reached
    int n50Length = 0;
    int avgLength = 0;
    int largestLength = 0;
};

/// Contig totals of the run summary.
struct ContigSummary {
    int numContigs = 0;
    int numLargeContigs = 0;
    uint64_t totalBases = 0;
    uint64_t largeBases = 0;
    int largeN50 = 0;
    int largeAvg = 0;
    int largest = 0;
    int alignedUndercalls = 0, alignedOvercalls = 0;
    int alignedHCUndercalls = 0, alignedHCOvercalls = 0;
};
