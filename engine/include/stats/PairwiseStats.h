#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "annotation/ReferenceHit.h"
#include "annotation/TranscriptDepth.h"
#include "overlap/ChimericSegmentMgr.h"
#include "stats/ReadFileStats.h"
#include "util/stringbuffer.h"

class ChordMatrix;
class DiffAlign;
class Gene;
class SeqCache;
class SeqFile;
class Sequence;
class SequenceAnnotator;

/// The project's run statistics: one ReadFileStats per input file of the read store (reference
/// files first), the mapping quality accumulators, repeat regions, chimeric segments and
/// transcript depths, with their four state files. No lock: one thread at a time (mapping runs
/// the per-read calls on threads of their own, the parts of addUniqueReadToStats apart, and
/// drains them before anything reads them).
class PairwiseStats {
public:
    /// One aligned region of a repeat read (start <= end, reference positions).
    struct RepeatRegion {
        int32_t seqId, subjId, start, end;
    };
    /// One repeat depth event: +1 at a region's start, -1 at its end.
    struct RepeatDepth {
        int32_t refId, pos, delta;
    };
    /// A unique read's alignment rows and end runs, left by addUniqueReadCounts for its per-base
    /// passes (fillUniqueRows rebuilds the rows on another thread). Recycled: the rows keep
    /// their capacity.
    struct UniqueRows {
        enum Pass : uint8_t { NONE, PARTIAL, WHOLE };
        stringbuffer q{128}, s{128};  ///< query and subject rows of the alignment
        stringbuffer bases{256};      ///< the read's clipped bases
        int S = 0, U = 0;             ///< positions 1..S: the first run; U..: the last one
        Pass pass = NONE;             ///< the per-base passes still to run
    };
    /// Old read id -> (new read id, kept).
    typedef std::map<int, std::pair<int, bool>> IdMap;

    static const std::string VER_NAME;  ///< "ver."
    static const std::string VER_NUM;   ///< "3"

    SeqCache* seqCache;                     ///< not owned
    SequenceAnnotator* annotator = nullptr; ///< not owned
    int32_t numRefSeqs = 0;
    uint64_t numRefSeqBases = 0;
    std::vector<ReadFileStats> rfsList;

    std::vector<std::vector<int32_t>> posQualCounts;  ///< [min(pos, 1600)][quality]
    std::vector<uint32_t> flowBaseCounts;             ///< [min(flow - 1, 1600)]
    std::vector<int32_t> flowErrorCounts;
    std::vector<std::vector<int32_t>> nmerSignalCounts;  ///< [reference run 0..19][signal / 10]
    int32_t lastDepthRef = 0, lastDepthPos = 0;
    int32_t numDepthSlots;
    int32_t curSlotLen = 0, curSlot = 0, slotColCount = 0, slotGCCount = 0;
    std::vector<int32_t> slotLen;
    std::vector<double> slotAlignDepth, slotUniqueDepth, slotTotalDepth, slotFracMin, slotFracMax;
    std::vector<int32_t> slotMinDepth, slotMaxDepth, slotLowDepthScore, slotMidRef;
    std::vector<uint32_t> slotMidPos;
    std::vector<double> slotGC;
    int32_t numGCDepthCols = 0;
    std::vector<double> gcDepthSum, gcDepthSumSq;
    std::vector<int32_t> gcDepthCnt, gcDepthCnt2;
    uint64_t last100Bases = 0, last100Errors = 0, last50Bases = 0, last50Errors = 0,
             last20Bases = 0, last20Errors = 0;
    int32_t numRefFiles = 0;
    bool oldFormat = false;
    bool repeatDepthReady = false;
    std::vector<RepeatRegion> repeatRegions;
    std::vector<RepeatDepth> repeatDepths;
    ChimericSegmentMgr chimericSegments;
    std::set<TranscriptDepth, TranscriptDepth::TxDepthCmp> transcriptDepths;

    explicit PairwiseStats(SeqCache* seqCache);
    ~PairwiseStats();
    PairwiseStats(const PairwiseStats&) = delete;
    PairwiseStats& operator=(const PairwiseStats&) = delete;

    // --- store ---
    /// One fresh record per file of the read store, with its path.
    void resetReadFileList();
    static void reset(ReadFileStats& rfs) { rfs.reset(); }
    static void resetCur(ReadFileStats& rfs) { rfs.resetCur(); }
    void resetReadFileStats();
    void reset();
    void resetReadFileStatsCur();
    void resetCur();
    /// Overwrites the first record's cumulative read and base totals.
    void setAsmReadStats(int numReads, uint64_t numBases);
    void setShortReadStats(int, uint64_t) {}
    int getNumRefSeqs() const { return numRefSeqs; }
    uint64_t getNumRefSeqBases() const { return numRefSeqBases; }
    /// Removes the record of a removed read file: the one with the same whole path, else the
    /// first with the same final path component. False when none matches.
    bool removeReadFileStats(const std::string& path);
    /// Ends the run: "Error:  Cannot read project state files (<section>)."
    void error(const std::string& section);

    // --- getters: sums over every record ---
    int getNumReads() const;
    int getNumReadsCur() const;
    uint64_t getNumBases() const;
    uint64_t getNumBasesCur() const;
    int getNumRepeats() const;
    int getNumRepeatsCur() const;
    int getOverlapNumSearches() const;
    int getOverlapNumSearchesCur() const;
    uint32_t getOverlapSeedHits() const;
    uint32_t getOverlapSeedHitsCur() const;
    int getOverlapNumFound() const;
    int getOverlapNumFoundCur() const;
    int getOverlapNumReported() const;
    int getOverlapNumReportedCur() const;
    int getOverlapNumUsed() const;
    int getOverlapNumUsedCur() const;
    int getOverlapSeedHitLimit() const;
    int getOverlapSeedHitLimitCur() const;
    int getOverlapHitPosLimit() const;
    int getOverlapHitPosLimitCur() const;
    int getNumGCReadCnts() const;
    int getNumGCReadCntsCur() const;
    int getNumUnmapped() const;
    int getNumUnmappedCur() const;
    int getNumPartial() const;
    int getNumPartialCur() const;
    int getNumRepeat() const;
    int getNumRepeatCur() const;
    int getNumFull() const;
    int getNumFullCur() const;
    int getNumErrors() const;
    int getNumErrorsCur() const;
    int get3PEndNumErrors() const;
    int get3PEndNumErrorsCur() const;
    int getMapErrors() const;
    int getMapErrorsCur() const;
    uint64_t getMapBases() const;
    uint64_t getMapBasesCur() const;
    const std::vector<int32_t>& getAccStats();
    const std::vector<int32_t>& getAccStatsCur();
    const std::vector<int32_t>& getAcc3PEndStats();
    const std::vector<int32_t>& getAcc3PEndStatsCur();
    const std::vector<int32_t>& getGCReadCnts();
    const std::vector<int32_t>& getGCReadCntsCur();
    const std::vector<int32_t>& getReadLenStats();
    const std::vector<int32_t>& getReadLenStatsCur();
    std::vector<int32_t> getMapLenStats() const;
    std::vector<int32_t> getMapLenStatsCur() const;
    const std::vector<int32_t>& getMapDiffStats();
    const std::vector<int32_t>& getMapDiffStatsCur();
    const std::vector<uint32_t>& getBasePosBases();
    const std::vector<uint32_t>& getBasePosBasesCur();
    const std::vector<int32_t>& getBasePosErrors();
    const std::vector<int32_t>& getBasePosErrorsCur();
    const std::vector<int32_t>& getQualScoreBases();
    const std::vector<int32_t>& getQualScoreBasesCur();
    const std::vector<int32_t>& getQualScoreErrors();
    const std::vector<int32_t>& getQualScoreErrorsCur();
    const std::vector<uint32_t>& getNmerMultiStats();
    const std::vector<uint32_t>& getNmerMultiStatsCur();
    const std::vector<std::vector<uint32_t>>& getNmerStats();
    const std::vector<std::vector<uint32_t>>& getNmerStatsCur();
    int getAvgMapLength() const;
    int getAvgMapLengthCur() const;

    // --- state files ---
    bool write(const std::string& statsPath);
    bool read(const std::string& statsPath, bool rebuild);
    bool readOldFormat(const std::string& statsPath);
    void writePerGeneStatsMetadata(std::ostream& out, const ReadFileStats& rfs);
    void writePerGeneStatsMetadata();
    void writeRepeatRegionMetadata();
    void writeChimericMetadata();
    void readRepeatRegionMetadata();
    void readChimericMetadata();
    void readPerGeneStatsMetadata(std::istream& in, ReadFileStats& rfs);
    /// Parses one value line into v[0..count); true only for exactly count non-negative values.
    static bool fillVector(const char* line, std::vector<int32_t>& v, int count);
    static bool fillVector(const char* line, std::vector<uint32_t>& v, int count);
    static void writeVector(FILE* fp, const std::vector<int32_t>& v, int count);
    static void writeVector(FILE* fp, const std::vector<uint32_t>& v, int count);
    static void writeVector(FILE* fp, const std::vector<std::vector<uint32_t>>& m, int count);

    // --- read and mapping statistics ---
    void addReadToStats(Sequence* seq, bool isRepeat, int numHits, bool isShort, bool countOnly,
                        int unused);
    void addUniqueReadToStats(Sequence* seq, DiffAlign* align, bool isShort, bool full);
    /// addUniqueReadToStats in three parts that touch disjoint totals, so that each may run on
    /// a thread of its own (every part in read order): the read's counts, which fill `rows`;
    /// then its homopolymer runs; then its per-base position, quality and flow counts.
    void addUniqueReadCounts(Sequence* seq, DiffAlign* align, bool isShort, bool full, UniqueRows& rows);
    /// The rows of a read and alignment as addUniqueReadCounts fills them (not the runs or pass).
    static void fillUniqueRows(const Sequence* seq, const DiffAlign* align, UniqueRows& rows);
    /// Only the alignment's rows (q and s): all the homopolymer pass reads.
    static void fillAlignRows(const DiffAlign* align, UniqueRows& rows);
    void addUniqueRunStats(Sequence* seq, DiffAlign* align, UniqueRows& rows);
    void addUniqueBaseStats(Sequence* seq, DiffAlign* align, const UniqueRows& rows);
    void addShortReadToStats(int readId, int readLen, int mappedLen, int numDiffs, bool isRepeat);
    /// The read files' on- and off-target counts again, from the reads placed in the chord graph
    /// against the annotator's targeted regions (none when null): for placements counted against
    /// other regions. Each file keeps the sum of the two. True when a count changed.
    bool recountTargetReads(const ChordMatrix* matrix, SequenceAnnotator* regions);
    void addTranscriptReadToStats(int transcriptId, const std::pair<ReferenceHit, ReferenceHit>& hits);
    void addNumUsed(int readId, int n);
    void addOverlapperToStats(const std::vector<int>& numSearches,
                              const std::vector<unsigned int>& numSeedHits,
                              const std::vector<int>& numFound, const std::vector<int>& numReported,
                              const std::vector<int>& numSeedHitLimit,
                              const std::vector<int>& numHitPosLimit);
    void updateStatsFromChimeras();

    // --- depth and per-gene statistics ---
    void initDepthStats(uint64_t totalCols);
    void addDepthStat(int uniqueDepth, int alignDepth, int repeatDepth, double gc, int refId,
                      uint32_t refPos);
    void finishDepthStats();
    void addGCSeqStat(int gcIndex, int depth);
    void addFractionalDepthStat(int refId, int pos, double depth);
    double getAvgDepth() const;
    int getRepeatDepth(int refId, int pos, bool atGap);
    void incrPerGeneDepth(int readId, const Gene& gene);
    void reportPerGeneStats(std::ostream& out1, std::ostream& out2, int numUniqueMatches,
                            int numReads);
    void printTranscriptDepth(std::ostream& out) const;
    static bool repeatDepthSortFn(const RepeatDepth& a, const RepeatDepth& b);

    // --- chimeric segments and repeat regions ---
    void addChimericReadToStats(int readId, const std::vector<std::vector<DiffAlign*>>& hitGroups);
    int getNumChimericSegments(int readId) { return chimericSegments.getNumSegmentsForSeq(readId); }
    const ChimericSegment& getChimericSegment(int readId, int k) {
        return chimericSegments.getSegment(readId, k);
    }
    int getNumChimeric() { return chimericSegments.getNumSeqs(); }
    void addRepeatReadToDepthStats(Sequence* seq, DiffAlign* align);
    /// The same from the read's id and the alignment's subject and its two ends.
    void addRepeatReadToDepthStats(int readId, int subjId, int subjStart, int subjEnd);
    bool removeChimericSegmentsStats(const IdMap& idMap);
    bool removeRepeatRegionsStats(const IdMap& idMap);

private:
    // Result buffers of the vector getters.
    std::vector<int32_t> accBuf, accCurBuf, acc3Buf, acc3CurBuf, gcBuf, gcCurBuf, readLenBuf,
        readLenCurBuf, mapDiffBuf, mapDiffCurBuf, bpErrBuf, bpErrCurBuf, qsBasesBuf,
        qsBasesCurBuf, qsErrBuf, qsErrCurBuf;
    std::vector<uint32_t> bpBasesBuf, bpBasesCurBuf, multiBuf, multiCurBuf;
    std::vector<std::vector<uint32_t>> nmerBuf, nmerCurBuf;
    // Work rows, kept for their capacity: of addChimericReadToStats, of addUniqueReadToStats,
    // of the homopolymer pass and of the whole-read pass (each part's own, see above).
    stringbuffer* alignQ;
    stringbuffer* alignS;
    UniqueRows uniqueRows;
    std::string runQ, runS, extQ, extS;
    stringbuffer extBases{64};  ///< a read's bases outside its alignment

    bool isTranscriptMapping() const;
    ReadFileStats& recordOf(int readId);
    SeqFile* fileOf(int readId);
    void setErrorByte(int readId, int errors);
    void countAcc(ReadFileStats& r, int bucket);
    bool readBlock(FILE* fp, stringbuffer& line, ReadFileStats& rfs, int histLen, int version,
                   bool rebuild);
    void analyzePartial(Sequence* seq, DiffAlign* align, ReadFileStats& r, const UniqueRows& rows);
    void homopolymerPass(Sequence* seq, DiffAlign* align, ReadFileStats& r, const UniqueRows& rows);
    void wholeReadPass(Sequence* seq, DiffAlign* align, ReadFileStats& r, const UniqueRows& rows);
};
