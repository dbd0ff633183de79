#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DetangleFixture.h"

namespace {

using P = HandChordGraph::Piece;

/// A chord x between left chords l[i] and right chords r[i] of 30 columns each; a path lays
/// reads from l[from]'s 3' end through the whole of x into r[to]'s 5' end.
struct Flow : DetangleFixture {
    Chord* x;
    std::vector<Chord*> l, r;
    Flow(int len, int sides) {
        x = chord(HandChordGraph::randomBases(len, 7));
        for (int i = 0; i < sides; i++) l.push_back(chord(HandChordGraph::randomBases(30, 100 + unsigned(i))));
        for (int i = 0; i < sides; i++) r.push_back(chord(HandChordGraph::randomBases(30, 200 + unsigned(i))));
    }
    int path(int from, int to, int n, int leftBases = 30, int rightBases = 30) {
        return reads(n, {P{l[size_t(from)], 30 - leftBases, leftBases}, P{x, 0, x->getLength()},
                         P{r[size_t(to)], 0, rightBases}});
    }
    int chordOf(int seqId) {
        for (ChordNodePtr n = matrix().getSeqList(seqId); n != nullptr; n = n->getSeqNext()) {
            bool side = false;
            for (Chord* c : l) side |= c->getId() == n->getChordId();
            for (Chord* c : r) side |= c->getId() == n->getChordId();
            if (!side) return n->getChordId();
        }
        return -1;
    }
};

TEST(DetanglePhaseDivide, TwoGroupsDivideAtLevelTwoButNotAtLevelOneBelowHalfTheDepth) {
    struct Case { int level; bool divides; };
    for (const Case& c : {Case{2, true}, Case{1, false}}) {
        SCOPED_TRACE(c.level);
        Flow f(30, 2);
        const int six = f.path(0, 0, 6);
        const int seven = f.path(1, 1, 7);
        f.phase.avgDepth = 14;
        const int before = f.matrix().getNumChords();
        EXPECT_EQ(f.phase.divide(f.x, c.level), c.divides);
        EXPECT_EQ(f.check(), "");
        if (!c.divides) {
            EXPECT_EQ(f.matrix().getNumChords(), before);
            EXPECT_EQ(f.log.text(), "");
            continue;
        }
        // The group of the smaller pair of chord ids moves out.
        for (int i = 0; i < 6; i++) EXPECT_NE(f.chordOf(six + i), f.x->getId());
        for (int i = 0; i < 7; i++) EXPECT_EQ(f.chordOf(seven + i), f.x->getId());
        EXPECT_EQ(f.log.text().find("Dividing by flow chord " + std::to_string(f.x->getId()) + ":\n"), 0u);
        EXPECT_NE(f.log.text().find("   -> Dividing 6 nodes.\n"), std::string::npos);
    }
}

TEST(DetanglePhaseDivide, ModeByLengthAndEdgeCount) {
    // (columns, paths): 3 edges a side are left to the de Bruijn mode, which needs exactly two.
    struct Case { int len; int sides; int level; bool divides; };
    const Case cases[] = {{31, 3, 3, false}, {30, 3, 3, true}, {100, 2, 2, true}, {101, 2, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        Flow f(c.len, c.sides);
        for (int i = 0; i < c.sides; i++) f.path(i, i, 6);
        // Five edges together: a third 3' edge from an extra path.
        if (c.sides == 2) {
            Chord* extra = f.chord(HandChordGraph::randomBases(30, 300));
            f.reads(6, {P{f.l[0], 0, 30}, P{f.x, 0, c.len}, P{extra, 0, 30}});
            f.r.push_back(extra);
        }
        f.phase.avgDepth = 6;
        EXPECT_EQ(f.phase.divide(f.x, c.level), c.divides);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseDivide, NeighbourWithoutLongReadsStopsTheDivide) {
    Flow f(30, 3);
    f.path(0, 0, 6);
    f.path(1, 1, 7);
    f.path(2, 2, 3, 10, 30);  // only 10 bases beyond the 5' end: never counted
    EXPECT_FALSE(f.phase.divide(f.x, 2));
    EXPECT_EQ(f.log.text(), "");
}

TEST(DetanglePhaseDivide, SkipPairAndConflictingReads) {
    Flow f(30, 2);
    const int six = f.path(0, 0, 8);
    f.path(1, 1, 9);
    // One read long on both sides across the groups: the skip pair, removed as an outlier.
    const int cross = f.path(0, 1, 1, 25, 25);
    f.phase.avgDepth = 9;
    ASSERT_TRUE(f.phase.divide(f.x, 2));
    EXPECT_TRUE(f.isOutlier(cross));
    EXPECT_EQ(f.numNodes(cross), 0);
    EXPECT_NE(f.log.text().find(" with skip node:\n"), std::string::npos) << f.log.text();
    EXPECT_NE(f.log.text().find("   -> Removing as outlier.\n"), std::string::npos);
    for (int i = 0; i < 8; i++) EXPECT_NE(f.chordOf(six + i), f.x->getId());
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseDivide, ShortThreePrimeSideIsSeparatedAndTheReadDivided) {
    Flow f(30, 2);
    const int six = f.path(0, 0, 6);
    f.path(1, 1, 7);
    const int shortRead = f.path(0, 1, 1, 30, 10);  // 10 bases into r1: a conflict, not counted
    f.phase.avgDepth = 9;
    ASSERT_TRUE(f.phase.divide(f.x, 2));
    EXPECT_FALSE(f.isOutlier(shortRead));
    EXPECT_NE(f.log.text().find("Found 1 short skip nodes.\n"), std::string::npos) << f.log.text();
    EXPECT_NE(f.log.text().find("   -> Separating 'to' end.\n...and adding to divide list."), std::string::npos);
    EXPECT_EQ(f.chordOf(shortRead), f.chordOf(six));
    EXPECT_EQ(f.numNodes(shortRead), 3);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseDivide, TooManyConflictsForTheDepthRefuse) {
    // With avgDepth 9 at most 3 conflicting nodes are allowed (half of 9 is 4).
    for (int conflicts : {3, 4}) {
        SCOPED_TRACE(conflicts);
        Flow f(30, 2);
        f.path(0, 0, 6);
        f.path(1, 1, 7);
        f.path(0, 1, conflicts, 30, 10);
        f.phase.avgDepth = 9;
        EXPECT_EQ(f.phase.divide(f.x, 2), conflicts == 3);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseDivide, WholeChordsAreNotDividedFromThemselves) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::cycle(40));
    Chord* b = f.chord(HandChordGraph::cycle(40, 1));
    const int r1 = f.read({P{a, 0, 40}});
    const int r2 = f.read({P{b, 0, 40}});
    f.read({P{b, 0, 30}});
    std::set<ChordNodePtr> whole{f.nodeIn(r1, a)};
    EXPECT_FALSE(f.phase.divideNodesFromChords(whole));
    EXPECT_EQ(f.liveChords(), 2);
    whole.insert(f.nodeIn(r2, b));
    EXPECT_TRUE(f.phase.divideNodesFromChords(whole));
    EXPECT_EQ(f.liveChords(), 3);
    EXPECT_EQ(f.nodeIn(r1, a), f.h.g.matrix->getSeqList(r1));
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseDivide, DuplicatesByPathAndLength) {
    // Two forward reads from column 0 of a through b into c: totals decide.
    struct Case { int a, b, c1, c2; bool dup; };
    const Case cases[] = {
        {100, 100, 50, 30, true},  // 250 and 230: the first total is above 200
        {50, 50, 50, 39, false},   // 150 and 139: 11 apart
        {50, 50, 50, 40, true},    // 150 and 140
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c2);
        DetangleFixture f;
        Chord* a = f.chord(HandChordGraph::randomBases(100, 1));
        Chord* b = f.chord(HandChordGraph::randomBases(c.b, 2));
        Chord* k = f.chord(HandChordGraph::randomBases(50, 3));
        const int r1 = f.read({P{a, 100 - c.a, c.a}, P{b, 0, c.b}, P{k, 0, c.c1}});
        const int r2 = f.read({P{a, 100 - c.a, c.a}, P{b, 0, c.b}, P{k, 0, c.c2}});
        EXPECT_EQ(f.phase.areDuplicates(r1, r2), c.dup);
    }
}

TEST(DetanglePhaseDivide, NonDuplicatesCountDistinctReads) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(100, 1));
    for (int i = 0; i < 10; i++) f.read({P{a, i * 5, 40}});
    EXPECT_EQ(f.phase.getNumNonDuplicates({7, 7, 9}), 2);
    EXPECT_EQ(f.phase.getNumNonDuplicates({}), 0);
    // Reads starting at one column and ending together are duplicates.
    const int d = f.read({P{a, 35, 40}});
    EXPECT_EQ(f.phase.getNumNonDuplicates({7, d, 9}), 2);
}

}  // namespace
