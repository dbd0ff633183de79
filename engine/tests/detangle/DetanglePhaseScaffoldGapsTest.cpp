// Scaffold gap detangling: free ends recorded, dead-end branches beside a gap, covered gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "SeqCacheSetup.h"
#include "chords/ChordEdge.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "util/IntNull.h"

namespace {

using P = HandChordGraph::Piece;

// The region spans the whole chord by taking its length as the end column. contigNum is the chord
// id plus one, so chord 0 appears in log text as "1:0". The scaffoldId of 0 merely marks the
// region as belonging to a scaffold; GapGraph::scaffold() replaces it with the real id.
ChordRegion contig(const Chord* c, bool flip = false) {
    ChordRegion r;
    r.chordId = c->getId();
    r.endCol = c->getLength();
    r.scaffoldId = 0;
    r.contigNum = c->getId() + 1;
    r.inContig = 1;
    r.inTargetRegion = 1;
    r.flipFlag = flip ? 1 : 0;
    return r;
}

// A gap is a region without a chord: chordId, contigNum and inContig keep their defaults, and the
// gap length is carried in endCol.
ChordRegion gap(int length) {
    ChordRegion r;
    r.endCol = length;
    r.scaffoldId = 0;
    r.inTargetRegion = 1;
    return r;
}

// Fixture for hand-built scaffolds over hand-built chords. A test first makes chords and reads,
// then lays contig() and gap() regions over them with scaffold(), and finally calls run(). The
// scaffold must come after the chords because contig() copies their ids and lengths.
struct GapGraph : DetangleFixture {
    ScaffoldList list;

    Scaffold* scaffold(const std::vector<ChordRegion>& regions) {
        Scaffold* s = new Scaffold();
        list.addScaffold(s);
        s->regions = regions;
        // The real id is read after addScaffold(). Regions whose scaffoldId is null are left
        // alone, so a test may pass one that belongs to no scaffold.
        for (ChordRegion& r : s->regions)
            if (r.scaffoldId != INTNULL) r.scaffoldId = s->id;
        // secondRegions is kept parallel to regions, with one default entry per region, so that
        // both can be indexed alike.
        s->secondRegions.assign(regions.size(), ChordRegion());
        return s;
    }
    // The seed depends on the number of chords made so far: the first chord uses 7, the next 8.
    // Chords of one graph thus get different seeds, while two graphs built in the same order get
    // identical bases, which SameChangesWithoutALogFile relies on.
    Chord* randomChord(int n) { return chord(HandChordGraph::randomBases(n, unsigned(matrix().getNumChords() + 7))); }
    // Detangles the prepared list directly, without building scaffolds from the reads. The check
    // afterwards applies to all tests that call it: an empty string means that the graph is still
    // consistent.
    void run() {
        phase.detangleGapsOfScaffolds(&list);
        EXPECT_EQ(check(), "");
    }
    /// The far ends of the edges at the chord end, sorted.
    std::vector<ChordEnd> farEnds(const Chord* c, int end) {
        // Sorting makes the result independent of the order in which edges are stored, so tests
        // can compare it with a literal vector. Two edges to the same far end give two equal
        // entries.
        std::vector<ChordEnd> v;
        for (int k = 0; k < c->getNumEdges(end); k++)
            v.push_back(c->getEdge(end, k)->getOtherEnd(ChordEnd(c->getId(), end)));
        std::sort(v.begin(), v.end());
        return v;
    }
    /// Chords with their lengths, node counts and edges, one a line.
    std::string signature() {
        // A chord of 60 columns with id 0, two nodes and no edges gives "0:60:2"; an edge from its
        // 3' end to the 5' end of chord 1 adds " 1>1.0". Bases are not part of the text, but chord
        // ids are, so two graphs match only if their chords are numbered alike.
        std::ostringstream o;
        for (Chord* c : HandChordGraph::liveChords(matrix())) {
            o << c->getId() << ':' << c->getLength() << ':' << c->getNumNodes();
            for (int e = 0; e < 2; e++)
                for (const ChordEnd& f : farEnds(c, e)) o << ' ' << e << '>' << f.first << '.' << f.second;
            o << '\n';
        }
        return o.str();
    }
    bool logged(const char* text) { return log.text().find(text) != std::string::npos; }
};

}  // namespace

TEST(DetanglePhaseScaffoldGapsTest, FreeEndsOfShortGapsAreRecorded) {
    // The length limit is strict: 399 is recorded and 400 is not. The flipped cases use a gap of
    // 100, well inside the limit, so they test just the choice of chord ends.
    struct Case {
        const char* what;
        int gapLength;
        bool pFlip, nFlip, recorded;
    };
    const Case cases[] = {
        {"399", 399, false, false, true},
        {"400", 400, false, false, false},
        {"P flipped", 100, true, false, true},
        {"N flipped", 100, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapGraph g;
        Chord* pc = g.randomChord(60);
        Chord* nc = g.randomChord(60);
        // No read runs from one chord to the other, so the two ends facing the gap have no edges
        // and count as free.
        g.reads(2, {P{pc, 0, 60}});
        g.reads(2, {P{nc, 0, 60}});
        g.scaffold({contig(pc, c.pFlip), gap(c.gapLength), contig(nc, c.nFlip)});
        g.run();
        if (!c.recorded) {
            EXPECT_TRUE(g.phase.scaffoldGapEnds.empty());
            continue;
        }
        ASSERT_EQ(g.phase.scaffoldGapEnds.size(), 1u);
        // The end facing the gap depends on the side and the flip. The left contig faces it with
        // end 1, or 0 when flipped; the right one with end 0, or 1 when flipped. "P flipped"
        // therefore gives (pc, 0) and (nc, 0).
        EXPECT_EQ(g.phase.scaffoldGapEnds[0].first, ChordEnd(pc->getId(), c.pFlip ? 0 : 1));
        EXPECT_EQ(g.phase.scaffoldGapEnds[0].second, ChordEnd(nc->getId(), c.nFlip ? 1 : 0));
        // Recording a gap changes no chord; it just stores the pair of ends for later use.
        EXPECT_EQ(g.liveChords(), 2);
    }
}

TEST(DetanglePhaseScaffoldGapsTest, ScaffoldsOfOneOrTwoRegionsHaveNoGap) {
    GapGraph g;
    Chord* pc = g.randomChord(60);
    Chord* nc = g.randomChord(60);
    g.reads(2, {P{pc, 0, 60}});
    g.reads(2, {P{nc, 0, 60}});
    // A gap needs a contig on both sides, so at least three regions. These scaffolds stop short of
    // that: a lone contig, a gap with nothing after it and a gap with nothing before it. The gap
    // of 100 would be short enough to record otherwise.
    g.scaffold({contig(pc)});
    g.scaffold({contig(pc), gap(100)});
    g.scaffold({gap(100), contig(nc)});
    g.run();
    EXPECT_TRUE(g.phase.scaffoldGapEnds.empty());
}

// PC's facing end has one edge straight to NC's; NC's facing end has a second edge to a branch.
TEST(DetanglePhaseScaffoldGapsTest, DeadEndBranchBesideTheGap) {
    struct Case {
        const char* what;
        bool branchAtN;     // the branch hangs off NC's facing end (else off PC's)
        bool farEdge;       // the branch has an edge at its other end
    };
    const Case cases[] = {
        {"at N, dead end", true, false},
        {"at P, dead end", false, false},
        {"at N, far edge: covered test", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapGraph g;
        Chord* pc = g.randomChord(60);
        Chord* nc = g.randomChord(60);
        Chord* b = g.randomChord(40);
        // The id is saved now because the run may delete the branch, after which b must not be
        // dereferenced.
        const int bId = b->getId();
        // Seven reads cover the last 30 columns of pc and the first 30 of nc, giving a direct edge
        // from pc's 3' end to nc's 5' end.
        g.reads(7, {P{pc, 30, 30}, P{nc, 0, 30}});
        if (c.branchAtN)
            g.reads(2, {P{b, 10, 30}, P{nc, 0, 30}});
        else
            g.reads(2, {P{pc, 30, 30}, P{b, 0, 30}});
        // This read joins d to b's 5' end. That is b's free end only when the branch hangs off nc,
        // since there b's 3' end holds the edge to nc; the case table sets farEdge just for that
        // arrangement.
        if (c.farEdge) {
            Chord* d = g.randomChord(20);
            g.read({P{d, 0, 20}, P{b, 0, 20}});
        }
        g.scaffold({contig(pc), gap(50), contig(nc)});
        ASSERT_EQ(g.check(), "");
        g.run();
        // The facing ends have edges, so the gap is not one between free ends, whichever way the
        // branch is treated.
        EXPECT_TRUE(g.phase.scaffoldGapEnds.empty());
        // A dead end is removed as a whole chord and the covered-gap test logs nothing. With an
        // edge at its other end the branch chord itself survives and just loses its reads' link to
        // nc.
        if (!c.farEdge) {
            EXPECT_EQ(g.matrix().getChord(bId), nullptr);
            EXPECT_TRUE(g.logged("Removing scaffold dead end chord branch:\n"));
            EXPECT_FALSE(g.logged("Covered gap"));
        } else {
            // 7 spanning reads against 2 competitors: the competitors are cut off NC.
            ASSERT_NE(g.matrix().getChord(bId), nullptr);
            EXPECT_FALSE(g.logged("Removing scaffold dead end"));
            EXPECT_TRUE(g.logged("Covered gap"));
            EXPECT_EQ(g.farEnds(nc, 0), std::vector<ChordEnd>({ChordEnd(pc->getId(), 1)}));
        }
    }
}

// A direct edge from PC to NC with spanning reads, and competing reads through a chord X (no
// dead end: it goes on to Y) at PC's facing end.
TEST(DetanglePhaseScaffoldGapsTest, CoveredGapCountsAndCompetitors) {
    struct Case {
        const char* what;
        int spanning, competing;
        bool cut;
    };
    // The cases fit three conditions: at least 4 spanning reads, at least 3 times as many as
    // competitors, and no more than 10 competitors. 3 against 1 meets the ratio but misses the
    // minimum; 29 against 10 is below 30; 40 against 11 exceeds 33 but has one competitor too
    // many. In the "against" names the competitors come first.
    const Case cases[] = {
        {"3 spanning", 3, 0, false},     {"4 spanning, 1 competitor", 4, 1, true},
        {"3 spanning, 1 competitor", 3, 1, false},
        {"10 against 30", 30, 10, true}, {"10 against 29", 29, 10, false},
        {"11 against 40", 40, 11, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapGraph g;
        Chord* pc = g.randomChord(60);
        Chord* nc = g.randomChord(60);
        g.reads(c.spanning, {P{pc, 30, 30}, P{nc, 0, 30}});
        if (c.competing > 0) {
            Chord* x = g.randomChord(40);
            Chord* y = g.randomChord(20);
            g.reads(c.competing, {P{pc, 30, 30}, P{x, 0, 30}});
            g.read({P{x, 20, 20}, P{y, 0, 20}});
        }
        g.scaffold({contig(pc), gap(50), contig(nc)});
        // Compared after the run to show that no chord was added. Cutting reads from a direct edge
        // needs no new chord, unlike the path through a middle chord tested below.
        const int chordsBefore = g.matrix().getNumChords();
        g.run();
        EXPECT_EQ(g.logged("Covered gap from"), c.cut);
        EXPECT_TRUE(g.phase.scaffoldGapEnds.empty());
        // Directly covered: nothing is divided.
        EXPECT_EQ(g.matrix().getNumChords(), chordsBefore);
        if (c.cut) {
            // Each side is written as contig number, chord id and end. For chords 0 and 1 the line
            // reads "Scaffold 0:  Covered gap from 1:0-5' to 2:1-3'", naming the ends turned away
            // from the gap, not the two that the edge joins.
            EXPECT_TRUE(g.logged(("Scaffold 0:  Covered gap from " + std::to_string(pc->getId() + 1) + ":" +
                                  std::to_string(pc->getId()) + "-5' to " + std::to_string(nc->getId() + 1) + ":" +
                                  std::to_string(nc->getId()) + "-3'\n")
                                     .c_str()));
            EXPECT_TRUE(g.logged((std::to_string(c.spanning) + " covering seqs.\n").c_str()));
            // The edge to x is gone, so pc's 3' end leads nowhere but to nc. When the counts do
            // not suffice, both edges must still be there.
            EXPECT_EQ(g.farEnds(pc, 1), std::vector<ChordEnd>({ChordEnd(nc->getId(), 0)}));
        } else if (c.competing > 0) {
            EXPECT_EQ(pc->getNumEdges(1), 2);
        }
    }
}

// PC -> M -> NC: the reads through M's two path edges move into a new chord, whose reads
// leaving it elsewhere are cut; |p - n| over 2, or spanning reads entering NC by two edges, stop it.
TEST(DetanglePhaseScaffoldGapsTest, MiddleChordAndItsLimits) {
    // TURNS_BACK adds a read that visits nc twice, SECOND_ENTRY one that reaches nc without
    // passing m. Either single read is enough to stop the division.
    enum Extra { NONE, TURNS_BACK, SECOND_ENTRY };
    struct Case {
        const char* what;
        Extra extra;
        bool divided;
    };
    const Case cases[] = {
        {"middle chord", NONE, true},
        {"a read 3 chords apart", TURNS_BACK, false},
        {"spanning reads through two entry edges", SECOND_ENTRY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GapGraph g;
        Chord* pc = g.randomChord(60);
        Chord* m = g.randomChord(40);
        Chord* nc = g.randomChord(60);
        Chord* q = g.randomChord(30);
        Chord* r = g.randomChord(30);
        // Four reads follow the path to be separated. Two others cross m from q to r, so m is
        // shared and cannot simply be given to the gap. One more enters from pc but leaves to r,
        // which makes it a competitor inside m.
        g.reads(4, {P{pc, 30, 30}, P{m, 0, 40}, P{nc, 0, 30}});
        g.reads(2, {P{q, 0, 30}, P{m, 0, 40}, P{r, 0, 30}});
        const int leaving = g.read({P{pc, 30, 30}, P{m, 0, 40}, P{r, 0, 30}});
        // The pieces are pc, m, nc and nc reversed. From piece 0 to piece 2 the distance is 2,
        // which is allowed, but from piece 0 to piece 3 it is 3.
        if (c.extra == TURNS_BACK) g.read({P{pc, 30, 30}, P{m, 0, 40}, P{nc, 0, 25}, P{nc, 35, 25, true}});
        // This read makes a direct edge, so nc's 5' end is entered both from m and from pc by
        // spanning reads.
        if (c.extra == SECOND_ENTRY) g.read({P{pc, 30, 30}, P{nc, 0, 30}});
        // m is not named in the scaffold; the route through it can be found from the reads alone.
        g.scaffold({contig(pc), gap(50), contig(nc)});
        ASSERT_EQ(g.check(), "");
        const int chordsBefore = g.matrix().getNumChords();
        g.run();
        if (!c.divided) {
            EXPECT_EQ(g.matrix().getNumChords(), chordsBefore);
            EXPECT_FALSE(g.logged("Covered gap"));
            continue;
        }
        ASSERT_EQ(g.matrix().getNumChords(), chordsBefore + 1);
        // New chords are appended, so the chord count before the run is the id of the one that was
        // split off.
        Chord* m2 = g.matrix().getChord(chordsBefore);
        ASSERT_NE(m2, nullptr);
        EXPECT_TRUE(g.logged(("to chord " + std::to_string(m->getId()) + " to").c_str()));
        EXPECT_TRUE(g.logged("Results:\n"));
        // The four path reads and the leaving read have left m, so pc's 3' end no longer touches m
        // and leads to the new chord alone.
        EXPECT_EQ(g.farEnds(pc, 1), std::vector<ChordEnd>({ChordEnd(m2->getId(), 0)}));
        EXPECT_EQ(g.farEnds(nc, 0), std::vector<ChordEnd>({ChordEnd(m2->getId(), 1)}));
        // The read leaving through R is cut at the new chord's end; M keeps Q's reads.
        EXPECT_EQ(g.farEnds(m2, 1), std::vector<ChordEnd>({ChordEnd(nc->getId(), 0)}));
        EXPECT_EQ(g.farEnds(m, 0), std::vector<ChordEnd>({ChordEnd(q->getId(), 1)}));
        EXPECT_EQ(g.farEnds(m, 1), std::vector<ChordEnd>({ChordEnd(r->getId(), 0)}));
        // The leaving read has no node in r any more: its tail was cut off, not moved.
        EXPECT_EQ(g.nodeIn(leaving, r), ChordNodePtr());
    }
}

TEST(DetanglePhaseScaffoldGapsTest, SameChangesWithoutALogFile) {
    // Both graphs come from the same steps in the same order, so they start out identical. Six
    // reads through m against one into x give the run something to cut and to log.
    auto build = [](GapGraph& g) {
        Chord* pc = g.randomChord(60);
        Chord* m = g.randomChord(40);
        Chord* nc = g.randomChord(60);
        Chord* x = g.randomChord(40);
        g.reads(6, {P{pc, 30, 30}, P{m, 0, 40}, P{nc, 0, 30}});
        g.reads(1, {P{pc, 30, 30}, P{x, 0, 30}});
        g.scaffold({contig(pc), gap(50), contig(nc)});
    };
    GapGraph logged, quiet;
    build(logged);
    build(quiet);
    // The fixture's logger is put back after the run because none is declared after quiet and so
    // is destroyed before it; otherwise quiet would be torn down holding a dangling pointer.
    Logger* target = quiet.phase.logger;
    Logger none;
    quiet.phase.logger = &none;
    logged.run();
    quiet.run();
    quiet.phase.logger = target;
    EXPECT_TRUE(logged.logged("Covered gap"));
    EXPECT_EQ(quiet.log.text(), "");
    // Ids are part of the signature, so the silent run must also number its new chords in the same
    // way, not just reach the same shape.
    EXPECT_EQ(quiet.signature(), logged.signature());
}

TEST(DetanglePhaseScaffoldGapsTest, CdnaDoesNothing) {
    GapGraph g;
    // The mode must be set before the call. This test goes through detangleScaffoldGaps(), the
    // entry that builds its own scaffolds, and no list is prepared.
    g.h.g.ctx->cDNAMode = true;
    Chord* pc = g.randomChord(60);
    g.reads(2, {P{pc, 0, 60}});
    const std::string before = g.signature();
    g.phase.detangleScaffoldGaps();
    EXPECT_TRUE(g.phase.scaffoldGapEnds.empty());
    EXPECT_EQ(g.log.text(), "");
    EXPECT_EQ(g.signature(), before);
}

// Two contigs chained by read pairs: the pass records the gap between their free ends and
// leaves the library statistics as they were, which the scaffolder alone would change.
TEST(DetanglePhaseScaffoldGapsTest, PairScaffoldsAndLibrariesUnchanged) {
    struct PairGraph : GapGraph {
        Chord* a;
        Chord* b;
        PairGraph() {
            // A small sequence file is registered first so that sfmList has an entry to attach the
            // library to.
            addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
            PairedEndInfo& pi = *h.g.store->pairInfo;
            const int lib = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
            h.g.store->sfmList[0]->libraryId = lib;
            // The user's distances are fixed at 100 to 1000 with an average of 500.
            pi.libraries[size_t(lib)].userSet = true;
            pi.libraries[size_t(lib)].userMinDist = 100;
            pi.libraries[size_t(lib)].userMaxDist = 1000;
            pi.libraries[size_t(lib)].userAvgDist = 500;
            a = randomChord(600);
            b = randomChord(600);
            reads(2, {P{a, 0, 600}});
            reads(2, {P{b, 0, 600}});
            for (int i = 0; i < 6; i++) {
                // Left reads lie near a's 3' end and right reads, reversed, near b's 5' end. For i
                // = 0 the left one is 200 columns from the end of a and the right one ends 120
                // columns into b; for i = 5 it is 100 and 220. The sum stays 320, which leaves 180
                // of the average 500 for the gap, below the limit of 400.
                const int l = read({P{a, 400 + 20 * i, 20}});
                const int r = read({P{b, 100 + 20 * i, 20, true}});
                // The metadata can be set only once read() has returned the ids. Its length of 20
                // matches the pieces just placed.
                h.g.store->scmList[size_t(l)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_LEFT, 0, 1);
                h.g.store->scmList[size_t(r)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_RIGHT, 0, 1);
            }
            h.g.store->sfmList[0]->numPairedReads = 6;
        }
    };
    // Writes counters, distances, histogram and the number of logged libraries into one string, so
    // that a plain comparison shows a change in any of them.
    auto stats = [](const PairedEndInfo& pi) {
        std::ostringstream o;
        for (const auto& l : pi.libraries) {
            o << l.numPairs << ' ' << l.numPairsUsed << ' ' << l.minDist << ' ' << l.maxDist << ' ' << l.avgDist
              << ' ' << l.stdDev;
            for (int v : l.distHist) o << ' ' << v;
            o << '\n';
        }
        o << pi.logLibraries.size();
        return o.str();
    };
    {
        // The scaffolder alone records pair distances.
        PairGraph g;
        const std::string before = stats(*g.h.g.store->pairInfo);
        ContigPhase p(g.h.g.ctx.get(), g.h.g.matrix, nullptr);
        p.buildDetangleScaffolds();
        EXPECT_NE(stats(*g.h.g.store->pairInfo), before);
        // The phase leaves the list and the threshold behind after building, so the test frees
        // them here.
        delete p.scaffoldList;
        delete p.threshold;
    }
    // A fresh graph is needed because the control case has already altered the statistics of its
    // own.
    PairGraph g;
    const std::string before = stats(*g.h.g.store->pairInfo);
    g.phase.detangleScaffoldGaps();
    EXPECT_EQ(g.check(), "");
    EXPECT_EQ(stats(*g.h.g.store->pairInfo), before);
    ASSERT_EQ(g.phase.scaffoldGapEnds.size(), 1u);
    const auto& e = g.phase.scaffoldGapEnds[0];
    const std::pair<ChordEnd, ChordEnd> ab(ChordEnd(g.a->getId(), 1), ChordEnd(g.b->getId(), 0));
    const std::pair<ChordEnd, ChordEnd> ba(ChordEnd(g.b->getId(), 0), ChordEnd(g.a->getId(), 1));
    // A scaffold may be laid out in either direction. Read backwards, b comes first and flipped,
    // so the same two ends appear in swapped order.
    EXPECT_TRUE(e == ab || e == ba);
}
