/*
 * Clears two parallel sets of read statistics, totals and histograms, one held in plain members
 * and the other in members ending in Cur. The two functions don't call each other, so clearing one
 * set leaves the other as it was; only reset() also empties the path. A counter without a line in
 * the function for its set would carry its old value over.
 */
#include "stats/ReadFileStats.h"

namespace {
template <typename T>
void zero(std::vector<T>& v, int n) {
    // assign sets the length as well as the contents, so a vector that was still empty has n
    // zeroed slots afterwards.
    v.assign(size_t(n), T(0));
}
void zeroMatrix(std::vector<std::vector<uint32_t>>& m, int n) {
    m.assign(size_t(n), std::vector<uint32_t>(size_t(n), 0));
}
}  // namespace

void ReadFileStats::reset() {
    path.clear();
    numReads = 0;
    numBases = 0;
    numRepeats = 0;
    numSearches = 0;
    numSeedHits = 0;
    numFound = numReported = numUsed = numSeedHitLimit = numHitPosLimit = 0;
    numGCReadCnts = 0;
    zero(accStats, ACC_SIZE);
    zero(acc3PEndStats, ACC_SIZE);
    zero(readLenStats, HIST_SIZE);
    zero(mapLenStats, HIST_SIZE);
    zero(mapDiffStats, HIST_SIZE);
    zero(basePosBases, HIST_SIZE);
    zero(basePosErrors, HIST_SIZE);
    zero(qualScoreBases, QUAL_SIZE);
    zero(qualScoreErrors, QUAL_SIZE);
    zeroMatrix(nmerStats, NMER_SIZE);
    zero(nmerMultiStats, NMER_SIZE);
    zero(gcReadCnts, GC_SIZE);
}

void ReadFileStats::resetCur() {
    numReadsCur = 0;
    numBasesCur = 0;
    numRepeatsCur = 0;
    numSearchesCur = 0;
    numSeedHitsCur = 0;
    numFoundCur = numReportedCur = numUsedCur = numSeedHitLimitCur = numHitPosLimitCur = 0;
    numGCReadCntsCur = 0;
    zero(accStatsCur, ACC_SIZE);
    zero(acc3PEndStatsCur, ACC_SIZE);
    zero(readLenStatsCur, HIST_SIZE);
    zero(mapLenStatsCur, HIST_SIZE);
    zero(mapDiffStatsCur, HIST_SIZE);
    zero(basePosBasesCur, HIST_SIZE);
    zero(basePosErrorsCur, HIST_SIZE);
    zero(qualScoreBasesCur, QUAL_SIZE);
    zero(qualScoreErrorsCur, QUAL_SIZE);
    zeroMatrix(nmerStatsCur, NMER_SIZE);
    zero(nmerMultiStatsCur, NMER_SIZE);
    zero(gcReadCntsCur, GC_SIZE);
}
