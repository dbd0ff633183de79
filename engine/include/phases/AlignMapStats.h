#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "align/DiffAlign.h"
#include "annotation/Gene.h"
#include "annotation/ReferenceHit.h"
#include "reads/Sequence.h"
#include "stats/PairwiseStats.h"
#include "util/OrderedRing.h"
#include "util/stringbuffer.h"

class AlignPhase;

/// One read's run statistics and "JovPairAlign.txt" lines of mapping, as calls with copies of
/// their inputs, in the order the update made them. Recycled: every buffer keeps its capacity.
class AlignMapStatsRecord {
public:
    enum Kind : uint8_t { READ, UNIQUE, REPEAT_DEPTH, GENE_DEPTH, CHIMERIC, TRANSCRIPT, NUM_USED, PAIR_LINE };
    /// One call; the fields used depend on its kind.
    struct Op {
        Kind kind;
        bool flagA, flagB, flagC;  ///< READ: repeat, short, count only; UNIQUE: short; PAIR_LINE: unique
        int value;                 ///< READ: hits; NUM_USED: count; TRANSCRIPT: reference; REPEAT_DEPTH: subject
        int first, count;          ///< alignments (aligns), lines (lines), genes or hits: index and count
        int start, end;            ///< REPEAT_DEPTH: subject positions; UNIQUE: its end runs, and its
                                   ///< later passes in value, once the first stage has run it
    };
    /// A pair-align line's identities, looked up when it was recorded.
    struct Line {
        int align;       ///< in aligns
        int qlen, slen;  ///< stored lengths of query and subject
        size_t qacc, sacc;  ///< offsets of the accessions in accnos (accnoAt)
    };

    int seqId = 0;
    bool readCopied = false;  ///< seq holds the whole read, not only its id and length
    Sequence seq;             ///< the read as the statistics see it
    std::vector<Op> ops;
    std::vector<DiffAlign*> aligns;  ///< owned; the first numAligns in use
    size_t numAligns = 0;
    const DiffAlign* lastCopied = nullptr;  ///< source of aligns[numAligns - 1] while unchanged
    std::vector<Line> lines;
    std::string accnos;  ///< NUL-terminated accessions of the lines
    std::vector<Gene> genes;  ///< the first numGenes in use
    size_t numGenes = 0;
    std::vector<std::pair<ReferenceHit, ReferenceHit>> hits;
    std::vector<std::vector<DiffAlign*>> groups;  ///< CHIMERIC's groups, rebuilt when run

    AlignMapStatsRecord() = default;
    ~AlignMapStatsRecord();
    AlignMapStatsRecord(const AlignMapStatsRecord&) = delete;
    AlignMapStatsRecord& operator=(const AlignMapStatsRecord&) = delete;

    /// Empties the record for the read with this id and length.
    void start(int id, int length);
    /// Copies the whole read into seq once per record.
    void copyRead(const Sequence& read);
    /// Index in aligns of a copy of a; the last copy again when a is its source and unchanged
    /// since (the caller guarantees that by calling right after the copy's op).
    int copyAlign(const DiffAlign& a, bool reuseLast);
    Op& addOp(Kind kind);
    /// Appends an accession to accnos: its offset, or kNoAccno for a null one.
    size_t addAccno(const char* accno);
    /// The accession at an offset from addAccno.
    const char* accnoAt(size_t offset) const { return offset == kNoAccno ? nullptr : accnos.c_str() + offset; }
    static constexpr size_t kNoAccno = size_t(-1);
};

/// Mapping's statistics and pair-align lines on threads of their own. The main thread records
/// each read's calls (AlignMapStatsRecord) in read order; a pipeline of threads runs the
/// statistics' calls in that order, so that every sum comes out as on one thread: the first
/// runs every call but the per-base passes of unique reads, the second their homopolymer runs,
/// the third their position, quality and flow counts (each stage's totals are its own). When
/// the pair-align file is open a last one writes the lines behind them, in the same order.
/// Whatever reads the statistics or the file drains the ring first.
class AlignMapStats {
public:
    /// Records in the ring, and how many wait before the thread is woken. About twice the reads
    /// in flight, so that the statistics can lag behind the updates for a while.
    static constexpr size_t kRecords = 2048, kWakeBatch = 32;

    /// Starts the thread; the statistics are the phase's, the lines go to its pair-align file.
    explicit AlignMapStats(AlignPhase* phase);
    /// Runs what is left and joins the thread.
    ~AlignMapStats();
    AlignMapStats(const AlignMapStats&) = delete;
    AlignMapStats& operator=(const AlignMapStats&) = delete;

    /// The record for the next read, emptied (waits while the ring is full).
    AlignMapStatsRecord& begin(int seqId, int length);
    /// Hands the oldest `n` records from begin, not yet published, to the thread.
    void publish(size_t n = 1) { ring.publish(n); }
    /// Waits until every published record has run.
    void drain() { ring.drain(); }

    /// Stages of the statistics, before the lines' own.
    static constexpr size_t kStatsStages = 3;

    /// A stage thread's loop.
    void work(size_t stage);
    /// Runs one record's part of a stage (the last statistics stage writes the lines unless
    /// they have their own thread); run runs every statistics stage in place.
    void runStage(size_t stage, AlignMapStatsRecord& rec);
    void run(AlignMapStatsRecord& rec);
    void runLines(AlignMapStatsRecord& rec);

private:
    class Worker;
    AlignPhase* phase;
    bool linesApart;  ///< the pair-align lines are written on a thread of their own
    OrderedRing<AlignMapStatsRecord> ring;
    std::vector<Worker*> workers;  ///< one per ring stage
    PairwiseStats::UniqueRows rows[kStatsStages];  ///< per statistics stage: a unique read's rows

    void runCalls(AlignMapStatsRecord& rec);
};
