/*
 * Tests which reads AlignPhase puts into its seed table, in what order, and how large-genome mode
 * handles reads and chords of very high copy number. SeedSetup builds a graph read by read, and
 * LargeSetup adds a job with hand-made overlaps. Reads and chords come first, then build() or
 * buildLarge(), then a direct call of one phase method. The outcome is read from the phase's setup
 * list and queue, the store's complete and repeat flags, the chords and the job's list of changed
 * reads.
 */
#include "phases/AlignPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "PhaseTestUtil.h"
#include "SeqCacheSetup.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "overlap/LongSeedTable.h"
#include "overlap/SeedTable.h"
#include "phases/AlignAsmJob.h"
#include "phases/SeqQueue.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

/// Bases of a read: a pattern varied by a seed so that reads differ.
std::string readBases(int n, int seed) {
    std::string s = acgtPattern(n, seed);
    // Every eleventh base is replaced, starting at seed % 7. With seed 3 positions 3, 14 and 25
    // become A, C and G, since (3 * 7 + 3) % 4 is 0, then 1, then 2.
    for (int i = seed % 7; i < n; i += 11) s[size_t(i)] = "ACGT"[(i * 7 + seed) % 4];
    return s;
}

/// An assembly graph with packed reads; the phase is built once every read is added.
struct SeedSetup {
    ChordGraphSetup g;
    std::unique_ptr<AlignPhase> phase;
    // Each read is written to an input file of its own, and the counter keeps those names apart.
    int nextFile = 0;

    int addRead(const std::string& bases, const std::string& name = "") {
        // Without a name the read is called after the store's current count, which grows with each
        // read and so keeps the default names distinct.
        const std::string n = name.empty() ? "r" + std::to_string(g.store->getNumSequences()) : name;
        const int id = addTestReads(*g.store, g.dir.file("f" + std::to_string(nextFile++) + ".fna"), {{n, bases}});
        g.matrix->constructorPart2();
        return id;
    }
    // The store's count serves as the seed, so reads of equal length still differ in sequence.
    int addRead(int length) { return addRead(readBases(length, g.store->getNumSequences())); }
    Chord* chord(int length) { return g.addChord(acgtPattern(length)); }
    /// Read positions from..to, forward, over the chord's columns from col.
    void lay(Chord* c, int read, int from, int to, int col) {
        // Both ends are inclusive here, while addSeqToChord takes an exclusive end. Positions
        // 31..70 at column 160 give 40 bases over columns 160..199, which just reaches the end of
        // a 200-base chord.
        const int n = to - from + 1;
        // The bases laid come from the pattern for that column, not from the read's own sequence.
        // These tests depend on positions and not on matching bases.
        ASSERT_TRUE(g.matrix->addSeqToChord(c, col, n, read, from, to + 1, stringbuffer(acgtPattern(n, col).c_str())));
    }
    AlignPhase& build(bool longMode) {
        // Set on every build, so a test that wants large-genome mode has to switch it on
        // afterwards, as buildLarge does.
        g.ctx->largeGenome = false;
        phase.reset(new AlignPhase(g.ctx.get(), g.matrix, nullptr, longMode));
        if (longMode) {
            // asmInitSeedTable is called directly in these tests, so the table it fills must be
            // put in place first: the long one for the long pass, the ordinary one otherwise.
            phase->longSeedTable = new LongSeedTable(g.ctx.get(), 20, 100000);
        } else {
            phase->seedTable = new SeedTable(g.store->getNumSequences(), 1000, 12, 1);
        }
        return *phase;
    }
    // The ids in the order of the phase's setup list, which is the order the tests compare.
    std::vector<int> seedOrder() const {
        std::vector<int> ids;
        for (const SetupSeqIdInfo& s : phase->setupSeqIdList) ids.push_back(s.seqId);
        return ids;
    }
    // Means being in the setup list; a read left out may be either complete or still open in the
    // store.
    bool takesPart(int id) const {
        const std::vector<int> ids = seedOrder();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
};

}  // namespace

TEST(AlignPhaseSeed, EmptyGraphTakesEveryLongEnoughRead) {
    SeedSetup t;
    const int r49 = t.addRead(49), r50 = t.addRead(50), repeat = t.addRead(60), outlier = t.addRead(60),
              done = t.addRead(60);
    // Three reads of the same sufficient length differ only in their flags: repeat and outlier
    // keep a read out, while complete does not when the graph is empty.
    t.g.store->setSeqRepeat(repeat, true);
    t.g.store->scmList[size_t(outlier)].setFlags(SeqCacheMetadata::OUTLIER);
    t.g.store->setSeqComplete(done);
    AlignPhase& p = t.build(false);
    p.asmInitSeedTable();
    EXPECT_FALSE(t.takesPart(r49));
    EXPECT_TRUE(t.takesPart(r50));
    EXPECT_FALSE(t.takesPart(repeat));
    EXPECT_FALSE(t.takesPart(outlier));
    EXPECT_TRUE(t.takesPart(done));
    // A complete read with no place in the graph is opened again, so that it can be aligned.
    EXPECT_FALSE(t.g.store->isSeqComplete(done));
    EXPECT_EQ(p.setupSeqIdList.size(), 2u);
    EXPECT_GT(p.seedTable->getNumSeeds(), 0u);
    // 60 bases outscore 50.
    EXPECT_EQ(t.seedOrder(), (std::vector<int>{done, r50}));
}

TEST(AlignPhaseSeed, LongPassTakesReadsOf170BasesOrMore) {
    SeedSetup t;
    const int r169 = t.addRead(169), r170 = t.addRead(170);
    AlignPhase& p = t.build(true);
    p.asmInitSeedTable();
    EXPECT_EQ(t.seedOrder(), std::vector<int>{r170});
    // The read below the limit is not merely left out of the table; it is also marked complete.
    EXPECT_TRUE(t.g.store->isSeqComplete(r169));
    EXPECT_FALSE(t.g.store->isSeqComplete(r170));
}

TEST(AlignPhaseSeed, CompleteReadsReopenWithEnoughUnalignedBases) {
    struct Case {
        bool longMode;
        int unaligned;
        bool reopened;
    };
    // The values sit on both sides of each limit: 4 and 5 unaligned bases in the main pass, 30 and
    // 31 in the long pass.
    for (const Case& k : {Case{false, 4, false}, Case{false, 5, true}, Case{true, 30, false}, Case{true, 31, true}}) {
        SCOPED_TRACE(std::to_string(k.unaligned));
        SeedSetup t;
        // The spanning read s is the chord's interior representative; r lies inside, away
        // from the chord's dead ends.
        const int len = 200, chordLen = 400;
        const int s = t.addRead(chordLen), r = t.addRead(len);
        Chord* c = t.chord(chordLen);
        t.lay(c, s, 1, chordLen, 0);
        // With 5 unaligned bases, positions 1..195 cover columns 100..294 of 400, and the read's
        // last 5 bases stay off the chord.
        t.lay(c, r, 1, len - k.unaligned, 100);
        t.g.store->setSeqComplete(s);
        t.g.store->setSeqComplete(r);
        AlignPhase& p = t.build(k.longMode);
        p.asmInitSeedTable();
        EXPECT_TRUE(t.takesPart(s));
        // The queue may not exist, so its flags are checked only when it does. A representative is
        // forced even though none of its own bases are unaligned.
        EXPECT_TRUE(p.seqQueue == nullptr || p.seqQueue->activeSeqs[size_t(s)].force);
        EXPECT_EQ(t.takesPart(r), k.reopened);
        EXPECT_EQ(t.g.store->isSeqComplete(r), !k.reopened);
        // This read comes back for its unaligned bases and not as a representative, so it is not
        // forced.
        if (k.reopened && p.seqQueue != nullptr) {
            EXPECT_FALSE(p.seqQueue->activeSeqs[size_t(r)].force);
        }
    }
}

TEST(AlignPhaseSeed, RepresentativesAtChordEnds) {
    SeedSetup t;
    const int x = t.addRead(100), y = t.addRead(100), z = t.addRead(100);
    Chord* a = t.chord(200);
    Chord* b = t.chord(200);
    Chord* c = t.chord(200);
    // x and z cross a -> b with their a nodes starting at read position 1; y crosses c -> a -> b
    // with its a node starting near its middle: y represents a's edges, x (whose b node starts
    // at its middle) b's.
    t.lay(a, x, 1, 50, 150);
    t.lay(b, x, 51, 100, 0);
    // The three nodes of y cover positions 1..30, 31..70 and 71..100, so its node on a starts at
    // 31, while those of x and z start at 1.
    t.lay(c, y, 1, 30, 0);
    t.lay(a, y, 31, 70, 160);
    t.lay(b, y, 71, 100, 0);
    t.lay(a, z, 1, 60, 140);
    t.lay(b, z, 61, 100, 0);
    // All three reads are fully aligned and complete, so only the part of representative can bring
    // one back.
    for (int r : {x, y, z}) t.g.store->setSeqComplete(r);
    AlignPhase& p = t.build(false);
    p.asmInitSeedTable();
    EXPECT_TRUE(t.takesPart(x));
    EXPECT_TRUE(t.takesPart(y));
    EXPECT_FALSE(t.takesPart(z));
    // A read that represents nothing keeps its complete flag and stays out of the seed table.
    EXPECT_TRUE(t.g.store->isSeqComplete(z));
    EXPECT_FALSE(t.g.store->isSeqComplete(x));
    EXPECT_TRUE(p.seqQueue->activeSeqs[size_t(x)].force);
}

// Adds the same reads in both orders. The ids change, so the results are compared by name.
TEST(AlignPhaseSeed, OrderByQualityThenHashWhateverTheReadIds) {
    const std::string p = readBases(80, 1), q = readBases(80, 2), longer = readBases(90, 3);
    std::vector<std::string> orders[2];
    for (int flip = 0; flip < 2; flip++) {
        SeedSetup t;
        std::vector<std::pair<std::string, std::string>> reads = {{"p", p}, {"q", q}, {"long", longer}};
        if (flip) std::reverse(reads.begin(), reads.end());
        for (const auto& r : reads) t.addRead(r.second, r.first);
        t.build(false).asmInitSeedTable();
        for (int id : t.seedOrder()) orders[flip].push_back(t.g.store->getAccno(id));
    }
    EXPECT_EQ(orders[0], orders[1]);
    ASSERT_EQ(orders[0].size(), 3u);
    // Only the 90-base read's place is fixed. The other two are equally long, and the test asks
    // just that their order is the same both times.
    EXPECT_EQ(orders[0][0], "long");
}

// ---------------------------------------------------------------------------------------------
// Large-genome tests.

namespace {

// The job has its own small table, separate from the phase's. It does not exist until
// buildLarge(), so overlap() may be called only after that.
struct LargeSetup : SeedSetup {
    std::unique_ptr<SeedTable> table{new SeedTable(1, 1000, 12, 1)};
    std::unique_ptr<AlignAsmJob> job;
    std::vector<std::unique_ptr<DiffAlign>> owned;

    AlignPhase& buildLarge() {
        AlignPhase& p = build(false);
        // Has to follow build(), which switches the mode off.
        g.ctx->largeGenome = true;
        job.reset(new AlignAsmJob(table.get(), nullptr, g.store));
        return p;
    }
    // The query id is copied from the job, so job->queryId must be set before the first overlap is
    // added. A subject start above its end gives a reverse overlap.
    DiffAlign* overlap(int subj, int ss, int se, bool used = true) {
        owned.emplace_back(new DiffAlign());
        DiffAlign* a = owned.back().get();
        a->queryId = job->queryId;
        a->subjId = subj;
        a->queryStart = 1;
        a->queryEnd = 100;
        a->subjStart = ss;
        a->subjEnd = se;
        a->used = used;
        job->overlaps.push_back(a);
        return a;
    }
};

}  // namespace

TEST(AlignPhaseLargeGenome, StartTestCountsUsedOverlapsAndMarksNearlyCoveredSubjects) {
    // The limit is tried from both sides: 5000 used overlaps let the query go on, 5001 make the
    // test skip it.
    for (int numUsed : {5000, 5001}) {
        SCOPED_TRACE(numUsed);
        LargeSetup t;
        const int q = t.g.addRead(100), other = t.g.addRead(100);
        const int s100 = t.g.addRead(100), s100b = t.g.addRead(100), s101 = t.g.addRead(101), s101b = t.g.addRead(101);
        const int wasRepeat = t.g.addRead(100), wasComplete = t.g.addRead(100);
        t.g.store->setSeqRepeat(wasRepeat, true);
        t.g.store->setSeqComplete(wasComplete);
        AlignPhase& p = t.buildLarge();
        t.job->queryId = q;
        // Of 100 bases 70 are not enough to mark a subject, but 71 are, even on the reverse strand
        // and in an unused overlap. For 101 bases the line also falls between 70 and 71.
        t.overlap(s100, 1, 70);
        t.overlap(s100b, 71, 1, false);
        t.overlap(s101, 1, 70);
        t.overlap(s101b, 1, 71);
        t.overlap(wasRepeat, 1, 100);
        t.overlap(wasComplete, 1, 100);
        while (int(t.job->overlaps.size()) < numUsed + 2) t.overlap(other, 1, 10);
        // Together with the unused overlap of s100b this makes two unused ones. The list was
        // filled to numUsed + 2, so exactly numUsed remain used.
        t.job->overlaps.back()->used = false;  // one unused among the filler
        const bool skip = p.asmLargeGenomeStartTest(t.job.get(), false, INTNULL);
        EXPECT_EQ(skip, numUsed == 5001);
        if (!skip) {
            EXPECT_FALSE(t.g.store->isRepeatSeq(q));
            continue;
        }
        EXPECT_TRUE(t.g.store->isRepeatSeq(q));
        EXPECT_TRUE(t.g.store->isSeqComplete(q));
        EXPECT_FALSE(t.g.store->isRepeatSeq(s100));
        EXPECT_TRUE(t.g.store->isRepeatSeq(s100b));
        EXPECT_FALSE(t.g.store->isRepeatSeq(s101));
        EXPECT_TRUE(t.g.store->isRepeatSeq(s101b));
        // A subject that was already complete is still marked as a repeat.
        EXPECT_TRUE(t.g.store->isRepeatSeq(wasComplete));
        // Lists only subjects that were neither repeat nor complete before. The query itself,
        // wasRepeat and wasComplete are absent.
        EXPECT_EQ(t.job->changedSeqIds, (std::vector<int>{s100b, s101b}));
    }
}

// Both kinds of query are skipped, but the marks differ: a complete query stays unmarked while its
// subject becomes a repeat, and a contained query is marked while its subject is left alone.
TEST(AlignPhaseLargeGenome, StartTestOnCompleteOrContainedQuery) {
    for (bool contained : {false, true}) {
        SCOPED_TRACE(contained);
        LargeSetup t;
        const int q = t.g.addRead(100), s = t.g.addRead(100);
        if (!contained) t.g.store->setSeqComplete(q);
        AlignPhase& p = t.buildLarge();
        t.job->queryId = q;
        t.job->containFlag = contained;
        for (int i = 0; i < 5001; i++) t.overlap(s, 1, 100);
        EXPECT_TRUE(p.asmLargeGenomeStartTest(t.job.get(), false, INTNULL));
        EXPECT_EQ(t.g.store->isRepeatSeq(q), contained);
        EXPECT_EQ(t.g.store->isRepeatSeq(s), !contained);
    }
    // With large-genome mode off even 5001 used overlaps change nothing, and the query goes on.
    LargeSetup off;
    off.g.addRead(100);
    AlignPhase& p = off.buildLarge();
    off.g.ctx->largeGenome = false;
    off.job->queryId = 0;
    for (int i = 0; i < 5001; i++) off.overlap(0, 1, 100);
    EXPECT_FALSE(p.asmLargeGenomeStartTest(off.job.get(), false, INTNULL));
}

TEST(AlignPhaseLargeGenome, EndTestRemovesHighCopyChords) {
    struct Case {
        const char* what;
        int nodes, edgesAtEnd0, edgesAtEnd1;
        bool highCopy;
    };
    // Each limit is tested alone, just at it and one above it, with the other count kept at zero
    // in the table.
    const Case cases[] = {{"7000 nodes", 7000, 0, 0, false},
                          {"7001 nodes", 7001, 0, 0, true},
                          {"20 edges", 0, 10, 10, false},
                          {"21 edges", 0, 10, 11, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        LargeSetup t;
        const int q = t.g.addRead(100), mate = t.g.addRead(100);
        Chord* hub = t.chord(300);
        // The query and its mate lie on columns 100..199 and 150..249, clear of both chord ends,
        // so they add no edges.
        t.lay(hub, q, 1, 100, 100);
        t.lay(hub, mate, 1, 100, 150);
        // Neighbours: one read each, crossing into the hub at either end.
        std::vector<int> neighbourIds;
        for (int end = 0; end < 2; end++) {
            for (int e = 0; e < (end == 0 ? k.edgesAtEnd0 : k.edgesAtEnd1); e++) {
                const int r = t.g.addRead(100);
                Chord* n = t.chord(100);
                neighbourIds.push_back(n->getId());
                // At end 0 a read leaves the last 50 columns of its neighbour and enters the hub
                // at column 0. At end 1 it leaves the hub's columns 250..299 and enters the
                // neighbour at column 0.
                if (end == 0) {
                    t.lay(n, r, 1, 50, 50);
                    t.lay(hub, r, 51, 100, 0);
                } else {
                    t.lay(hub, r, 1, 50, 250);
                    t.lay(n, r, 51, 100, 0);
                }
            }
        }
        // The id is saved now because a high-copy hub is removed by the test below, after which
        // its pointer must not be used.
        const int hubId = hub->getId();
        // Confirms that the reads laid above really made the intended edges before the limit is
        // tested.
        ASSERT_EQ(hub->getNumEdges(0), k.edgesAtEnd0);
        ASSERT_EQ(hub->getNumEdges(1), k.edgesAtEnd1);
        // Overwriting the count stands in for laying thousands of reads; the hub really holds only
        // the two laid above.
        if (k.nodes > 0) hub->numNodes = k.nodes;  // depth as the test sees it
        AlignPhase& p = t.buildLarge();
        t.job->queryId = q;
        EXPECT_EQ(p.asmLargeGenomeEndTest(t.job.get()), k.highCopy);
        if (!k.highCopy) {
            EXPECT_NE(t.g.matrix->getChord(hubId), nullptr);
            continue;
        }
        EXPECT_EQ(t.g.matrix->getChord(hubId), nullptr);
        EXPECT_TRUE(t.g.matrix->getSeqList(q).isNull());
        EXPECT_TRUE(t.g.store->isRepeatSeq(q));
        EXPECT_TRUE(t.g.store->isRepeatSeq(mate));
        EXPECT_TRUE(t.g.store->isSeqComplete(mate));
        // The query, its mate and one crossing read for each edge: 2 in the case of 7001 nodes, 23
        // in the case of 21 edges.
        EXPECT_EQ(t.job->changedSeqIds.size(), size_t(2 + k.edgesAtEnd0 + k.edgesAtEnd1));
        // The neighbours stay in the graph when the hub goes, but each is flagged as a repeat.
        for (int id : neighbourIds) EXPECT_TRUE(t.g.matrix->getChord(id)->isRepeat);
    }
}
