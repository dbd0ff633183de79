/*
 * Tests how chords are cut, measured and joined at their ends, and how reads are separated there.
 * The first tests place reads so that they enter or leave a chord at chosen columns, then check
 * whether it is split and how many columns it keeps. Others follow chains of chords linked by
 * single edges. The Sides tests measure how far a read reaches on either side of a chord end,
 * which decides the part that divideSeqs keeps. Columns count from 0, and end 0 is 5', end 1 is
 * 3'.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DetangleFixture.h"

namespace {

using P = HandChordGraph::Piece;

TEST(DetanglePhaseEnds, FivePrimeEdgesMayAttachUpToColumnThree) {
    struct Case { int col; bool split; int keptLength; };
    // The read from b enters at column 2 in both cases. Column 3 is still tolerated, so x stays at
    // 60; an entry at column 4 causes a split, and the cut at column 2 leaves x with columns 0 and
    // 1.
    const Case cases[] = {{3, false, 60}, {4, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.col);
        DetangleFixture f;
        Chord* x = f.chord(HandChordGraph::cycle(60));
        Chord* a = f.chord(HandChordGraph::cycle(20, 1));
        Chord* b = f.chord(HandChordGraph::cycle(20, 2));
        f.read({P{x, 0, 60}});
        f.read({P{a, 10, 10}, P{x, c.col, 30}});
        f.read({P{b, 10, 10}, P{x, 2, 30}});
        EXPECT_EQ(f.phase.edgeCheck(x), c.split);
        EXPECT_EQ(x->getLength(), c.keptLength);
        EXPECT_EQ(f.check(), "");
        // Splitting by edges cuts wherever reads enter past column 0, column 3 included.
        if (!c.split) {
            EXPECT_TRUE(f.phase.splitChordByEdges(x, false));
            EXPECT_EQ(x->getLength(), 2);
            EXPECT_EQ(f.check(), "");
        }
    }
}

TEST(DetanglePhaseEnds, ReadsEndingInTheFinalRunReachTheThreePrimeEnd) {
    // Columns 56..59 are A, G, G, G.
    struct Case { const char* what; int lastCol; bool split; int keptLength; };
    // A read ending at column 57 has nothing but further Gs after it and counts as reaching the
    // end. One ending at the A in column 56 stops before the run, so x is cut after it and keeps
    // columns 0 to 56.
    const Case cases[] = {{"ends at the first G", 57, false, 60}, {"ends at the A", 56, true, 57}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetangleFixture f;
        Chord* x = f.chord(HandChordGraph::cycle(56) + "AGGG");
        Chord* b = f.chord(HandChordGraph::cycle(20, 2));
        f.read({P{x, 0, 60}});
        // The length is chosen so that the piece ends at lastCol: for 57 it is 38 columns, 20 to
        // 57. Going on into b gives x the edge that makes a split possible.
        f.read({P{x, 20, c.lastCol - 19}, P{b, 0, 10}});
        EXPECT_EQ(f.phase.splitChordByEdges(x, false), c.split);
        EXPECT_EQ(x->getLength(), c.keptLength);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseEnds, ChordWithoutEdgesIsLeftAlone) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::cycle(40));
    // The read leaves columns at both sides uncovered, but without an edge that is no reason to
    // cut.
    f.read({P{x, 5, 20}});
    EXPECT_FALSE(f.phase.edgeCheck(x));
    EXPECT_FALSE(f.phase.splitChordByEdges(x, false));
    EXPECT_EQ(x->getLength(), 40);
}

TEST(DetanglePhaseEnds, EmptyChordIsRemovedBySplitting) {
    DetangleFixture f;
    Chord* x = f.chord("");
    const int id = x->getId();
    // The result is false although the chord is removed, so a caller must not take false to mean
    // that x still exists.
    EXPECT_FALSE(f.phase.splitChordByEdges(x, false));
    EXPECT_EQ(f.chord(id), nullptr);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEnds, ChainDistanceFollowsSingleEdges) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::cycle(30));
    Chord* b = f.chord(HandChordGraph::cycle(40, 1));
    Chord* c = f.chord(HandChordGraph::cycle(50, 2));
    Chord* d = f.chord(HandChordGraph::cycle(50, 3));
    f.read({P{a, 20, 10}, P{b, 0, 40}, P{c, 0, 10}});
    // The starting chord is not counted: b and c add 40 + 50.
    EXPECT_EQ(f.phase.getChainDistance(a, 1, 1000), 90);
    EXPECT_EQ(f.phase.getChainDistance(a, 1, 30), 40);  // the last chord may pass the limit
    // With a limit of 0 the walk ends before the first chord is added.
    EXPECT_EQ(f.phase.getChainDistance(a, 1, 0), 0);
    EXPECT_EQ(f.phase.getChainDistance(a, 0, 1000), 0);
    // A fork at c's 3' end stops the walk after c.
    f.read({P{c, 40, 10}, P{d, 0, 10}});
    f.read({P{c, 40, 10}, P{a, 0, 10}});
    EXPECT_EQ(f.phase.getChainDistance(a, 1, 1000), 90);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEnds, ChainDistanceWalksASingleEdgeCycleToTheLimit) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::cycle(30));
    Chord* b = f.chord(HandChordGraph::cycle(40, 1));
    f.read({P{a, 20, 10}, P{b, 0, 40}});
    f.read({P{b, 30, 10}, P{a, 0, 10}});
    // The walk goes round b and a, adding 40, 70, 110, 140, 180 and then 210, the first sum past
    // 200. Nothing but the limit ends it, so a caller has to pass a finite one.
    EXPECT_EQ(f.phase.getChainDistance(a, 1, 200), 210);
}

TEST(DetanglePhaseEnds, SkipChordOnlyInLargeGenomeMode) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::cycle(40));
    f.read({P{x, 0, 20}});
    EXPECT_FALSE(f.phase.skipChord(x->getId()));
    f.phase.largeGenome = true;
    // The fields are set by hand so that the outcome hangs on them alone: with the mode on, the
    // same chord is skipped at average depth 0 and not at 1.
    f.phase.avgDepth = 0;
    EXPECT_TRUE(f.phase.skipChord(x->getId()));
    f.phase.avgDepth = 1;
    EXPECT_FALSE(f.phase.skipChord(x->getId()));
}

TEST(DetanglePhaseEnds, PackTriesTheThreePrimeEndWhenTheFivePrimeEndCannotJoin) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::cycle(30));
    Chord* a2 = f.chord(HandChordGraph::cycle(30, 3));
    Chord* x = f.chord(HandChordGraph::cycle(40, 1));
    Chord* b = f.chord(HandChordGraph::cycle(50, 2));
    f.reads(2, {P{a, 20, 10}, P{x, 0, 40}, P{b, 0, 50}});
    // This read gives x a second neighbour at its 5' end, so no join is possible there. The 3' end
    // still leads to b alone.
    f.read({P{a2, 20, 10}, P{x, 0, 20}});
    const int xid = x->getId(), bid = b->getId();
    EXPECT_TRUE(f.phase.packchord(x));
    // Exactly one of x and b is left; the test does not fix which.
    EXPECT_NE(f.chord(xid) == nullptr, f.chord(bid) == nullptr);
    EXPECT_EQ(f.liveChords(), 3);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEnds, EmptyOperationsChangeNothing) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::cycle(10));
    f.read({P{x, 0, 10}});
    std::vector<ChordNodePtr> nodes;
    std::vector<std::pair<int, int>> pairs;
    // The chord has no edges and both lists are empty, so the three calls must return false and
    // log nothing.
    EXPECT_FALSE(f.phase.finalDeadend(x, 0, 3));
    EXPECT_FALSE(f.phase.finalDiamond2(x, 1, 4));
    EXPECT_FALSE(f.phase.checkAndUnzip(x, 0, nodes, pairs, ChordEnd(0, 0)));
    EXPECT_EQ(f.log.text(), "");
}

// Separating reads from chord ends: chords x and b1..b5 of 100 columns; reads run forward
// from x into b1 and on.
struct Sides : DetangleFixture {
    Chord* x = chord(HandChordGraph::cycle(100));
    std::vector<Chord*> b;
    Sides() {
        // The second argument shifts the cycle, so the five chords do not start alike.
        for (int i = 0; i < 5; i++) b.push_back(chord(HandChordGraph::cycle(100, i + 1)));
        // Reads of their own keep every chord's columns whatever moves.
        read({P{x, 0, 100}});
        for (Chord* c : b) read({P{c, 0, 100}});
    }
};

TEST(DetanglePhaseSides, SideLengthsStopPastTheLimit) {
    Sides f;
    const int id = f.read({P{f.x, 0, 100}, P{f.b[0], 0, 100}, P{f.b[1], 0, 100}, P{f.b[2], 0, 100},
                           P{f.b[3], 0, 100}, P{f.b[4], 0, 100}});
    ChordNodePtr cn = f.nodeIn(id, f.x);
    // Lengths are added by whole nodes, so a limit of 20 still returns the full 100 of the first
    // one.
    EXPECT_EQ(f.phase.getSeqDistToEnd(cn, 1, 1, 20), 100);
    EXPECT_EQ(f.phase.getSeqDistToEnd(cn, 1, 1, 1000000), 500);
    // With the third argument 1 the part beyond the given end is measured; with 0 it is the part
    // on the near side, which includes the node in x itself. That gives 100 here, and 600 when
    // seen from the 5' end.
    EXPECT_EQ(f.phase.getSeqDistToEnd(cn, 1, 0, 1000000), 100);
    // The read's first node: nothing lies beyond its 5' end.
    EXPECT_EQ(f.phase.getSeqDistToEnd(cn, 0, 1, 1000000), 0);
    EXPECT_EQ(f.phase.getSeqDistToEnd(cn, 0, 0, 1000000), 600);
    std::set<ChordNodePtr> nodes;
    f.phase.getNodesToEnd(cn, 0, 1, nodes);
    EXPECT_TRUE(nodes.empty());
    f.phase.getNodesToEnd(cn, 1, 1, nodes);
    // The node the walk starts from is not in the set, only the five beyond it.
    EXPECT_EQ(nodes.size(), 5u);
    // A reverse read leads the other way: its 5' side in x is ahead of it in read order.
    const int rev = f.read({P{f.b[0], 0, 30, true}, P{f.x, 0, 100, true}});
    ChordNodePtr rn = f.nodeIn(rev, f.x);
    EXPECT_EQ(f.phase.getSeqDistToEnd(rn, 1, 1, 1000000), 30);
    EXPECT_EQ(f.phase.getSeqDistToEnd(rn, 0, 1, 1000000), 0);
}

TEST(DetanglePhaseSides, DivideKeepsTheLongerSideOrDropsTheRead) {
    // (fromLen, toLen) at x's 3' end.
    struct Case { int from, to; const char* line; bool outlier; int nodesLeft; bool keepsX; };
    // 'To' is the part up to the 3' end of x and 'from' the part beyond it. At 100 against 40 the
    // shorter side is cut off and the longer stays, but 80 against 40 is too close and the whole
    // read goes. A side of length 0 also counts as the shorter.
    const Case cases[] = {
        {100, 40, "   -> Separating 'to' end for seq %d (fromLen=100  toLen=40).\n", false, 1, false},
        {30, 100, "   -> Separating 'from' end for seq %d (fromLen=30  toLen=100).\n", false, 1, true},
        {80, 40, "   -> Removing as outlier seq %d (fromLen=80  toLen=40).\n", true, 0, false},
        {0, 50, "   -> Separating 'from' end for seq %d (fromLen=0  toLen=50).\n", false, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Sides f;
        // The piece is laid to finish at the last column of x: for to = 40 it covers columns 60 to
        // 99.
        std::vector<P> pieces{P{f.x, 100 - c.to, c.to}};
        if (c.from > 0) pieces.push_back(P{f.b[0], 0, c.from});
        const int id = f.read(pieces);
        f.phase.divideSeqs({f.nodeIn(id, f.x)}, 1);
        char line[200];
        snprintf(line, sizeof line, c.line, id);
        // The whole log is compared, so a second line would fail the test too.
        EXPECT_EQ(f.log.text(), line);
        EXPECT_EQ(f.isOutlier(id), c.outlier);
        EXPECT_EQ(f.numNodes(id), c.nodesLeft);
        EXPECT_EQ(f.nodeIn(id, f.x) != nullptr, c.keepsX);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseSides, SecondEntryOfARemovedReadIsSkipped) {
    Sides f;
    const int id = f.read({P{f.x, 60, 40}, P{f.b[0], 0, 80}, P{f.b[1], 0, 100}});
    // The outlier removal frees both nodes; the second entry reads INTNULL as its chord id.
    const int other = f.read({P{f.x, 50, 50}, P{f.b[0], 0, 100}});
    // The nodes are collected beforehand because divideSeqs changes the reads. For the first
    // entry, 100 bases lie beyond b[0] and 40 + 80 = 120 before that end, too even to keep either
    // side.
    ChordNodePtr first = f.nodeIn(id, f.b[0]);
    ChordNodePtr second = f.nodeIn(id, f.b[1]);
    ChordNodePtr third = f.nodeIn(other, f.x);
    // The entry from another read comes last, to show that the loop goes on after the one it
    // skips.
    f.phase.divideSeqs({first, second, third}, 1);
    const std::string text = f.log.text();
    EXPECT_TRUE(f.isOutlier(id));
    EXPECT_EQ(f.numNodes(id), 0);
    // Only two lines: the freed second entry is skipped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(f.check(), "");
}

}  // namespace
