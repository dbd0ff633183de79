#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "annotation/GeneTable.h"

/// Run statistics of one input file: counters and histograms, each as a cumulative value and a
/// current one (Cur). A value type: copies carry every field, the gene table included.
class ReadFileStats {
public:
    static const int ACC_SIZE = 14;      ///< 0..9 errors, 10 more, 11 unmapped, 12 partial, 13 repeat
    static const int HIST_SIZE = 1601;   ///< length, difference and position histograms
    static const int QUAL_SIZE = 61;
    static const int NMER_SIZE = 21;
    static const int GC_SIZE = 101;

    std::string path;
    int32_t numReads = 0, numReadsCur = 0;
    uint64_t numBases = 0, numBasesCur = 0;
    int32_t numRepeats = 0, numRepeatsCur = 0;
    int32_t numSearches = 0, numSearchesCur = 0;
    uint32_t numSeedHits = 0, numSeedHitsCur = 0;
    int32_t numFound = 0, numFoundCur = 0;
    int32_t numReported = 0, numReportedCur = 0;
    int32_t numUsed = 0, numUsedCur = 0;
    int32_t numSeedHitLimit = 0, numSeedHitLimitCur = 0;
    int32_t numHitPosLimit = 0, numHitPosLimitCur = 0;
    int32_t numGCReadCnts = 0, numGCReadCntsCur = 0;
    std::vector<int32_t> accStats, accStatsCur;
    std::vector<int32_t> acc3PEndStats, acc3PEndStatsCur;
    std::vector<int32_t> gcReadCnts, gcReadCntsCur;
    std::vector<int32_t> readLenStats, readLenStatsCur;
    std::vector<int32_t> mapLenStats, mapLenStatsCur;
    std::vector<int32_t> mapDiffStats, mapDiffStatsCur;
    std::vector<uint32_t> basePosBases, basePosBasesCur;
    std::vector<int32_t> basePosErrors, basePosErrorsCur;
    std::vector<int32_t> qualScoreBases, qualScoreBasesCur;
    std::vector<int32_t> qualScoreErrors, qualScoreErrorsCur;
    std::vector<uint32_t> nmerMultiStats, nmerMultiStatsCur;
    std::vector<std::vector<uint32_t>> nmerStats, nmerStatsCur;  ///< [read run][reference run]
    GeneTable geneTable;

    /// Clears the path and zeroes the cumulative set (sized as listed); the gene table stays.
    void reset();
    /// Zeroes the current set; path and gene table stay.
    void resetCur();
};
