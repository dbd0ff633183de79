/*
 * Records the statistics calls of each read as a list of ops with copied data, and replays them
 * later on threads, one per stage of a ring. The producer gets a record from begin and adds ops
 * and copies, and the stages see it after it is published. Stage 0 makes the counting calls in op
 * order and writes its findings for UNIQUE ops back into the op. Stages 1 and 2 read those
 * findings, so a record must pass stage 0 first. Pair lines are written by stage 2, or by a stage
 * of their own when a pair file exists at construction.
 */
#include "phases/AlignMapStats.h"

#include "phases/AlignPhase.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/TestDelay.h"
#include "util/Thread.h"
#include "util/threadstatic.h"

namespace {
// Per thread that records reads: the bases of the read being copied.
threadstatic<stringbuffer> copyBasesBuf;
}  // namespace

// The record owns its whole pool of alignments, including those beyond numAligns that the current
// read does not use.
AlignMapStatsRecord::~AlignMapStatsRecord() {
    for (DiffAlign* a : aligns) delete a;
}

// Readies a reused record for the next read. The alignment pool is kept and only its count is
// reset. lastCopied must be cleared, or an alignment at the same address as one from the earlier
// read would pass for already copied.
void AlignMapStatsRecord::start(int id, int length) {
    seqId = id;
    seq.id = id;
    seq.length = length;
    readCopied = false;
    ops.clear();
    numAligns = 0;
    lastCopied = nullptr;
    lines.clear();
    accnos.clear();
    numGenes = 0;
    hits.clear();
}

// Copies the read at most once per record, however many ops ask for it. Until then seq holds only
// the new id and length, and its other fields may be left from an earlier read.
void AlignMapStatsRecord::copyRead(const Sequence& read) {
    if (readCopied) return;
    readCopied = true;
    seq.id = read.id;
    seq.accno = read.accno;
    seq.length = read.length;
    seq.clipOffset = read.clipOffset;
    seq.clipEnd = read.clipEnd;
    seq.firstRunLength = read.firstRunLength;
    seq.lastRunStart = read.lastRunStart;
    seq.flipped = read.flipped;
    seq.bases.copyBasesOf(read.bases, *copyBasesBuf);
    seq.flowIndex.assign(read.flowIndex.begin(), read.flowIndex.end());
    seq.flowgram.assign(read.flowgram.begin(), read.flowgram.end());
    seq.setQualityScores(read.numQualityScores, read.quals);
}

// Returns the index of the copy. Reuse compares the address and not the content, so pass reuseLast
// only if the alignment has not changed since. Copying one alignment twice gives 0 and 0 with
// reuse, but 0 and 1 without.
int AlignMapStatsRecord::copyAlign(const DiffAlign& a, bool reuseLast) {
    if (reuseLast && numAligns > 0 && lastCopied == &a) return int(numAligns - 1);
    if (numAligns == aligns.size()) aligns.push_back(new DiffAlign());
    *aligns[numAligns] = a;
    lastCopied = &a;
    return int(numAligns++);
}

// Returns an offset rather than a pointer, because a later append can move the text. "AB" at
// offset 0 takes three characters with its terminator, so the next one starts at 3. A null name
// gives kNoAccno.
size_t AlignMapStatsRecord::addAccno(const char* accno) {
    if (accno == nullptr) return kNoAccno;
    const size_t at = accnos.size();
    accnos.append(accno);
    accnos.push_back('\0');
    return at;
}

// Every field starts at zero or false, so the caller sets only those its kind uses.
AlignMapStatsRecord::Op& AlignMapStatsRecord::addOp(Kind kind) {
    ops.emplace_back();
    Op& op = ops.back();
    op.kind = kind;
    op.flagA = op.flagB = op.flagC = false;
    op.value = op.first = op.count = op.start = op.end = 0;
    return op;
}

class AlignMapStats::Worker : public Thread {
public:
    AlignMapStats* owner;
    size_t stage;
    Worker(AlignMapStats* o, size_t s) : owner(o), stage(s) {}
    void run() override { owner->work(stage); }
};

AlignMapStats::AlignMapStats(AlignPhase* p)
    : phase(p), linesApart(p->pairAlignFile != nullptr),
      ring(kRecords, kWakeBatch, kStatsStages + (linesApart ? 1 : 0)) {
    static_assert(kStatsStages + 1 <= OrderedRing<AlignMapStatsRecord>::kMaxStages, "a stage per thread");
    for (size_t i = 0; i < ring.numStages(); i++) {
        workers.push_back(new Worker(this, i));
        workers.back()->start();
    }
}

AlignMapStats::~AlignMapStats() {
    // The threads leave work only when take returns 0, so the ring must be closed before the
    // joins.
    ring.close();
    for (Worker* w : workers) {
        w->join();
        delete w;
    }
}

AlignMapStatsRecord& AlignMapStats::begin(int seqId, int length) {
    AlignMapStatsRecord& rec = ring.acquire();
    rec.start(seqId, length);
    return rec;
}

void AlignMapStats::work(size_t stage) {
    // Test hook: VEL_TEST_MAP_STATS_DELAY_US=n pauses a random 0..n-1 microseconds before each
    // record on every stage, so that the main thread meets the ring empty, partly filled and
    // full, and each stage meets the one before it ahead and behind.
    TestDelay delay("VEL_TEST_MAP_STATS_DELAY_US");
    AlignMapStatsRecord* recs[kWakeBatch];
    while (const size_t n = ring.take(stage, recs, kWakeBatch)) {
        for (size_t i = 0; i < n; i++) {
            delay.pause();
            runStage(stage, *recs[i]);
        }
        // The records are given up only after the whole batch has run, since recs points into the
        // ring until then.
        ring.release(stage, n);
    }
}

void AlignMapStats::runStage(size_t stage, AlignMapStatsRecord& rec) {
    PairwiseStats* stats = phase->pairwiseStats;
    switch (stage) {
    case 0:
        runCalls(rec);
        return;
    case 1:
    case 2:
        // The rows again, rebuilt in the stage's own scratch: records carry only the runs.
        // Neither stage reads the whole read's bases (the base stage decodes the ends it uses);
        // the homopolymer stage runs for whole-read passes alone.
        for (const AlignMapStatsRecord::Op& op : rec.ops) {
            // op.value is the pass that stage 0 stored here, not a value from the producer.
            if (op.kind != AlignMapStatsRecord::UNIQUE || op.value == PairwiseStats::UniqueRows::NONE) continue;
            if (stage == 1 && op.value != PairwiseStats::UniqueRows::WHOLE) continue;
            PairwiseStats::UniqueRows& r = rows[stage];
            DiffAlign* a = rec.aligns[size_t(op.first)];
            PairwiseStats::fillAlignRows(a, r);
            // These come from stage 0 by way of the op, and are set after fillAlignRows so that
            // they stand whatever it leaves in r.
            r.S = op.start;
            r.U = op.end;
            r.pass = PairwiseStats::UniqueRows::Pass(op.value);
            if (stage == 1)
                stats->addUniqueRunStats(&rec.seq, a, r);
            else
                stats->addUniqueBaseStats(&rec.seq, a, r);
        }
        // Exactly one stage writes the lines: this one, or the extra one when linesApart is set.
        if (stage == 2 && !linesApart) runLines(rec);
        return;
    default:
        runLines(rec);
    }
}

void AlignMapStats::run(AlignMapStatsRecord& rec) {
    // Does the work on the calling thread, keeping stage 0 ahead of the stages that read its
    // results.
    for (size_t stage = 0; stage < kStatsStages; stage++) runStage(stage, rec);
}

void AlignMapStats::runLines(AlignMapStatsRecord& rec) {
    for (const AlignMapStatsRecord::Op& op : rec.ops)
        if (op.kind == AlignMapStatsRecord::PAIR_LINE) {
            const AlignMapStatsRecord::Line& l = rec.lines[size_t(op.first)];
            phase->writePairAlignLine(rec.accnoAt(l.qacc), l.qlen, rec.accnoAt(l.sacc), l.slen,
                                      *rec.aligns[size_t(l.align)]);
        }
}

void AlignMapStats::runCalls(AlignMapStatsRecord& rec) {
    PairwiseStats* stats = phase->pairwiseStats;
    Sequence* seq = &rec.seq;
    for (AlignMapStatsRecord::Op& op : rec.ops) {
        switch (op.kind) {
        case AlignMapStatsRecord::READ:
            stats->addReadToStats(seq, op.flagA, op.value, op.flagB, op.flagC, -1);
            break;
        case AlignMapStatsRecord::UNIQUE:
            // The counts and the later stages use the copied read, so the id and length from start
            // are not enough.
            SAFE_ASSERT(rec.readCopied);
        {
            PairwiseStats::UniqueRows& r = rows[0];
            stats->addUniqueReadCounts(seq, rec.aligns[size_t(op.first)], op.flagB, true, r);
            // Replaces the op's values with the pass and the bounds S and U, which lets later
            // stages skip the op or rebuild its rows without repeating the counts.
            op.value = r.pass;
            op.start = r.S;
            op.end = r.U;
            break;
        }
        case AlignMapStatsRecord::REPEAT_DEPTH:
            stats->addRepeatReadToDepthStats(rec.seqId, op.value, op.start, op.end);
            break;
        case AlignMapStatsRecord::GENE_DEPTH:
            stats->incrPerGeneDepth(rec.seqId, rec.genes[size_t(op.first)]);
            break;
        case AlignMapStatsRecord::CHIMERIC:
            // Each group gets a single alignment, taken from consecutive indexes: first 3 and
            // count 2 give the groups {aligns[3]} and {aligns[4]}. The pointers are borrowed from
            // the record's pool.
            rec.groups.resize(size_t(op.count));
            for (int g = 0; g < op.count; g++) {
                rec.groups[size_t(g)].clear();
                rec.groups[size_t(g)].push_back(rec.aligns[size_t(op.first + g)]);
            }
            stats->addChimericReadToStats(rec.seqId, rec.groups);
            break;
        case AlignMapStatsRecord::TRANSCRIPT:
            stats->addTranscriptReadToStats(op.value, rec.hits[size_t(op.first)]);
            break;
        case AlignMapStatsRecord::NUM_USED:
            stats->addNumUsed(rec.seqId, op.value);
            break;
        case AlignMapStatsRecord::PAIR_LINE:
            break;  // runLines
        }
    }
}
