/*
 * Runs ContigPhase on small simulated or hand-laid graphs and checks three results: the progress
 * step, the signal histogram with its peaks, and the read statistics that setAsmReadStats leaves
 * in the store's repeat marks and the read file's counters. PhaseOwner builds the phase and frees
 * the two objects the phase leaves to its caller. StatsFixture starts with two chords; a test lays
 * its reads, sets flags and minimum length in the store, and calls finish() last, because that
 * call runs the statistics.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <numeric>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"
#include "SimAlignSetup.h"

namespace {

using P = HandChordGraph::Piece;

// The destructor body runs before p itself is destroyed, so both pointers can still be read from
// it.
struct PhaseOwner {
    ContigPhase p;
    PhaseOwner(Context* c, ChordMatrix* m) : p(c, m, nullptr) {}
    ~PhaseOwner() {
        delete p.scaffoldList;
        delete p.threshold;
    }
};

}  // namespace

// Each limit still belongs to the smaller step: 10000000 gives 10000, and one more gives 100000.
TEST(ContigPhaseSignalsTest, ProgressSteps) {
    EXPECT_EQ(ContigPhase::signalProgressStep(10000000), 10000);
    EXPECT_EQ(ContigPhase::signalProgressStep(10000001), 100000);
    EXPECT_EQ(ContigPhase::signalProgressStep(100000000), 100000);
    EXPECT_EQ(ContigPhase::signalProgressStep(100000001), 1000000);
}

// The consensus signals of a simulated genome put the 1-mer peak near one flow unit; quick
// output leaves the histogram empty.
TEST(ContigPhaseSignalsTest, SignalsOfASimulatedContig) {
    SimAlignSetup s(11, 6000, 10.0);
    for (bool quick : {false, true}) {
        s.g.ctx->qoFlag = quick;
        PhaseOwner o(s.g.ctx.get(), s.g.matrix);
        Scaffold* sc = new Scaffold();
        o.p.scaffoldList->addScaffold(sc);
        // The region is copied by value, so s.regions stays unchanged for the second round.
        for (ChordRegion r : s.regions) {
            r.scaffoldId = 0;
            sc->regions.push_back(r);
            sc->secondRegions.push_back(ChordRegion());
        }
        o.p.newComputeSignals();
        const Threshold& t = *o.p.threshold;
        // The int64_t start value makes accumulate sum in 64 bits.
        const int64_t n = std::accumulate(t.histogram.begin(), t.histogram.end(), int64_t(0));
        if (quick) {
            EXPECT_EQ(n, 0);
            continue;
        }
        EXPECT_GT(n, 3000);
        ASSERT_GE(t.peaks.size(), 2u);
        EXPECT_NEAR(t.peaks[1], 1.0, 0.1);
    }
}

namespace {

// Chord a lies in contig 1, chord b in none; reads of file 0 run through them.
struct StatsFixture {
    HandChordGraph h;
    Chord* a;
    Chord* b;
    std::unique_ptr<PhaseOwner> o;
    SeqFile* file;

    StatsFixture() {
        addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
        file = h.g.store->sfmList[0];
        a = h.chord(HandChordGraph::randomBases(100, 1));
        b = h.chord(HandChordGraph::randomBases(100, 2));
        o.reset(new PhaseOwner(h.g.ctx.get(), h.g.matrix));
    }
    // Call after all chords and reads exist: chordScaffolds is sized by the chord count and
    // indexed by chord id. Chord b keeps a null scaffold and no contig, so its bases count as
    // outside.
    void finish() {
        a->contigId = 1;
        ContigPhase& p = o->p;
        Scaffold* s = new Scaffold();
        p.scaffoldList->addScaffold(s);
        p.chordScaffolds.assign(size_t(h.g.matrix->getNumChords()), nullptr);
        p.chordScaffolds[size_t(a->getId())] = s;
        p.setAsmReadStats();
    }
};

}  // namespace

TEST(ContigPhaseSignalsTest, ReadStatisticsCases) {
    struct Spec {
        const char* what;
        int inA, inB;   // bases in a (from 0) and in b (from 0)
        bool twiceInA;  // two separate stretches of a, back to back in the read
        int minLen, flags;
        bool counted, repeat;
    };
    // The outside limit shows between 29 and 30 bases. A 50-base read counts although minlen is
    // 60, so a minlen above 50 does not shut it out. In the last two cases the read returns to a
    // after b: 25 bases outside against 20 inside mark a repeat, 20 against 60 do not.
    const Spec specs[] = {
        {"29 bases outside", 40, 29, false, 0, 0, true, false},
        {"30 bases outside", 40, 30, false, 0, 0, true, true},
        {"49 bases, minlen 50", 49, 0, false, 50, 0, false, false},
        {"49 bases, minlen 40", 49, 0, false, 40, 0, true, false},
        {"50 bases, minlen 60", 50, 0, false, 60, 0, true, false},
        {"repeat-flagged with nodes", 60, 0, false, 0, 4, true, true},
        {"outlier", 60, 0, false, 0, 8, false, false},
        {"excluded", 60, 0, false, 0, 0x80, false, false},
        {"adjacent stretches of one chord", 30, 0, true, 0, 0, true, true},
        {"met again, more bases outside", 10, 25, true, 0, 0, true, true},
        {"met again, fewer bases outside", 30, 20, true, 0, 0, true, false},
    };
    for (const Spec& sp : specs) {
        SCOPED_TRACE(sp.what);
        StatsFixture f;
        std::vector<P> pieces;
        pieces.push_back(P{f.a, 0, sp.inA});
        if (sp.inB > 0) pieces.push_back(P{f.b, 0, sp.inB});
        // Column 50 keeps the second stretch clear of the first, which ends at column 30 at the
        // latest in these cases.
        if (sp.twiceInA) pieces.push_back(P{f.a, 50, sp.inA, true});
        const int id = f.h.read(pieces);
        f.h.g.store->scmList[size_t(id)] = SeqCacheMetadata(f.h.g.store->getSeqLength(id), sp.flags, 0, 1);
        f.h.g.store->minReadLength = sp.minLen;
        f.finish();
        EXPECT_EQ(f.file->numMappedReads, sp.counted ? 1 : 0);
        EXPECT_EQ(f.h.g.store->isRepeatSeq(id), sp.repeat);
        if (sp.counted) {
            // Bases in b are left out: with 30 + 30 in a and 20 in b, 60 are expected.
            EXPECT_EQ(f.file->numMappedBases, uint64_t(sp.twiceInA ? 2 * sp.inA : sp.inA));
        }
    }
}

TEST(ContigPhaseSignalsTest, ReadsWithoutNodes) {
    // Flag 4 is the repeat flag of the table above. Without nodes the read is not counted even at
    // minimum length 0, and its repeat mark stays as it was.
    for (int flags : {0, 4}) {
        StatsFixture f;
        const int id = f.h.g.addRead(80, flags);
        f.h.g.store->minReadLength = 0;
        f.finish();
        EXPECT_EQ(f.file->numMappedReads, 0) << flags;
        EXPECT_EQ(f.h.g.store->isRepeatSeq(id), flags == 4);
    }
}
