#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "chords/ChordConst.h"
#include "phases/SetupSeqIdInfo.h"
#include "util/ThreadMutex.h"
#include "util/ThreadQueue.h"
#include "util/threadstatic.h"

class AlignAsmJob;
class AlignFilter;
class AlignMapAligner;
class AlignMapJob;
class AlignMapStats;
class AlignMapStatsRecord;
class AlignMapUpdater;
struct MapReadEffects;
class AlignUpdate;
class ChordMatrix;
class Context;
class DiffAlign;
class Gene;
class Logger;
class LongSeedTable;
class OverlapClassifier;
class Overlapper;
class PairwiseStats;
class ReferenceHit;
class SeedTable;
class SeqCache;
class SeqQueue;
class SeqRegions;
class Sequence;
class TestDelay;
class Timer;

/// The align phase: merges pairwise overlaps into the chord graph. Mapping maps every read
/// against the references; de novo alignment aligns reads against reads through update
/// threads that lock the reads and chords they change. One object per alignment pass.
class AlignPhase {
public:
    /// Per-thread record of a thread that applies alignments.
    struct UpdateBuf {
        AlignUpdate* update = nullptr;  ///< deleted by the phase
        Logger* logger = nullptr;       ///< the thread's job log
        bool ownsLogger = false;        ///< logger is deleted by the phase
        int logIndex = -2;              ///< INTNULL: log file index last opened for this thread
    };

    Context* context;              ///< not owned
    ChordMatrix* chordMatrix;      ///< not owned; may be null
    PairwiseStats* pairwiseStats;  ///< not owned
    bool alignmentsChanged;        ///< the alignment step ran (read by the driver)
    bool longMode;                 ///< long-overlap pass of an assembly
    SeedTable* seedTable;          ///< owned
    LongSeedTable* longSeedTable;  ///< owned
    SeqQueue* seqQueue;            ///< owned; assembly projects only
    std::vector<SetupSeqIdInfo> setupSeqIdList;  ///< seeding order
    AlignFilter* alignFilter;      ///< owned
    OverlapClassifier* overlapClassifier;  ///< owned
    Logger* alignLog;              ///< owned; single-thread alignment log
    Logger* changeLog;             ///< owned; chord change log
    FILE* pairAlignFile;           ///< "JovPairAlign.txt"; closed by postProcess
    int minTagLength;
    bool phaseB;
    int splitDepthLimit;
    ThreadMutex lockMutex;         ///< guards lockSeqGroupIds
    std::vector<int> lockSeqGroupIds;  ///< per read: group of the job holding it, INTNULL free
    struct AsmTurns;
    AsmTurns* asmTurns = nullptr;  ///< the running round's turns on several threads, else null
    int roundIdBase = 0;           ///< the running round's first chord id set aside for its jobs
    std::deque<AlignAsmJob*> activeJobs;  ///< de novo jobs in flight, in hand-out order
    std::vector<AlignAsmJob*> freeJobs;   ///< idle de novo jobs (a stack)
    threadstatic<UpdateBuf> updateBuf;
    SeqCache* seqCache;            ///< the chord matrix's read store
    Logger* progressLogger;        ///< the Context's logger
    int nonProductionPrintSeqId;   ///< followed read, or INTNULL
    std::string printSeqPath;      ///< last path signature of the followed read
    int logFileIndex;
    int printSeqLogIndex;
    int prevPrintSeqLogIndex;
    int numRefSeqs;
    uint64_t numRefBases;
    int numFullSeqs;
    uint64_t numFullBases;
    int numFullComplete;
    int numShortSeqs;
    uint64_t numShortBases;
    int numShortComplete;
    int numTagSeqs;
    int numTagComplete;
    int pendingNumUsed;
    int nextProgress;
    bool showProgress;
    int skipCount;

    /// Serialises the read store's decoded-read cache between the mapping setup thread and
    /// the main thread.
    ThreadMutex seqCacheMutex;

    // Mapping's look-ahead: first-pass alignments of reads ahead of the one being applied.
    AlignMapAligner* mapAligner = nullptr;  ///< owned while mapping runs; null on one thread
    std::vector<AlignMapJob*> mapHeld;      ///< finished jobs by order modulo their number
    int64_t mapApplyOrder = 0;              ///< the job being applied
    int64_t mapAheadOrder = 0;              ///< the next read to look at: its job ...
    size_t mapAheadIndex = 0;               ///< ... its place in the job ...
    size_t mapAheadElem = 0;                ///< ... and its first alignment in the job's list
    std::vector<int> mapAheadSizes;         ///< per group of that read: alignments
    std::vector<DiffAlign*> mapAheadFirst;  ///< per group: its first alignment
    int64_t mapPassOneHits = 0;             ///< precomputed first passes used, last mapping run
    int64_t mapPassOneMisses = 0;           ///< ... found stale
    int64_t mapPassOneWithdrawn = 0;        ///< ... not started in time
    // Mapping's statistics and pair-align lines, run in read order on a thread of their own.
    AlignMapStats* mapStats = nullptr;         ///< owned while mapping runs; null on one thread
    /// Per thread that applies mapped reads: the record of the read it applies (null: direct
    /// calls), and on an update thread where the read store and progress steps are left for
    /// the main thread (null: done at once).
    struct MapThreadState {
        AlignMapStatsRecord* record = nullptr;
        MapReadEffects* effects = nullptr;
    };
    threadstatic<MapThreadState> mapThreadBuf;
    AlignMapStatsRecord*& mapRec() { return (*mapThreadBuf).record; }
    /// Mapping's updates on threads of their own; null on one thread and where an update may
    /// make chords of reference bases.
    AlignMapUpdater* mapUpdater = nullptr;
    /// Test switch: the statistics thread runs with one thread too (VEL_TEST_MAP_STATS_THREAD=1).
    bool mapStatsThreadAlways = false;

    AlignPhase(Context* context, ChordMatrix* chordMatrix, PairwiseStats* pairwiseStats, bool longMode);
    ~AlignPhase();
    AlignPhase(const AlignPhase&) = delete;
    AlignPhase& operator=(const AlignPhase&) = delete;

    // --- driver ---
    /// False only when the de novo pass declined to run (long-overlap pass below its limits).
    bool alignReads(bool force, bool metricsHeadWritten);
    void preProcess();
    void postProcess();
    void writeMetrics(bool metricsHeadWritten);
    void updateOnProgress(int seqId);
    /// The CPU setting, or the number of online processors when it is 0.
    int getNumThreads() const;
    /// The align debug outputs are on (np or npa given).
    bool alignDebugOn() const;
    /// Suffix of the align log names: ".long" in the long-overlap pass, else "".
    const char* longSuffix() const { return longMode ? ".long" : ""; }

    // --- pair alignment file ---
    void openPairAlignFile(bool fresh);
    void writePairAlignFileUniqueRead(SeqCache* cache, DiffAlign& align, bool uniqueRead);
    void writePairAlignFile(SeqCache* cache, const std::vector<DiffAlign*>& aligns);
    /// The line of one alignment, from the accessions and lengths of its reads; one thread at
    /// a time.
    void writePairAlignLine(const char* qacc, int qlen, const char* sacc, int slen, const DiffAlign& align);
    int closePairAlignFile();
    /// Ends the run with the system's reason for a failed write of "JovPairAlign.txt".
    void failPairAlignWrite();
    void openPSLFile() {}
    void writePSLHeader(const std::string&) {}
    void writePSLFileUniqueRead(SeqCache*, DiffAlign&) {}
    void writePSLFile(SeqCache*, const std::vector<DiffAlign*>&) {}

    // --- mapping ---
    void alignMapReads();
    void mapJobSetup(AlignMapJob* job, int& nextSeqId, int maxSeqs);
    void mapJobFindOverlaps(AlignMapJob* job);
    void mapFindOverlaps(Sequence* seq, Overlapper* overlapper, bool& found, SeqRegions& regions,
                         std::vector<std::vector<DiffAlign*>>& groups);
    void mapJobUpdate(AlignMapJob* job);
    /// Submits first-pass tasks for reads after read `index` of the job being applied, whose
    /// alignments start at `elem` of its list, as far as the window and the finished jobs go.
    void mapLookAhead(size_t index, size_t elem);
    /// The alignment that mapUpdateSeq passes first to the update, from a job's alignments
    /// [from, to) of one read; null when none.
    DiffAlign* mapFirstApplied(const AlignMapJob* job, size_t read, size_t from, size_t to);
    void mapJobClear(AlignMapJob* job);
    void mapUpdateSeq(Sequence* seq, bool resolved, std::vector<std::vector<DiffAlign*>>& groups);
    /// Group g of a resolved read's first n groups goes into the chords.
    bool mapIsApplied(const std::vector<std::vector<DiffAlign*>>& groups, size_t n, size_t g) const;
    /// Main thread, in read order: what an update thread left of a read, then its progress step;
    /// the caller publishes the read's statistics record.
    void mapRetireRead(int seqId, const MapReadEffects& effects, AlignMapStatsRecord* record);
    /// Main thread: a job whose reads are all retired is emptied and handed out again.
    void mapJobDone(AlignMapJob* job);
    ThreadQueue<AlignMapJob*>* mapFreeQueue = nullptr;  ///< while mapping runs
    // The read store and progress steps of a read's update: at once, or left for the main thread.
    void mapSetRepeat(int seqId);
    void mapSetChimeric(int seqId);
    void mapSetComplete(int seqId);
    void mapProgress(int seqId);
    void mapAddUsed();
    void mapAdjustChords(int seqId);
    // The statistics calls and pair-align lines of a read's update: run at once on one thread,
    // else recorded into the thread's record.
    void mapReadStats(Sequence* seq, bool isRepeat, int numHits, bool isShort, bool countOnly);
    void mapUniqueStats(Sequence* seq, DiffAlign* align, bool isShort);
    void mapRepeatDepth(Sequence* seq, DiffAlign* align);
    void mapGeneDepth(int seqId, const Gene& gene);
    void mapChimericStats(int seqId, const std::vector<std::vector<DiffAlign*>>& groups);
    void mapTranscriptStats(int transcriptId, const std::pair<ReferenceHit, ReferenceHit>& hits);
    void mapNumUsed(int seqId, int n);
    /// writePairAlignFileUniqueRead, recorded for the statistics thread while a mapped read's
    /// record is open; `lastUnique`: align is the one just given to mapUniqueStats, unchanged since.
    void mapPairLine(DiffAlign& align, bool uniqueRead, bool lastUnique);
    void processCdnaRepeat(Sequence* seq, std::vector<DiffAlign*>& aligns, bool unused);
    void checkForIntersectingQuery(std::vector<std::vector<DiffAlign*>>& groups);

    // --- de novo ---
    bool alignAsmReads();
    void asmInitSeedTable();
    void asmJobSetup(AlignAsmJob* job, int& setupPos);
    void asmJobFindOverlaps(AlignAsmJob* job);
    void asmJobFilterOverlaps(AlignAsmJob* job);
    int asmJobFinish(AlignAsmJob* job);
    /// Ends a query passed over (placed already, or a repeat): the scheduler gets it back when
    /// it came from a group.
    void asmPassQuery(int read, int groupId, bool useQueue);
    /// The update of a searched query of a round, or its pass-over when it is complete or a
    /// repeat; sets the job's outcome.
    void asmJobApply(AlignAsmJob* job);
    /// The lock step of a round's job in its turn: after every earlier job of the round took
    /// its locks or passed, and again after each end while an earlier job holds a lock; false
    /// on a failure with none held.
    bool asmTurnLock(AlignAsmJob* job);
    /// The job's end in the round: passes its turn when it took no lock step.
    void asmTurnEnd(AlignAsmJob* job, bool heldLocks);
    /// One update thread's share of the running round: the update of the job whose turn has
    /// come once it is searched, else the search of the next job; returns once every job's
    /// update has started.
    void asmRoundWork(TestDelay& delay);
    void asmJobClear(AlignAsmJob* job);
    void asmJobUpdate(AlignAsmJob* job, bool noLock, Logger* logger);
    bool asmJobLockUpdate(AlignAsmJob* job);
    void asmJobLockFinish(AlignAsmJob* job);
    bool asmLargeGenomeStartTest(AlignAsmJob* job, bool unused, int unused2);
    bool asmLargeGenomeEndTest(AlignAsmJob* job);
    void adjustSeqChords(Logger* logger, int seqId);
    void adjustSeqChords2(Logger* logger, int seqId, Timer* timer);
    void asmSubassembly(const std::set<int>& seqIds, ChordEnd prev, ChordEnd next, Logger* logger);

    // --- rules of the de novo pass ---
    /// Seed length of the long-overlap pass over the store's reads; 0 when the pass declines.
    static int longPassSeedLength(const SeqCache* store);
    /// A used overlap spanning span query bases of a subject of slen bases contains the query.
    static bool isQueryContained(int qlen, int span, int slen);
    /// Contain mode of one overlap of the main update pass (firstSpan: the pass's first span).
    static bool containMode(bool containFlag, int qlen, int span, int slen, int firstSpan);
    /// A job back with a lock failure is held for another try (else the scheduler is told).
    static bool holdAfterLockFailure(const AlignAsmJob* job, int heldJobs, int maxJobsInFlight);
    /// The retry pass: held jobs of activeJobs that may go out again are made ready and
    /// appended to out; returns how many.
    int selectRetries(int heldJobs, std::vector<AlignAsmJob*>& out);

    // --- logs ---
    void asmUpdateLogStart(Logger* jobLog, int queryId, std::vector<DiffAlign*>& overlaps,
                           std::vector<DiffAlign*>& selfOverlaps);
    void asmUpdateLogEnd(Logger* jobLog, int queryId);
    /// Empties the calling thread's job log and opens its file "alignments.<thread number>" for
    /// the current log file index; the old file is kept as "<name>.<old index>" when the
    /// followed read was logged under that index.
    void asmOpenThreadLog(UpdateBuf& buf);

    /// The calling thread's record, with its AlignUpdate and Logger created on first use.
    UpdateBuf& getUpdateBuf();
};

/// Order of the seeding list: larger absolute score first, then larger key.
bool setupSeqIdSortFn(const SetupSeqIdInfo& x, const SetupSeqIdInfo& y);
/// Score, highest first.
bool overlapSortFn(const DiffAlign* a, const DiffAlign* b);
/// Query id ascending, then score descending.
bool overlapQuerySortFn(const DiffAlign* a, const DiffAlign* b);
bool ovidSortFn(const std::pair<int, int>& a, const std::pair<int, int>& b);
/// Sorts ascending and removes duplicates and INTNULL values in place.
void sortAndUniqueify(std::vector<int>& ids);
