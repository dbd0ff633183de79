/*
 * Checks how chords linked by reads are walked into contigs and how the finished scaffolds are
 * numbered, suppressed, flagged for output and reported. The first half builds small graphs, where
 * a read that crosses from one chord to the next forms the edge between them, and looks at the
 * scaffolds that asmBuildContigs makes. The second half uses MarkFixture, which overwrites the
 * sequence lengths after the build, so thresholds of thousands of bases can be tried on chords of
 * 20 columns. Contig numbers start at 1, and tables indexed by them leave entry 0 unused.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <sstream>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "reads/SeqFile.h"
#include "util/Logger.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

using P = HandChordGraph::Piece;

// A contig phase over a hand graph; the phase's list and threshold are freed with it.
struct Phase {
    ContigPhase p;
    explicit Phase(HandChordGraph& h) : p(h.g.ctx.get(), h.g.matrix, nullptr) {}
    ~Phase() {
        delete p.scaffoldList;
        delete p.threshold;
    }
    // Valid once asmBuildContigs has filled the table; at() throws for a chord that the table does
    // not cover.
    Scaffold* of(Chord* c) { return p.chordScaffolds.at(size_t(c->getId())); }
    std::vector<int> chords(Scaffold* s) {
        std::vector<int> out;
        for (const ChordRegion& r : s->regions) out.push_back(r.chordId);
        return out;
    }
};

// All reads span the whole chord, so each column has the given depth and the chord has no edges
// until a case adds a crossing read.
Chord* solid(HandChordGraph& h, int len, unsigned seed, int depth) {
    Chord* c = h.chord(HandChordGraph::randomBases(len, seed));
    h.reads(depth, {P{c, 0, len}});
    return c;
}

}  // namespace

TEST(ContigPhaseContigsTest, LoneChordAndRepeatMark) {
    for (bool repeat : {false, true}) {
        HandChordGraph h;
        Chord* a = solid(h, 50, 1, 3);
        a->isRepeat = repeat;  // set by large-genome alignment only; not kept in the state file
        Phase f(h);
        f.p.asmBuildContigs();
        ASSERT_EQ(f.p.scaffoldList->numScaffolds, 1);
        // The chord carries its contig number too, and that number is the index into
        // contigEndModes.
        EXPECT_EQ(a->contigId, 1);
        const char* want = repeat ? "LargeRep" : "NoEdges";
        EXPECT_EQ(f.p.contigEndModes.at(1), std::make_pair(std::string(want), std::string(want)));
    }
}

TEST(ContigPhaseContigsTest, RunsEndAtBranches) {
    HandChordGraph h;
    Chord* a = solid(h, 40, 1, 2);
    Chord* b = solid(h, 40, 2, 2);
    Chord* c = solid(h, 40, 3, 2);
    Chord* d = solid(h, 40, 4, 2);
    Chord* e = solid(h, 40, 5, 2);
    h.read({P{a, 30, 10}, P{b, 0, 10}});  // a -> b one to one
    h.read({P{b, 30, 10}, P{c, 0, 10}});  // b -> c, and d -> c: c's 5' end has two edges
    h.read({P{d, 30, 10}, P{c, 0, 10}});
    h.read({P{c, 30, 10}, P{e, 30, 10, true}});  // c's 3' to e's 3': e is walked reversed
    Phase f(h);
    f.p.asmBuildContigs();
    // The three are a-b, c-e and d. Both b and d lead to c, so neither may be joined to it,
    // although b's own 3' end has a single edge.
    EXPECT_EQ(f.p.scaffoldList->numScaffolds, 3);
    EXPECT_EQ(f.of(a), f.of(b));
    EXPECT_EQ(f.chords(f.of(a)), (std::vector<int>{a->getId(), b->getId()}));
    EXPECT_EQ(f.of(c), f.of(e));
    EXPECT_NE(f.of(c), f.of(b));
    EXPECT_EQ(f.p.contigEndModes.at(size_t(a->contigId)).second, "OneEdge");
    EXPECT_EQ(f.p.contigEndModes.at(size_t(c->contigId)).first, "TwoEdges");
    // The contig ends at e's 5' end, which nothing reaches, because c is attached to its 3' end.
    EXPECT_EQ(f.p.contigEndModes.at(size_t(c->contigId)).second, "NoEdges");
    // The final flip made every own placement read forward.
    for (Scaffold* s : f.p.scaffoldList->scaffolds)
        for (const ChordRegion& r : s->regions) EXPECT_EQ(r.flipFlag, 0);
    int num = 1;
    for (Scaffold* s : f.p.scaffoldList->scaffolds) EXPECT_EQ(s->regions[0].contigNum, num++);
    EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
}

TEST(ContigPhaseContigsTest, CyclesStartAtTheirSmallestChord) {
    HandChordGraph h;
    Chord* a = solid(h, 40, 1, 2);
    Chord* b = solid(h, 40, 2, 2);
    Chord* c = solid(h, 40, 3, 2);
    Chord* z = solid(h, 40, 4, 2);
    // The edges close the ring a, b, c and are added starting from b, so a comes first because of
    // its id and not because of the order of reads.
    h.read({P{b, 30, 10}, P{c, 0, 10}});
    h.read({P{c, 30, 10}, P{a, 0, 10}});
    h.read({P{a, 30, 10}, P{b, 0, 10}});
    h.read({P{z, 30, 10}, P{z, 0, 10}});  // a self-loop from 3' to 5'
    Phase f(h);
    f.p.asmBuildContigs();
    ASSERT_EQ(f.p.scaffoldList->numScaffolds, 2);
    EXPECT_EQ(f.chords(f.of(a)), (std::vector<int>{a->getId(), b->getId(), c->getId()}));
    EXPECT_EQ(f.chords(f.of(z)), (std::vector<int>{z->getId()}));
    // The single edge at each end of z leads back to z itself, so it is counted but does not
    // extend the contig.
    EXPECT_EQ(f.p.contigEndModes.at(size_t(z->contigId)).first, "OneEdge");
    EXPECT_TRUE(f.p.loopCheck(f.of(z)->id, 1000, 20));
}

TEST(ContigPhaseContigsTest, AverageDepthOfTwoChords) {
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::randomBases(100, 1));
    Chord* b = h.chord(HandChordGraph::randomBases(100, 2));
    h.reads(19, {P{a, 0, 100}});
    // This one read links the chords and also counts in both: 19 + 1 reads on a make 2000 bases,
    // 29 + 1 on b make 3000, and 5000 over 200 columns is 25.
    h.read({P{a, 0, 100}, P{b, 0, 100}});
    h.reads(29, {P{b, 0, 100}});
    Phase f(h);
    f.p.asmBuildContigs();
    ASSERT_EQ(f.p.scaffoldList->numScaffolds, 1);
    Scaffold* s = f.of(a);
    EXPECT_EQ(s->regions[0].depthSum, 2000);
    EXPECT_EQ(s->regions[1].depthSum, 3000);
    EXPECT_EQ(s->getAvgDepth(), 25);
    EXPECT_EQ(s->getLength(), 200);
}

namespace {

// Scaffolds of one chord each with a given sequence length, for numbering and marking.
struct MarkFixture {
    // Members go in reverse order of declaration: the phase first, then the logger and its stream,
    // and the graph last.
    HandChordGraph h;
    std::ostringstream console;
    Logger log{&console};
    std::unique_ptr<Phase> f;
    std::vector<Chord*> chords;

    explicit MarkFixture(const std::vector<int>& seqLens) {
        for (size_t i = 0; i < seqLens.size(); i++) chords.push_back(solid(h, 20, unsigned(i + 1), 1));
        h.g.ctx->logger = &log;
        f.reset(new Phase(h));
        f->p.asmBuildContigs();
        for (size_t i = 0; i < seqLens.size(); i++) {
            Scaffold* s = f->of(chords[i]);
            // Changed after the build, so the graph keeps its 20 columns and just the scaffold's
            // own figures see the new length; statsDirty makes them count.
            s->regions[0].seqLen = seqLens[i];
            s->statsDirty = true;
        }
    }
    // The context outlives log, so its pointer is cleared before log is destroyed.
    ~MarkFixture() { h.g.ctx->logger = nullptr; }
    int finalNum(size_t i) { return chords[i]->contigId; }
};

}  // namespace

TEST(ContigPhaseContigsTest, MarkNumbersLongestFirstAndExcludesShortScaffolds) {
    MarkFixture m({1500, 2001, 2000, 2001});
    m.f->p.markContigs();
    // The two scaffolds of 2001 come first and keep their list order between them, then 2000, then
    // 1500.
    EXPECT_EQ(m.finalNum(1), 1);
    EXPECT_EQ(m.finalNum(3), 2);
    EXPECT_EQ(m.finalNum(2), 3);
    EXPECT_EQ(m.finalNum(0), 4);
    // The length must exceed 2000: exactly 2000 is suppressed, 2001 is not.
    EXPECT_TRUE(m.f->of(m.chords[2])->suppressed);
    EXPECT_FALSE(m.f->of(m.chords[3])->suppressed);
    EXPECT_EQ(m.f->of(m.chords[1])->regions[0].contigNum, 1);
    // markContigs prints the phase's tallies as they stand, and nothing here has filled them.
    EXPECT_EQ(m.console.str(), "   -> 0 large contigs, 0 all contigs\n");
}

TEST(ContigPhaseContigsTest, PhasebCapsTheThreshold) {
    struct Case {
        int useLen;
        bool longCounted;
    };
    for (const Case& c : {Case{1500, true}, Case{5000, true}}) {
        MarkFixture m({2100, c.useLen});
        m.h.g.ctx->phasebFlag = true;
        m.h.g.ctx->scaffoldLengthThreshold = 100;
        m.f->of(m.chords[1])->useCount = 1;
        m.f->p.markContigs();
        EXPECT_EQ(!m.f->of(m.chords[0])->suppressed, c.longCounted) << c.useLen;
        // A use count of 1 suppresses this scaffold at 1500 and at 5000 alike, though both lie
        // above the threshold of 100.
        EXPECT_TRUE(m.f->of(m.chords[1])->suppressed);
    }
}

TEST(ContigPhaseContigsTest, FlippedContigEndModesAndFlowsSwapEnds) {
    MarkFixture m({3000, 2500});
    ContigPhase& p = m.f->p;
    const int c0 = m.chords[0]->contigId, c1 = m.chords[1]->contigId;
    p.contigEndModes[size_t(c0)] = {"NoEdges", "TwoEdges"};
    // Three entries for two contigs, because entry 0 has no contig.
    p.contigFlipped.assign(3, false);
    p.contigFlipped[size_t(c0)] = true;
    PairFlow pf;
    pf.fromContig = c0;
    pf.fromEnd = 0;
    pf.toContig = c1;
    pf.flowCount = 3;
    p.readFlows.push_back(pf);
    // The same record is pushed again with another target, so the two flows differ in toContig
    // alone.
    pf.toContig = 99;  // not a contig: skipped
    p.readFlows.push_back(pf);
    p.markContigs();
    EXPECT_EQ(p.scaffoldList->getContigEndMode(1, 0), "TwoEdges");
    EXPECT_EQ(p.scaffoldList->getContigEndMode(1, 1), "NoEdges");
    ASSERT_EQ(p.scaffoldList->pairFlows[0].size(), 1u);
    // Contig c0 is flipped, so a flow that left its end 0 now leaves end 1. pairFlows counts from
    // 0, whereas getContigEndMode takes the contig number itself.
    EXPECT_EQ(p.scaffoldList->pairFlows[0][0].fromEnd, 1);
    EXPECT_EQ(p.scaffoldList->pairFlows[0][0].toContig, 2);
}

TEST(ContigPhaseContigsTest, UseFlagsByOutputMode) {
    struct Case {
        int mode;
        int len;
        bool suppressed;
        bool used;
    };
    // One contig per scaffold, closed after its last region; no read pairs.
    const Case cases[] = {{0, 10, true, true},   {1, 99, false, false}, {1, 100, false, true},
                          {2, 499, false, false}, {2, 500, false, true}, {3, 499, false, false},
                          {3, 500, true, true}};
    for (const Case& c : cases) {
        MarkFixture m({c.len});
        m.h.g.ctx->contigOutputMode = c.mode;
        m.h.g.ctx->allContigThresh = 100;
        m.h.g.ctx->largeContigThresh = 500;
        // Written directly, without markContigs, to show that modes 0 and 3 still use the contig
        // of a suppressed scaffold.
        m.f->of(m.chords[0])->suppressed = c.suppressed;
        m.f->p.setUseContigsFlags();
        const auto& flags = m.f->p.scaffoldList->contigFlags;
        ASSERT_GT(flags.size(), 1u);
        EXPECT_EQ(flags[1], c.used) << c.mode << " " << c.len;
    }
}

TEST(ContigPhaseContigsTest, ConsoleTexts) {
    struct Case {
        bool debug, pairs, finish, scaffold;
        const char* want;
    };
    // Finish mode decides first, then the scaffold flag, then whether paired reads exist. The
    // short text counts 4 + 2 = 6 for all contigs, while the debug text lists the classes apart
    // and totals 4 + 2 + 1 = 7 contigs and 1000 + 10 + 5 = 1015 bases.
    const Case cases[] = {
        {false, true, true, false, "   -> 1 scaffolds, 0 gaps\n"},
        {false, true, false, true, "   -> 1 scaffolds, 1 scaffold contigs\n"},
        {false, true, false, false, "   -> 1 scaffolds, 4 large contigs\n"},
        {false, false, false, false, "   -> 4 large contigs, 6 all contigs\n"},
        {true, false, false, false,
         "1 scaffolds (3000 bases) with 4 large contigs, 2 all contigs (10 bases), 1 small contigs (5 bases) "
         "(7 total, 1015 bases)\n"},
    };
    for (const Case& c : cases) {
        MarkFixture m({3000});
        Context& ctx = *m.h.g.ctx;
        ctx.npsFlag = !c.debug;
        ctx.finishMode = c.finish;
        ctx.scaffoldFlag = c.scaffold;
        if (c.pairs) {
            addTestReads(*m.h.g.store, m.h.g.dir.file("pairs.fna"), {{"p1", "ACGTACGT"}});
            m.h.g.store->sfmList.back()->numPairedReads = 2;
        }
        ContigPhase& p = m.f->p;
        // The tallies all differ, so each number in the text can be traced to one field.
        p.largeContigCount = 4;
        p.largeContigBases = 1000;
        p.midContigCount = 2;
        p.midContigBases = 10;
        p.smallContigCount = 1;
        p.smallContigBases = 5;
        p.markContigs();
        EXPECT_EQ(m.console.str(), c.want);
    }
}
