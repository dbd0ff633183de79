#pragma once
#include <map>
#include <string>
#include <vector>

#include "align/DiffAlignBuffer.h"
#include "align/DiffUtil.h"
#include "overlap/Hit.h"
#include "overlap/HitRegion.h"
#include "overlap/HitWindow.h"
#include "overlap/SelfOverlaps.h"
#include "overlap/SeqRegions.h"
#include "util/stringbuffer.h"

class AnnotatedRegion;
class ChimeraGraph;
class ChordMatrix;
class ChimeraMgr;
class DiffAlign;
class Logger;
class SeedTable;
class SeqCache;
class StitchAligner;
class Timer;

bool sortHitsFn(const Hit* a, const Hit* b);
bool newSortHitsFn(const Hit* a, const Hit* b);
bool sortWindowsFn(const HitWindow& a, const HitWindow& b);
bool asmSortWindowsFn(const HitWindow& a, const HitWindow& b);
bool sortOvlpsLenFn(const DiffAlign* a, const DiffAlign* b);
bool sortOvlpsScoreFn(const DiffAlign* a, const DiffAlign* b);
bool sortOverlapsAbsQSasc(const DiffAlign* a, const DiffAlign* b);
bool sortOverlapsAbsQEdesc(const DiffAlign* a, const DiffAlign* b);

/// Overlap finder of one query at a time over one built seed table: seed hits on both strands,
/// hit windows, banded extension of the windows into pooled alignments, the query's self-
/// overlaps (assembly) and the segment lists of chimeric and split reads (mapping). The kind
/// of work follows the table: assembly (reads against reads), mapping (reads against
/// references) or a special mode (vector, primer and linker searches). One thread at a time.
class Overlapper {
public:
    using FalseOverlap = SelfOverlaps::FalseOverlap;
    using OverlapLists = std::vector<std::vector<DiffAlign*>>;

    std::vector<SeedTable*> seedTableList;  ///< exactly one table; not owned
    std::vector<Hit*>* hits;                ///< the current strand's hit list
    std::vector<Hit*>* fwdHits;
    std::vector<Hit*>* revHits;
    std::vector<HitRegion> fwdHitRegions, revHitRegions;
    Hit* fwdHitArray = nullptr;
    Hit* revHitArray = nullptr;
    int fwdHitCapacity = 0, revHitCapacity = 0;
    DiffAlignBuffer diffAlignPool;
    DiffUtil diffUtil;
    bool isMapping = false, isVectorTrim = false, isLargeGenome = false, isCdnaMode = false;
    bool isSplicedMapping = false, isTranscriptRef = false;
    std::vector<HitWindow>* windows;        ///< the current strand's window list
    std::vector<HitWindow>* fwdWindows;
    std::vector<HitWindow>* revWindows;
    bool hitLimitExceeded = false;
    int repeatCutoff = -2;
    DiffAlign* bestOverlap = nullptr;       ///< not owned
    bool thresholdsSet = false;
    bool forwardOnly = false;
    bool useSeqBasesFlag = false;
    SeqCache* seqCache = nullptr;           ///< not owned
    stringbuffer* subjectBuf;
    bool retrySeeds = true;
    int seedLength = 16, seedStep = 12, minSeedCount = 1, minMatchLength = 40;
    bool minMatchLengthIsPercent = false;
    double minMatchIdentity = 90.0;
    int matchIdentScore = 2, matchDiffScore = -3, matchUniqueThresh = 12;
    int totalSearches = 0, totalSeedHits = 0, totalFound = 0, totalReported = 0;
    int totalSeedHitLimit = 0, totalHitPosLimit = 0;
    int foundAtQueryStart = 0, queryHits = 0, queryWindows = 0;
    int seedHitLimit = 70, hitPositionLimit = 1000000;
    int fileIdx = 0;
    int numFiles = -2;
    bool countersUnsized = true;
    std::vector<int> numSearches;
    std::vector<unsigned> numSeedHits;
    std::vector<int> numFound, numReported, numSeedHitLimit, numHitPosLimit;
    stringbuffer queryBases, queryRevBases;
    int queryId = -2;
    Timer* timer = nullptr;                 ///< not owned
    stringbuffer queryAccno;
    std::vector<DiffAlign*> overlapList;    ///< accepted alignments of the current query
    std::vector<Hit*> candidateHits;
    Logger* logger;                         ///< the table's log; not owned
    StitchAligner* stitchAligner = nullptr;  ///< mapping tables only
    ChimeraMgr* chimeraMgr = nullptr;
    ChimeraGraph* chimeraGraph = nullptr;
    bool fwdWindowsReady = false, revWindowsReady = false;
    SelfOverlaps self;                      ///< false overlaps, self cycles, best self score

    /// The process-wide self log "selflog.txt".
    static SelfOverlaps::SelfLog selfLog;

    explicit Overlapper(SeedTable* table);
    ~Overlapper();
    Overlapper(const Overlapper&) = delete;
    Overlapper& operator=(const Overlapper&) = delete;

    /// Fixes every threshold from the table and its project, once per finder.
    void setThresholds(SeedTable* table);

    // --- step one ---
    bool findOverlaps(int queryId, const stringbuffer& sQuery, Timer* timer, const char* accno, int fileIdx,
                      int numFiles, int start, int end, bool compressed);
    bool newMakeHits(int fwdStart, int fwdEnd, int revStart, int revEnd, bool compressed);
    void MakeWindows(int strand);
    void newMakeWindows();
    int GetLowerBound(const Hit* h) const;
    int GetUpperBound(const Hit* h) const;
    int GetLowerBound(HitWindow w) const;
    int GetUpperBound(HitWindow w) const;
    bool GetSeqRegions(SeqRegions& regions);

    // --- one-call search ---
    /// Resets the pool, runs both steps for one query and logs one line. Subject windows come
    /// from the read store (store, then the chord matrix, then decoded reads) unless
    /// useSeqBasesFlag is set. overlapsOut must be empty; its lists hold pool records valid
    /// until the next call. False when hit making fails or a mapping query is a repeat.
    bool findOverlaps(ChordMatrix* chordMatrix, SeqCache* store, int queryId, const stringbuffer& sQuery,
                      OverlapLists& overlapsOut, Timer* timer);

    // --- step two ---
    bool DoExtensions(SeqRegions& regions, OverlapLists& overlapsOut, bool shortRead);
    bool asmDoExtensions(std::vector<DiffAlign*>& overlaps, std::vector<DiffAlign*>& selfOverlaps);
    bool newFindShortOverlaps(SeqRegions& regions, bool shortRead);
    bool checkHitWindow(SeqRegions& regions, int strand, HitWindow window, bool shortRead);
    bool addToOverlaps(DiffAlign* g, int queryLength, bool shortRead);

    // --- self and false overlaps ---
    bool addToSelfOverlaps(DiffAlign* a, int unused);
    static void addToNewFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs) {
        SelfOverlaps::addToNewFalseList(list, start, end, diffs);
    }
    static void addToFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs) {
        SelfOverlaps::addToFalseList(list, start, end, diffs);
    }
    std::vector<FalseOverlap>& falseOverlapList() { return self.falseOverlapList; }
    std::vector<DiffAlign*>& selfCycles() { return self.selfCycles; }

    // --- chimeric and split reads (mapping) ---
    void adjustChimerasNew(OverlapLists& overlapsOut);
    static bool isFalseRepeat(const DiffAlign* a, const DiffAlign* b);
    void exonBoundaryCorrection(OverlapLists& lists);
    void markRepeatException(OverlapLists& lists);

    // --- older operations (no phase calls them) ---
    bool findShortOverlaps(SeqRegions& regions, int strand);
    void deleteHits(int strand);
    void adjustChimeras(OverlapLists& overlapsOut);
    void stitchSplits(OverlapLists& overlapsOut, SeqRegions& regions);
    void ValidateBases(OverlapLists& lists);

    /// Query length.
    int queryLength() const { return queryBases.getLen(); }

private:
    SeqRegions callRegions;             ///< subject windows of the one-call search
    SeqRegions emptyRegions;            ///< the region list of assembly step two
    std::vector<DiffAlign*> selfScratch;  ///< self-alignments of the query
    std::vector<DiffAlign*> asmOverlaps, asmSelfOverlaps;  ///< DoExtensions in assembly
    std::vector<int> levelCounts;       ///< newMakeWindows: windows per hit count
    // adjustChimerasNew scratch, kept between queries
    std::vector<int> groupStarts;
    std::vector<DiffAlign*> vertexList;
    std::vector<int> pathIds;
    std::vector<char> usedMark;
    std::vector<int> groupSubjects;
    std::vector<DiffAlign*> byAlignId;  ///< alignment of each alignId
    std::vector<int> groupOf;           ///< group number of each alignId
    std::map<int, int> groupMap;        ///< alignId -> group number, for the chimera graph
    std::vector<AnnotatedRegion*> geneRegions;
    SeqRegions* stitchRegions = nullptr;  ///< the windows given to DoExtensions
    std::string stitchQuery;            ///< the read given to the joiner

    /// Adds n to the current read file's entry of a per-file counter.
    template <class T>
    void _countFile(std::vector<T>& counter, T n) {
        if (fileIdx >= 0 && size_t(fileIdx) < counter.size()) counter[size_t(fileIdx)] += n;
    }
    /// Sizes the six per-file counters to numFiles entries of 0.
    void _sizeCounters();
    /// Empties the current query's lists and takes its bases and their reverse complement.
    void _beginQuery(const stringbuffer& sQuery);
    /// The query's log line with queryAccno as its name.
    void _logQuery(int hitCount, int windowCount);
    /// One search more, with its reported lists.
    void _countSearch(int reported);
    /// Gives a record back to the pool (the caller clears its list place).
    void _recycle(DiffAlign* a) { diffAlignPool.release(a); }
    /// Exon-boundary correction, repeat exceptions and trimmed marks over lists [from, end).
    void _finishNeighbours(OverlapLists& out, size_t from);
    /// The gene name of the first transcript region with one that overlaps a's subject range.
    std::string _flankGene(const DiffAlign* a);
};
