// Large-genome scaffold gaps: which reads near a gap bring their unaligned mates, and when a
// gap is recorded after the sub-assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "SeqCacheSetup.h"
#include "chords/ChordEdge.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/IntNull.h"

namespace {

using P = HandChordGraph::Piece;

ChordRegion contig(const Chord* c) {
    ChordRegion r;
    r.chordId = c->getId();
    r.endCol = c->getLength();
    r.scaffoldId = 0;
    r.contigNum = c->getId() + 1;
    r.inContig = 1;
    r.inTargetRegion = 1;
    return r;
}

ChordRegion gap(int length) {
    ChordRegion r;
    r.endCol = length;
    r.scaffoldId = 0;
    r.inTargetRegion = 1;
    return r;
}

/// A graph over a read store with one read file and one paired library (preset distances).
struct MateGraph : DetangleFixture {
    ScaffoldList list;
    PairedEndInfo::PairedEndLibrary* lib;

    MateGraph() {
        addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
        PairedEndInfo& pi = *h.g.store->pairInfo;
        const int id = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        h.g.store->sfmList[0]->libraryId = id;
        h.g.store->sfmList[0]->numPairedReads = 1;
        lib = &pi.libraries[size_t(id)];
        lib->userSet = true;
        lib->userMinDist = 0;
        lib->userMaxDist = 6000;
        lib->userAvgDist = 3000;
    }
    Chord* randomChord(int n) { return chord(HandChordGraph::randomBases(n, unsigned(matrix().getNumChords() + 11))); }
    Scaffold* scaffold(const std::vector<ChordRegion>& regions) {
        Scaffold* s = new Scaffold();
        list.addScaffold(s);
        s->regions = regions;
        for (ChordRegion& r : s->regions)
            if (r.scaffoldId != INTNULL) r.scaffoldId = s->id;
        s->secondRegions.assign(regions.size(), ChordRegion());
        return s;
    }
    /// A read of the chord (reverse: it runs reverse-complemented) whose mate of mateLength
    /// bases lies in no chord; returns the read's id (the mate is the next id).
    int withMate(Chord* c, bool reverse, int mateLength = 60, int from = 0) {
        const int id = read({P{c, from, 20, reverse}});
        h.g.store->scmList[size_t(id)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_LEFT, 0, 1);
        const int mate = h.g.addRead(mateLength, SeqCacheMetadata::PAIR_RIGHT);
        EXPECT_EQ(mate, id + 1);
        return id;
    }
    std::vector<int> gathered(const Scaffold* s, int j) {
        std::vector<int> v;
        for (const auto& r : phase.gatherGapReads(s, j)) {
            EXPECT_EQ(r.otherId, r.seqId + 1);
            v.push_back(r.seqId);
            v.push_back(r.distance);
        }
        return v;
    }
};

}  // namespace

// Reads on the left run reverse, on the right forward; mates must be long enough, unplaced and
// of a library that can place them.
TEST(DetanglePhaseGapAssemblyTest, QualifyingReads) {
    enum Change { NONE, SHORT_MATE, PLACED_MATE, UNTRUSTED, AVG_ABOVE, AVG_AT, MIN_ABOVE_ZERO };
    struct Case {
        const char* what;
        Change change;
        bool taken;
    };
    const Case cases[] = {
        {"qualifies", NONE, true},
        {"mate of 49 bases", SHORT_MATE, false},
        {"mate already placed", PLACED_MATE, false},
        {"untrusted library", UNTRUSTED, false},
        {"average 4000.5", AVG_ABOVE, false},
        {"average 4000.0", AVG_AT, true},
        {"library minimum above 0", MIN_ABOVE_ZERO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MateGraph g;
        Chord* pc = g.randomChord(100);
        Chord* nc = g.randomChord(100);
        g.reads(2, {P{pc, 0, 100}});
        g.reads(2, {P{nc, 0, 100}});
        const int left = g.withMate(pc, true, c.change == SHORT_MATE ? 49 : 50);
        const int wrongWay = g.withMate(pc, false);
        const int right = g.withMate(nc, false);
        g.withMate(nc, true);
        if (c.change == UNTRUSTED) {
            g.lib->userSet = false;
            g.lib->numPairs = 100;
            g.lib->numPairsUsed = 15;
        }
        if (c.change == AVG_ABOVE) g.lib->userAvgDist = 4000.5f;
        if (c.change == AVG_AT) g.lib->userAvgDist = 4000.0f;
        if (c.change == MIN_ABOVE_ZERO) g.lib->userMinDist = 1;
        if (c.change == PLACED_MATE) {
            // The right read's mate gets a node: only the left read stays.
            g.h.g.matrix->addSeqToChord(nc, 60, 20, right + 1, 1, 21, [&] {
                stringbuffer t;
                nc->getColChars(t, 60, 20);
                return t;
            }());
        }
        Scaffold* s = g.scaffold({contig(pc), gap(100), contig(nc)});
        const std::vector<int> got = g.gathered(s, 1);
        (void)wrongWay;
        if (!c.taken) {
            if (c.change == SHORT_MATE) EXPECT_EQ(got, std::vector<int>({right, 0}));
            else if (c.change == PLACED_MATE) EXPECT_EQ(got, std::vector<int>({left, 0}));
            else EXPECT_TRUE(got.empty());
            continue;
        }
        EXPECT_EQ(got, std::vector<int>({left, 0, right, 0}));
    }
}

// The walk sums the consensus characters of the chords passed: the chord that brings d from
// 4990 to 5010 is still collected, the next is not; other gaps add nothing.
TEST(DetanglePhaseGapAssemblyTest, WalkDistances) {
    MateGraph g;
    std::vector<Chord*> chain;
    std::vector<int> readsOf;
    // Left of the gap, from far to near: 30, 20, then 999 x 4, then 994 next to the gap.
    const int lengths[] = {30, 20, 999, 999, 999, 999, 994};
    for (int n : lengths) {
        Chord* c = g.randomChord(n);
        g.reads(1, {P{c, 0, n}});
        chain.push_back(c);
    }
    for (Chord* c : chain) readsOf.push_back(g.withMate(c, true));
    Chord* nc = g.randomChord(100);
    g.reads(1, {P{nc, 0, 100}});
    std::vector<ChordRegion> regions;
    for (size_t i = 0; i < chain.size(); i++) {
        regions.push_back(contig(chain[i]));
        if (i == 3) regions.push_back(gap(500));  // another gap inside the walk
    }
    regions.push_back(gap(100));
    regions.push_back(contig(nc));
    Scaffold* s = g.scaffold(regions);
    const int j = int(regions.size()) - 2;
    // Nearest first: 994 at 0, then 999s at 994, 1993, 2992, 3991, 20 at 4990 (to 5010); 30 not reached.
    EXPECT_EQ(g.gathered(s, j), std::vector<int>({readsOf[6], 0, readsOf[5], 994, readsOf[4], 1993, readsOf[3], 2992,
                                                  readsOf[2], 3991, readsOf[1], 4990}));
}

// The second track: its chord adds its reads, and its count only where the first track has no chord.
TEST(DetanglePhaseGapAssemblyTest, AlternateRegions) {
    struct Case {
        const char* what;
        bool primaryChord;
        int expectFarDistance;
    };
    const Case cases[] = {{"alternate only", false, 300}, {"both tracks", true, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MateGraph g;
        Chord* far = g.randomChord(50);
        Chord* prim = g.randomChord(200);
        Chord* alt = g.randomChord(300);
        Chord* pc = g.randomChord(100);
        Chord* nc = g.randomChord(100);
        for (Chord* x : {far, prim, alt, pc, nc}) g.reads(1, {P{x, 0, x->getLength()}});
        const int farRead = g.withMate(far, true);
        const int primRead = g.withMate(prim, true);
        const int altRead = g.withMate(alt, true);
        ChordRegion blank;
        Scaffold* s = g.scaffold({contig(far), c.primaryChord ? contig(prim) : blank, contig(pc), gap(100),
                                  contig(nc)});
        s->secondRegions[1] = contig(alt);
        std::vector<int> want;
        if (c.primaryChord) want = {primRead, 100, altRead, 100, farRead, c.expectFarDistance + 100};
        else want = {altRead, 100, farRead, c.expectFarDistance + 100};
        EXPECT_EQ(g.gathered(s, 3), want);
    }
}

// 2 qualifying reads: recorded without a sub-assembly (their mates have no bases to seed);
// 3: the mates are assembled first (they join nothing here), then the gap is recorded.
TEST(DetanglePhaseGapAssemblyTest, SubassemblyAndRecording) {
    struct Case {
        const char* what;
        int qualifying;
        bool recorded;
    };
    const Case cases[] = {
        {"2 reads", 2, true},
        {"3 reads", 3, true},
        {"a gap of 400", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MateGraph g;
        g.phase.largeGenome = true;
        const std::string genome = HandChordGraph::randomBases(500, 99);
        Chord* pc = g.chord(genome.substr(0, 200));
        Chord* nc = g.chord(genome.substr(300, 200));
        const int pRead = g.read({P{pc, 0, 200}});
        const int nRead = g.read({P{nc, 0, 200}});
        SeqCache& store = *g.h.g.store;
        store.sfmList[0]->maxReadLength = 200;
        store.packedReads.setSequence(pRead, 200, genome.c_str(), nullptr);
        store.packedReads.setSequence(nRead, 200, genome.c_str() + 300, nullptr);
        for (int i = 0; i < c.qualifying; i++) {
            const int id = g.withMate(pc, true, 150, 150 - 10 * i);
            if (c.qualifying < 3) continue;
            const std::string bases = HandChordGraph::randomBases(150, 500u + unsigned(i));
            store.packedReads.setSequence(id + 1, 150, bases.c_str(), nullptr);
        }
        g.scaffold({contig(pc), gap(c.recorded ? 100 : 400), contig(nc)});
        g.phase.subassembleScaffoldGaps(&g.list);
        EXPECT_EQ(g.check(), "");
        EXPECT_EQ(g.phase.scaffoldGapEnds.size(), c.recorded ? 1u : 0u);
    }
}
