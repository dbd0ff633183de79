/*
 * Tests the simplification of small bubbles, where two routes leave one chord and meet again.
 * Triangle has a direct route beside one through a short chord, and Diamond has two middle chords.
 * Both build their reads in the constructor, after which a test calls one detangling method and
 * checks its result, the log and the graph's consistency. Most of the cases lie on either side of
 * a limit for length, differences or read counts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"

namespace {

using P = HandChordGraph::Piece;

/// a's 3' end leads to b's 5' end (b as long as a) directly and through the short chord t.
struct Triangle : DetangleFixture {
    Chord* a;
    Chord* t;
    Chord* b;
    int viaT, direct;
    // viaT and direct hold the first read id of each group; the ids within a group are
    // consecutive, so viaT + 1 is the second read through t.
    Triangle(int aLen, int tLen, int throughT, int straight) {
        a = chord(HandChordGraph::randomBases(aLen, 1));
        t = chord(HandChordGraph::randomBases(tLen, 2));
        b = chord(HandChordGraph::randomBases(aLen, 3));
        viaT = reads(throughT, {P{a, 0, aLen}, P{t, 0, tLen}, P{b, 0, aLen}});
        direct = reads(straight, {P{a, 0, aLen}, P{b, 0, aLen}});
    }
};

TEST(DetanglePhaseTriangle, ShapeAndChainDistance) {
    struct Case { const char* what; int aLen, tLen, level; bool found; };
    // The 11 columns of the first case are too many for the middle chord even at level 2. The
    // others keep t at 4 columns and vary the chords beside it: level 1 needs 40 columns there,
    // while level 2 accepts 39.
    const Case cases[] = {
        {"middle chord of 11 columns", 40, 11, 2, false},
        {"level 1, 39 columns beside", 39, 4, 1, false},
        {"level 1, 40 columns beside", 40, 4, 1, true},
        {"level 2, 39 columns beside", 39, 4, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Triangle f(c.aLen, c.tLen, 4, 4);
        EXPECT_EQ(f.phase.triangle(f.t, c.level), c.found);
        EXPECT_EQ(f.log.text().find("Found triangle") != std::string::npos, c.found);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseTriangle, SmallEdgesBesideTenReadsAreOutliers) {
    // Two reads go through t in both rounds. Beside 10 direct reads they are dropped as outliers;
    // beside 9 they are kept and the chords are divided and joined. triangle() returns true either
    // way, so the result alone does not tell which happened.
    for (int large : {10, 9}) {
        SCOPED_TRACE(large);
        Triangle f(30, 4, 2, large);
        ASSERT_TRUE(f.phase.triangle(f.t, 2));
        const bool removed = large == 10;
        EXPECT_EQ(f.log.text().find("   -> Removing small edges as outliers.\n") != std::string::npos, removed);
        for (int i = 0; i < 2; i++) {
            // Dropped reads are marked as outliers and also lose all their nodes, so both must
            // hold together.
            EXPECT_EQ(f.isOutlier(f.viaT + i), removed);
            EXPECT_EQ(f.numNodes(f.viaT + i) == 0, removed);
        }
        if (!removed) {
            // Divided and concatenated: every read now runs through a single chord.
            EXPECT_NE(f.log.text().find("Concatenating "), std::string::npos) << f.log.text();
            for (int id : {f.viaT, f.direct}) {
                // Walks the read's nodes from the first one; a read that still crossed chords
                // would show a second id.
                const int c = f.matrix().getSeqList(id)->getChordId();
                for (ChordNodePtr n = f.matrix().getSeqList(id); n != nullptr; n = n->getSeqNext())
                    EXPECT_EQ(n->getChordId(), c);
            }
        }
        EXPECT_EQ(f.check(), "");
    }
}

/// p's 3' end forks into middle chords x and y that meet again at z's 5' end; `others`
/// extra edges from p lead elsewhere (the diamond is then not closed).
struct Diamond : DetangleFixture {
    Chord* p = chord(HandChordGraph::randomBases(40, 1));
    Chord* z = chord(HandChordGraph::randomBases(40, 2));
    Chord* x;
    Chord* y;
    // With others at 0, p's 3' end has two edges and both routes end at z, a closed diamond. Each
    // extra chord w adds one more edge there and uses a seed from 50 upwards, apart from the seeds
    // of p and z.
    Diamond(const std::string& xs, const std::string& ys, int others = 0) {
        x = chord(xs);
        y = chord(ys);
        reads(3, {P{p, 0, 40}, P{x, 0, int(xs.size())}, P{z, 0, 40}});
        reads(3, {P{p, 0, 40}, P{y, 0, int(ys.size())}, P{z, 0, 40}});
        for (int i = 0; i < others; i++) {
            Chord* w = chord(HandChordGraph::randomBases(40, 50 + unsigned(i)));
            reads(3, {P{p, 0, 40}, P{w, 0, 40}});
        }
    }
};

/// s with `subs` bases changed, spread out.
std::string substituted(std::string s, int subs) {
    // Changes positions 1, 3, 5 and so on, so neighbouring bases stay intact. s needs at least
    // twice as many bases as subs, or at() throws: three changes just fit into 6 columns.
    for (int i = 0; i < subs; i++) {
        char& c = s.at(size_t(1 + i * 2));
        c = c == 'A' ? 'C' : 'A';
    }
    return s;
}

TEST(DetanglePhaseTriangle, DiamondOfSingleColumnsLogsTheGapRule) {
    Diamond f("A", "C");
    f.phase.diamond(f.p, 1, 2);
    const std::string text = f.log.text();
    // The A and the C are set against gaps and not against each other as a mismatch. Which of the
    // two chords comes first is left open, so both layouts pass.
    EXPECT_TRUE(text.find("\n   -A\n   C-\n") != std::string::npos || text.find("\n   -C\n   A-\n") != std::string::npos)
        << text;
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseTriangle, DiamondLengthsByLevelAndDifferences) {
    struct Case { const char* what; int len, subs, others, level; bool merged; };
    // The length limit is 6 columns at level 1 and 20 at level 2; one column more fails even
    // without a difference. A closed diamond tolerates 3 differences in 6 columns, whereas an open
    // one merges with 3 in 10 but not with 3 in 7.
    const Case cases[] = {
        {"6 columns at level 1, closed", 6, 3, 0, 1, true},
        {"7 columns at level 1", 7, 0, 0, 1, false},
        {"20 columns at level 2, closed", 20, 5, 0, 2, true},
        {"21 columns at level 2", 21, 0, 0, 2, false},
        {"10 columns, 3 differences, open", 10, 3, 1, 2, true},
        {"7 columns, 3 differences, open", 7, 3, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xs = HandChordGraph::randomBases(c.len, 9);
        Diamond f(xs, substituted(xs, c.subs), c.others);
        EXPECT_EQ(f.phase.diamond(f.p, 1, c.level), c.merged);
        // Merging turns the two edges to x and y into one and leaves the edges to other chords
        // alone. With one other chord that means 2 edges after a merge and 3 without.
        EXPECT_EQ(f.p->getNumEdges(1), c.merged ? 1 + c.others : 2 + c.others);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseTriangle, Diamond2LengthLimits) {
    struct Case { int xLen, yLen; bool merged; };
    // The longer chord may have 150 columns and the two may differ by 10 in length. 151/150 fails
    // on length alone, as the difference is just 1, and 150/139 fails on a difference of 11.
    for (const Case& c : {Case{150, 140, true}, Case{151, 150, false}, Case{150, 139, false}}) {
        SCOPED_TRACE(testing::Message() << c.xLen << "/" << c.yLen);
        const std::string xs = HandChordGraph::randomBases(c.xLen, 9);
        // The shorter chord is a prefix of the longer one, so mismatches cannot be the cause of a
        // refusal.
        Diamond f(xs, xs.substr(0, size_t(c.yLen)));
        EXPECT_EQ(f.phase.diamond2(f.p, 1, 3), c.merged);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseTriangle, FinalDiamondMergesAgreeingMiddleChords) {
    const std::string xs = HandChordGraph::randomBases(60, 9);
    // Two changed bases in 60 columns still count as agreement; the unrelated chord at the end of
    // the test does not.
    Diamond f(xs, substituted(xs, 2));
    EXPECT_TRUE(f.phase.finalDiamond(f.p, 1, 3));
    EXPECT_EQ(f.p->getNumEdges(1), 1);
    EXPECT_NE(f.log.text().find("Found finalDiamond from "), std::string::npos);
    EXPECT_EQ(f.check(), "");
    Diamond other(xs, HandChordGraph::randomBases(60, 10));
    EXPECT_FALSE(other.phase.finalDiamond(other.p, 1, 3));
}

TEST(DetanglePhaseTriangle, FinalTriangleJoinsThePath) {
    // p's 3' end leads to f directly and through m.
    for (int mLen : {20, 21}) {
        SCOPED_TRACE(mLen);
        DetangleFixture f;
        Chord* p = f.chord(HandChordGraph::randomBases(131, 1));
        // The middle chord may have 20 columns but not 21; p and g are the same in both rounds.
        Chord* m = f.chord(HandChordGraph::randomBases(mLen, 2));
        Chord* g = f.chord(HandChordGraph::randomBases(120, 3));
        f.reads(3, {P{p, 0, 131}, P{m, 0, mLen}, P{g, 0, 120}});
        f.reads(3, {P{p, 0, 131}, P{g, 0, 120}});
        EXPECT_EQ(f.phase.finalTriangle(p, 1, 3), mLen == 20);
        if (mLen == 20) {
            // p was cut (131 columns) to 80; with m that is 100, and f adds 120: not over 230.
            EXPECT_NE(f.log.text().find("\nFinished merge.\n"), std::string::npos);
            // Cutting p leaves a chord of 51 columns (131 - 80), and the joined one has 80 + 20 +
            // 120 = 220, which makes two.
            EXPECT_EQ(f.liveChords(), 2);
        }
        EXPECT_EQ(f.check(), "");
    }
}

}  // namespace
