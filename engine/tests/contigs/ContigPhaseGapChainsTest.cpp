/*
 * Checks how ContigPhase fills a gap inside a scaffold with another scaffold, using read pairs
 * that link the candidate to the chords on both sides. The fixture builds the graph, the library
 * and the pairs first, then the contigs, and at last joins two of them over a gap of 100. The
 * tests run chainGaps for the choice of a candidate and fillScaffoldGap for the regions that a
 * filled gap is replaced with.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

using P = HandChordGraph::Piece;

// Target T = c0, gap of 100, c1 (two chords of 200 columns); candidate K = a one-contig run of
// kn chords of 100 columns. Each K chord holds one read whose mate lies in c0 (the read points
// back, to K's 5' side) and one whose mate lies in c1 (pointing forward).
struct GapFixture {
    HandChordGraph h;
    Chord* c0;
    Chord* c1;
    std::vector<Chord*> k;
    std::unique_ptr<ContigPhase> p;
    Scaffold* t = nullptr;

    explicit GapFixture(int kn, int pairsToC1) {
        // The store needs a read file before the library can be set on sfmList[0] below.
        addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
        PairedEndInfo& pi = *h.g.store->pairInfo;
        const int libId = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        h.g.store->sfmList[0]->libraryId = libId;
        PairedEndInfo::PairedEndLibrary& lib = pi.libraries[size_t(libId)];
        // The library's pair distances are given by hand, 100 to 1000 with an average of 500, so
        // none have to be estimated from reads.
        lib.userSet = true;
        lib.userMinDist = 100;
        lib.userMaxDist = 1000;
        lib.userAvgDist = 500;
        // The threshold lies below the 100 and 200 columns of the chords used here.
        h.g.ctx->largeContigThresh = 50;
        c0 = h.chord(HandChordGraph::randomBases(200, 1));
        c1 = h.chord(HandChordGraph::randomBases(200, 2));
        h.reads(2, {P{c0, 0, 200}});
        h.reads(2, {P{c1, 0, 200}});
        for (int i = 0; i < kn; i++) {
            k.push_back(h.chord(HandChordGraph::randomBases(100, unsigned(10 + i))));
            h.reads(2, {P{k.back(), 0, 100}});
            // The read joins the end of the previous chord to the start of this one, so the run
            // becomes a single contig.
            if (i > 0) h.read({P{k[size_t(i - 1)], 90, 10}, P{k.back(), 0, 10}});
        }
        // The number of pairs is kn plus pairsToC1, as long as pairsToC1 is not above kn: (4, 4)
        // gives 8 pairs and (7, 0) gives 7.
        for (int i = 0; i < kn; i++) {
            pair(P{k[size_t(i)], 30, 20, true}, P{c0, 150, 20});
            if (i < pairsToC1) pair(P{k[size_t(i)], 50, 20}, P{c1, 30, 20, true});
        }
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
        t = scaffoldOf(c0);
        // The target scaffold t now holds three regions: c0, the gap at index 1, and c1.
        p->concatScaffolds(t, scaffoldOf(c1), nullptr, 100);
    }
    ~GapFixture() {
        delete p->scaffoldList;
        delete p->threshold;
    }
    // Adds two single reads and then marks them as the left and right half of a pair. The length
    // of 20 matches the 20 columns of the pieces passed in.
    void pair(P read, P mate) {
        const int a = h.read({read});
        const int b = h.read({mate});
        h.g.store->scmList[size_t(a)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_LEFT, 0, 1);
        h.g.store->scmList[size_t(b)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_RIGHT, 0, 1);
    }
    Scaffold* scaffoldOf(Chord* c) { return p->chordScaffolds[size_t(c->getId())]; }
};

}  // namespace

TEST(ContigPhaseGapChainsTest, CandidateMovedIntoTheGap) {
    GapFixture f(4, 4);
    ASSERT_EQ(f.t->getNumRegions(), 3);
    ASSERT_EQ(f.p->scaffoldList->numScaffolds, 2);
    Scaffold* k = f.scaffoldOf(f.k[0]);
    // The id is kept because the scaffold is gone from the list once its chords have moved.
    const int kid = k->id;
    f.p->chainGaps(false);
    EXPECT_EQ(f.p->scaffoldList->getScaffold(kid), nullptr);
    ASSERT_EQ(f.t->getNumRegions(), 8);  // c0, gap, k0..k3, gap, c1
    EXPECT_EQ(f.t->regions[0].chordId, f.c0->getId());
    EXPECT_EQ(f.t->regions[1].chordId, INTNULL);
    // The old gap is split in two; the part before the candidate must be at least 25 long.
    EXPECT_GE(f.t->regions[1].endCol, 25);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(f.t->regions[size_t(2 + i)].chordId, f.k[size_t(i)]->getId()) << i;
        // An otherId of 0 shows that the chords were moved into the target and not copied, so both
        // tables must now lead there.
        EXPECT_EQ(f.t->regions[size_t(2 + i)].otherId, 0);
        EXPECT_EQ(f.t->regions[size_t(2 + i)].scaffoldId, f.t->id);
        EXPECT_EQ(f.p->chordScaffolds[size_t(f.k[size_t(i)]->getId())], f.t);
        EXPECT_EQ(f.p->chordMarks[size_t(f.k[size_t(i)]->getId())], 2 + i);
    }
    EXPECT_EQ(f.t->regions[7].chordId, f.c1->getId());
    // c1 was region 2; four chords and one more gap in front of it make it region 7.
    EXPECT_EQ(f.p->chordMarks[size_t(f.c1->getId())], 7);
    EXPECT_EQ(f.t->secondRegions.size(), 8u);
}

TEST(ContigPhaseGapChainsTest, TooFewPairsOrOneSideOnly) {
    {
        // Three pairs to either side are too few, where the four to either side of the test before
        // suffice.
        GapFixture f(3, 3);  // 6 evidence pairs
        f.p->chainGaps(false);
        EXPECT_EQ(f.t->getNumRegions(), 3);
        EXPECT_EQ(f.p->scaffoldList->numScaffolds, 2);
    }
    {
        // One pair more than in the block above, but none of them reaches c1, so the candidate is
        // not placed.
        GapFixture f(7, 0);  // 7 pairs, all on the 5' side of the gap
        f.p->chainGaps(false);
        EXPECT_EQ(f.t->getNumRegions(), 3);
    }
}

TEST(ContigPhaseGapChainsTest, FillerGapsDroppedWhenGraphLinksInFinishMode) {
    for (bool finish : {false, true}) {
        GapFixture f(1, 0);
        f.h.g.ctx->finishMode = finish;
        Chord* k0 = f.k[0];
        // The read is added after the contigs were built, so the graph links c0 to k0 while they
        // are still in separate scaffolds.
        f.h.read({P{f.c0, 190, 10}, P{k0, 0, 10}});  // c0's 3' end to k0's 5' end
        Scaffold* k = f.scaffoldOf(k0);
        // The gaps wanted around the filler are 40 and 60. Normally that gives c0, 40, k0, 60, c1.
        // In finish mode the linked side needs no gap, which leaves c0, k0, 60, c1; the second gap
        // stays because nothing links k0 to c1.
        f.p->fillScaffoldGap(f.t, 1, k, false, false, 40, 60);
        ASSERT_EQ(f.t->getNumRegions(), finish ? 4 : 5);
        EXPECT_EQ(f.t->regions[1].chordId, finish ? k0->getId() : INTNULL);
        EXPECT_EQ(f.t->regions[size_t(finish ? 2 : 3)].endCol, 60);
    }
}
