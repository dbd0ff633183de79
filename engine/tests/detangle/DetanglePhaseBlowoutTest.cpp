/*
 * Checks the outlier, blow-out and unroll steps of a detangle phase, calling each directly on a
 * small hand-built graph. Two fixtures build the common shapes, a chord that forks at its 3' end
 * and a chord between several neighbours, while the loop tests lay out their own chords. A test
 * first places its reads, sets the phase's avgDepth where it matters, and then runs the step. The
 * return value is compared with the expected decision, followed by node positions, log text or the
 * graph check where these apply.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"

namespace {

using P = HandChordGraph::Piece;

// Outlier reads: a chord x whose 3' end forks into a main edge (to b) and a weak one (to c).
struct Fork : DetangleFixture {
    Chord* x = chord(HandChordGraph::randomBases(50, 11));
    Chord* b = chord(HandChordGraph::randomBases(50, 12));
    Chord* c = chord(HandChordGraph::randomBases(50, 13));
    // The main reads span x and b whole. The single read over c adds no edge to x, but leaves c
    // covered over all 50 columns when a test's weak reads are taken out of it.
    Fork(int main) {
        reads(main, {P{x, 0, 50}, P{b, 0, 50}});
        read({P{c, 0, 50}});
    }
};

TEST(DetanglePhaseOutlier, WeakEdgeByLevel) {
    // Long reads through the weak edge: at level 1 one is weak, two are not; at level 2 two are.
    struct Case { int level; int weak; bool treated; };
    const Case cases[] = {{1, 1, true}, {1, 2, false}, {2, 2, true}, {2, 3, false}, {3, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.weak << " reads");
        Fork f(20);
        // Distinct reads (different starts): level 2 and above count them as they are.
        int first = -1;
        // Start and length add up to 50, so each read reaches the 3' end of x whatever its start:
        // three reads start at 20, 22 and 24 with 30, 28 and 26 bases in x.
        for (int i = 0; i < c.weak; i++) {
            const int id = f.read({P{f.x, 20 + 2 * i, 30 - 2 * i}, P{f.c, 0, 30}});
            if (first < 0) first = id;
        }
        f.phase.avgDepth = 20;
        EXPECT_EQ(f.phase.outlier(f.x, c.level, 1), c.treated);
        // Relies on reads getting consecutive ids in the order they were added.
        for (int i = 0; i < c.weak; i++) EXPECT_EQ(f.isOutlier(first + i), c.treated);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseOutlier, DuplicateLongReadsCountOnceFromLevelTwo) {
    // Three long reads with one path: too many for level 2's first rule, but they are duplicates.
    Fork f(20);
    const int first = f.reads(3, {P{f.x, 20, 30}, P{f.c, 0, 30}});
    f.phase.avgDepth = 20;
    // The refused level 1 call must leave the graph as it was, since the level 2 call works on the
    // same fork.
    EXPECT_FALSE(f.phase.outlier(f.x, 1, 1));
    EXPECT_TRUE(f.phase.outlier(f.x, 2, 1));
    EXPECT_TRUE(f.isOutlier(first));
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseOutlier, EqualEdgesAndSingleEdgesAreNeverTreated) {
    // Three main reads and three weak ones give x two edges of equal weight; b has x as its only
    // neighbour.
    Fork f(3);
    f.reads(3, {P{f.x, 20, 30}, P{f.c, 0, 30}});
    EXPECT_FALSE(f.phase.outlier(f.x, 4, 1));
    EXPECT_FALSE(f.phase.outlier(f.b, 4, 1));
    EXPECT_EQ(f.log.text(), "");
}

TEST(DetanglePhaseOutlier, ShortSidesAreDividedOffLongerOnesRemoved) {
    // Near sides of 15 and 22 bases against 40 beyond: separated; 15 is divided off into a chord
    // of its own, 22 is removed.
    Fork f(40);
    // The far sides are more than twice the near ones: 40 against 2 * 15 = 30, and 45 against 2 *
    // 22 = 44.
    const int divided = f.read({P{f.x, 35, 15}, P{f.c, 0, 40}});
    const int removed = f.read({P{f.x, 28, 22}, P{f.c, 0, 45}});
    f.phase.avgDepth = 40;
    ASSERT_TRUE(f.phase.outlier(f.x, 3, 1));
    const std::string text = f.log.text();
    // A double negative: it passes only when neither count appears in the log.
    EXPECT_NE(text.find("(0 long, 2 short)") == std::string::npos && text.find("(2 long, 0 short)") == std::string::npos,
              false) << text;
    // The divided read keeps two nodes, one of them now outside x; the removed read is left with
    // one.
    EXPECT_EQ(f.numNodes(divided), 2);
    EXPECT_EQ(f.nodeIn(divided, f.x), ChordNodePtr());
    EXPECT_EQ(f.numNodes(removed), 1);
    EXPECT_FALSE(f.isOutlier(divided));
    EXPECT_FALSE(f.isOutlier(removed));
    EXPECT_NE(text.find("Outlier removal completed:  With changes\n"), std::string::npos);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseOutlier, ExactlyTwiceIsAnOutlier) {
    Fork f(40);
    // 40 is exactly 2 * 20, which is not enough to separate the sides, so the read loses both
    // nodes and is marked an outlier.
    const int id = f.read({P{f.x, 30, 20}, P{f.c, 0, 40}});
    f.phase.avgDepth = 40;
    ASSERT_TRUE(f.phase.outlier(f.x, 3, 1));
    EXPECT_TRUE(f.isOutlier(id));
    EXPECT_EQ(f.numNodes(id), 0);
    EXPECT_EQ(f.check(), "");
}

// Blow-outs: x between 5' neighbours a[i] and 3' neighbours b[i].
struct Star : DetangleFixture {
    Chord* x;
    std::vector<Chord*> a, b;
    explicit Star(int len) {
        x = chord(HandChordGraph::randomBases(len, 21));
        for (int i = 0; i < 3; i++) a.push_back(chord(HandChordGraph::randomBases(30, 30 + unsigned(i))));
        for (int i = 0; i < 3; i++) b.push_back(chord(HandChordGraph::randomBases(30, 40 + unsigned(i))));
    }
    // Each read takes the last 10 columns of a[from], all of x and the first 10 of b[to], so a
    // path adds n reads to one edge at each end of x.
    int path(int from, int to, int n) {
        return reads(n, {P{a[size_t(from)], 20, 10}, P{x, 0, x->getLength()}, P{b[size_t(to)], 0, 10}});
    }
    // Call this after all paths are laid: it picks the neighbours that have no edge on the side
    // facing x and gives each a read of its own.
    void coverUnused() {
        for (Chord* c : a)
            if (c->getNumEdges(1) == 0) read({P{c, 0, 30}});
        for (Chord* c : b)
            if (c->getNumEdges(0) == 0) read({P{c, 0, 30}});
    }
};

TEST(DetanglePhaseBlowout, SmallChordLengthsByLevel) {
    struct Case { int len; int level; bool examined; };
    // The length limit does not simply grow with the level: 5 columns pass at level 2, yet 4 are
    // refused at level 3.
    const Case cases[] = {{5, 2, true}, {6, 2, false}, {5, 1, false}, {3, 1, true}, {4, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " columns at level " << c.level);
        Star f(c.len);
        f.path(0, 0, 4);
        f.path(1, 1, 4);
        f.coverUnused();
        const int before = f.matrix().getNumChords();
        EXPECT_EQ(f.phase.blowoutSmall2(f.x, c.level), c.examined);
        EXPECT_EQ(f.matrix().getNumChords(), before + (c.examined ? 1 : 0));
        // Equal averages: the 3' end is blown out.
        if (c.examined) {
            EXPECT_NE(f.log.text().find("  -> Blowing out 3' end.\n"), std::string::npos);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseBlowout, SmallChordEdgesAtOneEndOnlyCountFromLevelThree) {
    // Both paths enter from a[0], so the 5' end has one edge of 8 reads and the 3' end two edges
    // of 4.
    for (int level : {1, 3}) {
        Star f(3);
        f.path(0, 0, 4);
        f.path(0, 1, 4);
        f.coverUnused();
        EXPECT_EQ(f.phase.blowoutSmall2(f.x, level), level == 3);
        EXPECT_EQ(f.log.text().empty(), level == 1);
        EXPECT_EQ(f.check(), "");
    }
    // Weak edges (3 reads) are never strong.
    Star f(3);
    f.path(0, 0, 3);
    f.path(1, 1, 3);
    f.coverUnused();
    EXPECT_FALSE(f.phase.blowoutSmall2(f.x, 2));
}

TEST(DetanglePhaseBlowout, FinalBlowoutKeepsOrRemovesTheChord) {
    struct Case { int len; int stubs; bool acts; bool xSurvives; };
    const Case cases[] = {{20, 0, false, true}, {19, 0, true, true}, {19, 2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.len << " columns, " << c.stubs << " reads ending inside");
        Star f(c.len);
        f.path(0, 0, 3);
        f.path(0, 1, 3);
        // These reads stop 5 columns before the 3' end of x, so they belong to its 5' edge but to
        // neither 3' edge.
        if (c.stubs > 0) f.reads(c.stubs, {P{f.a[0], 20, 10}, P{f.x, 0, c.len - 5}});
        f.coverUnused();
        // The chord may be gone after the call, so its id is taken first and x is looked up by it
        // afterwards.
        const int xid = f.x->getId();
        EXPECT_EQ(f.phase.finalBlowout(f.x, 3), c.acts);
        EXPECT_EQ(f.chord(xid) != nullptr, c.xSurvives);
        // The reads of the last edge listed stay in x.
        if (c.acts && c.xSurvives) {
            // Of the six reads through x, three moved out with the other 3' edge.
            EXPECT_EQ(f.chord(xid)->getNumNodes(), 3);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseBlowout, UnrollSelfLoop) {
    // Reads passing x twice in a row, back into its own 5' end.
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(30, 51));
    Chord* x = f.chord(HandChordGraph::randomBases(10, 52));
    Chord* b = f.chord(HandChordGraph::randomBases(30, 53));
    // Each read has two nodes in x, six in all, which link the 3' end of x to its own 5' end.
    const int first = f.reads(3, {P{a, 20, 10}, P{x, 0, 10}, P{x, 0, 10}, P{b, 0, 10}});
    f.read({P{a, 0, 30}});
    f.read({P{b, 0, 30}});
    EXPECT_FALSE(f.phase.unroll(a));
    ASSERT_TRUE(f.phase.unroll(x));
    EXPECT_NE(f.log.text().find("Unrolling loop of chord " + std::to_string(x->getId()) + ":\n"), std::string::npos);
    // Each pass has a chord of its own now.
    ChordNodePtr n1 = f.nodeIn(first, a)->getSeqNext();
    EXPECT_NE(n1->getChordId(), n1->getSeqNext()->getChordId());
    EXPECT_EQ(x->getNumNodes(), 3);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseBlowout, BigLoopDepthRange) {
    // in -> x -> loop -> x -> out, every read taking the whole way.
    struct Case { int reads; bool unrolled; };
    // With avgDepth 20, loops of 10 to 30 reads are unrolled, both bounds included: half to one
    // and a half times the depth.
    for (const Case& c : {Case{9, false}, Case{10, true}, Case{30, true}, Case{31, false}}) {
        SCOPED_TRACE(c.reads);
        DetangleFixture f;
        Chord* in = f.chord(HandChordGraph::randomBases(30, 61));
        Chord* x = f.chord(HandChordGraph::randomBases(20, 62));
        Chord* loop = f.chord(HandChordGraph::randomBases(30, 63));
        Chord* out = f.chord(HandChordGraph::randomBases(30, 64));
        f.reads(c.reads, {P{in, 20, 10}, P{x, 0, 20}, P{loop, 0, 30}, P{x, 0, 20}, P{out, 0, 10}});
        f.phase.avgDepth = 20;
        EXPECT_EQ(f.phase.unrollBigLoop(x, 2), c.unrolled);
        if (!c.unrolled) {
            EXPECT_NE(f.log.text().find("   -> Loop size out of range.  Skipping unroll.\n"), std::string::npos);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseBlowout, BigLoopNeedsTwoDifferentOutsideChords) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::randomBases(20, 62));
    Chord* loop = f.chord(HandChordGraph::randomBases(30, 63));
    // The same chord lies on both sides of x, so there is no separate way in and out. Twelve reads
    // match avgDepth, which rules out depth as the reason for refusal, and the empty log confirms
    // that the size message was not reached.
    f.reads(12, {P{loop, 20, 10}, P{x, 0, 20}, P{loop, 0, 10}});
    f.phase.avgDepth = 12;
    EXPECT_FALSE(f.phase.unrollBigLoop(x, 2));
    EXPECT_EQ(f.log.text(), "");
}

}  // namespace
