/*
 * Tests how a job claims reads and chords for an update and gives them back. asmJobLockUpdate
 * writes the job's group id into lockSeqGroupIds for the query and its used subjects, and into the
 * locks of the chords around the query; asmJobLockFinish clears them. If another group holds one
 * of these, the call fails, stores that group in conflictGroupId and leaves no claim of its own
 * behind. LockGraph builds the chords, the phase and the job, and expectAllFree closes each
 * locking test.
 */
#include "phases/AlignPhase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "overlap/SeedTable.h"
#include "phases/AlignAsmJob.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

// The phase shifts the start within ACGT, so pattern(n, from) equals the chord's own text from
// column from onward. That is how lay gives reads bases that agree with the columns under them.
std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

/// Chords c[0] .. c[5] joined in a chain by reads crossing from each chord into the next;
/// the query lies in c[0] only, so its lock set is c[0], c[1] (one edge) and c[2] (one more).
struct LockGraph {
    ChordGraphSetup g{true};
    std::vector<Chord*> c;
    int query, subj1, subj2;
    PairwiseStats stats{g.store};
    SeedTable table{16, 200, 16, 12};
    std::unique_ptr<AlignPhase> phase;
    std::unique_ptr<AlignAsmJob> job;
    std::vector<std::unique_ptr<DiffAlign>> aligns;

    LockGraph() {
        g.ctx->numCPU = 2;
        for (int i = 0; i < 6; i++) {
            stringbuffer cols(pattern(200).c_str());
            Chord* ch = new Chord(INTNULL, 200, cols, {}, true);
            g.matrix->getChordCache()->addChord(ch);
            ch->recomputeColDepthDiff();
            c.push_back(ch);
        }
        // Five reads link the six chords. Each puts its bases 1 to 50 on the last 50 columns of
        // one chord, from column 150, and bases 51 to 100 on the first 50 columns of the next.
        for (int i = 0; i + 1 < 6; i++) {
            const int r = g.addRead(100);
            lay(c[size_t(i)], r, 150, 50, 1);
            lay(c[size_t(i) + 1], r, 0, 50, 51);
        }
        query = g.addRead(100);
        lay(c[0], query, 20, 100, 1);
        subj1 = g.addRead(100);
        subj2 = g.addRead(100);
        phase.reset(new AlignPhase(g.ctx.get(), g.matrix, &stats, false));
        // One entry per read, so this has to come after the last addRead; a read added later would
        // have no entry.
        phase->lockSeqGroupIds.assign(size_t(g.store->getNumSequences()), INTNULL);
        job.reset(new AlignAsmJob(&table, nullptr, g.store));
        job->queryId = query;
        job->groupId = 5;
    }

    // A separate void method because gtest's fatal assertions cannot be used in a constructor. A
    // failure leaves only this call, and the constructor goes on.
    void lay(Chord* ch, int id, int from, int n, int start) {
        ASSERT_TRUE(g.matrix->addSeqToChord(ch, from, n, id, start, start + n, stringbuffer(pattern(n, from).c_str())));
    }

    void overlap(int subj, bool used = true) {
        aligns.emplace_back(new DiffAlign());
        DiffAlign* a = aligns.back().get();
        a->queryId = query;
        a->subjId = subj;
        a->used = used;
        job->overlaps.push_back(a);
    }

    int holder(Chord* ch) const { return g.matrix->getChordCache()->getLockHolder(ch->getId()); }

    /// No read entry, no chord lock and no locking id left.
    void expectAllFree() const {
        for (int v : phase->lockSeqGroupIds) EXPECT_EQ(v, INTNULL);
        ChordCache* cache = g.matrix->getChordCache();
        for (int id = 0; id < cache->getNumChords(); id++) EXPECT_EQ(cache->getLockHolder(id), INTNULL) << id;
        EXPECT_EQ(ChordCache::lockingId(), INTNULL);
    }
};

// From c[0] the first linking read leads to c[1] and the second to c[2]. c[3] is a third step away
// and must stay free.
TEST(AlignPhaseLock, ReadsChordsAndTwoEdgeHopsAreTakenAndReleased) {
    LockGraph t;
    t.overlap(t.subj1);
    t.overlap(t.subj2, false);  // not used: not locked
    ASSERT_TRUE(t.phase->asmJobLockUpdate(t.job.get()));
    EXPECT_FALSE(t.job->lockFailed);
    EXPECT_EQ(t.job->lockedSeqIds, (std::vector<int>{t.query, t.subj1}));
    EXPECT_EQ(t.phase->lockSeqGroupIds[size_t(t.query)], 5);
    EXPECT_EQ(t.phase->lockSeqGroupIds[size_t(t.subj1)], 5);
    EXPECT_EQ(t.phase->lockSeqGroupIds[size_t(t.subj2)], INTNULL);
    EXPECT_EQ(t.holder(t.c[0]), 5);
    EXPECT_EQ(t.holder(t.c[1]), 5);
    EXPECT_EQ(t.holder(t.c[2]), 5);
    EXPECT_EQ(t.holder(t.c[3]), INTNULL);

    // A chord made during the update is locked to the job and released with the others.
    ChordGraphSetup& g = t.g;
    stringbuffer cols(pattern(50).c_str());
    Chord* made = new Chord(INTNULL, 50, cols, {}, true);
    g.matrix->getChordCache()->addChord(made);
    EXPECT_EQ(t.holder(made), 5);

    t.phase->asmJobLockFinish(t.job.get());
    t.expectAllFree();
}

TEST(AlignPhaseLock, HeldReadNamesItsHolderAndLeavesEveryEntryFree) {
    struct Case {
        const char* name;
        bool queryHeld;
    };
    for (const Case& k : {Case{"query", true}, Case{"subject", false}}) {
        SCOPED_TRACE(k.name);
        LockGraph t;
        t.overlap(t.subj1);
        t.overlap(t.subj2);
        // The held subject is the second one, so the query and subj1 come before it in the job and
        // must not keep an entry after the failure. No asmJobLockFinish follows: the failed call
        // has to clean up alone.
        const int held = k.queryHeld ? t.query : t.subj2;
        t.phase->lockSeqGroupIds[size_t(held)] = 7;
        EXPECT_FALSE(t.phase->asmJobLockUpdate(t.job.get()));
        EXPECT_TRUE(t.job->lockFailed);
        EXPECT_EQ(t.job->conflictGroupId, 7);
        // The entry set by the test itself is cleared first, since expectAllFree accepts no holder
        // at all.
        t.phase->lockSeqGroupIds[size_t(held)] = INTNULL;
        t.expectAllFree();
    }
}

TEST(AlignPhaseLock, ReadAlreadyHeldByTheSameJobIsNoConflict) {
    LockGraph t;
    t.overlap(t.subj1);
    t.overlap(t.subj1);   // the same subject twice
    t.overlap(t.query);   // the query as its own subject
    ASSERT_TRUE(t.phase->asmJobLockUpdate(t.job.get()));
    EXPECT_EQ(t.job->lockedSeqIds, (std::vector<int>{t.query, t.subj1}));
    t.phase->asmJobLockFinish(t.job.get());
    t.expectAllFree();
}

TEST(AlignPhaseLock, HeldChordNamesItsHolderAndFreesTheChordsTaken) {
    for (int heldChord : {0, 1, 2}) {
        SCOPED_TRACE(heldChord);
        LockGraph t;
        t.overlap(t.subj1);
        ChordCache* cache = t.g.matrix->getChordCache();
        const int id = t.c[size_t(heldChord)]->getId();
        // Writes the lock directly to act as another holder. The id divided by pageSize picks the
        // page and the remainder picks the slot in it.
        cache->lockPages[id / ChordCache::pageSize][id % ChordCache::pageSize].store(9);
        EXPECT_FALSE(t.phase->asmJobLockUpdate(t.job.get()));
        EXPECT_TRUE(t.job->lockFailed);
        EXPECT_EQ(t.job->conflictGroupId, 9);
        cache->lockPages[id / ChordCache::pageSize][id % ChordCache::pageSize].store(INTNULL);
        t.expectAllFree();
    }
}

// Null entries go as well as duplicates, so eight values shrink to four. The 0 stays, as it is a
// valid id and not null.
TEST(AlignPhaseLock, SortAndUniqueify) {
    std::vector<int> v{5, INTNULL, 3, 5, 9, 3, INTNULL, 0};
    sortAndUniqueify(v);
    EXPECT_EQ(v, (std::vector<int>{0, 3, 5, 9}));
    std::vector<int> none;
    sortAndUniqueify(none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
