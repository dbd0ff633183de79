/*
 * Tests merging branches that begin alike and removing chords that lead nowhere. The first test
 * calls the match rule zipMatch() by itself, without a graph. The others build a fork on x, call
 * zipChord() or deadendchord(), and check the edges, the log and the graph's consistency. A dead
 * end that agrees with its sibling is zipped into it, and one that does not may be removed,
 * depending on its length, its reads and the level.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "chords/ChordEdge.h"

namespace {

using P = HandChordGraph::Piece;

TEST(DetanglePhaseZip, MatchRulesAtEveryBound) {
    // (qlen, slen, qn, sn, mismatches, type): a full stretch uses up the query (qn = qlen).
    struct Case { int qlen, slen, qn, sn, f, type; bool ok; };
    const int X = DetanglePhase::ZIP_EXACT;
    // At level 1 one mismatch needs 3 columns, two need 6 and three need 8, but the rule is not
    // steady: three pass at 25, fail at 26 and pass again at 31. A stretch that stops before the
    // end of the query is judged more strictly: 6 clean columns of 30 pass and 5 fail. Level 2
    // passes 4 clean ones, level 3 needs 8.
    const Case cases[] = {
        // level 1
        {1, 9, 1, 1, 0, 1, true}, {2, 9, 2, 2, 1, 1, false}, {3, 9, 3, 3, 1, 1, true}, {5, 9, 5, 5, 1, 1, true},
        {5, 9, 5, 5, 2, 1, false}, {6, 9, 6, 6, 2, 1, true}, {10, 19, 10, 10, 2, 1, true},
        {7, 19, 7, 7, 3, 1, false}, {8, 19, 8, 8, 3, 1, true}, {25, 39, 25, 25, 3, 1, true},
        {26, 39, 26, 26, 3, 1, false}, {26, 39, 26, 26, 2, 1, true}, {31, 39, 31, 31, 3, 1, true},
        {30, 30, 6, 6, 0, 1, true}, {30, 30, 5, 5, 0, 1, false}, {30, 30, 10, 10, 1, 1, false},
        // level 2
        {2, 9, 2, 2, 0, 2, true}, {3, 9, 3, 3, 1, 2, true}, {10, 19, 10, 10, 1, 2, true},
        {9, 19, 9, 9, 2, 2, false}, {10, 19, 10, 10, 2, 2, true}, {25, 39, 25, 25, 2, 2, true},
        {25, 39, 25, 25, 3, 2, false}, {29, 39, 29, 29, 2, 2, true}, {28, 39, 28, 28, 2, 2, false},
        {30, 30, 4, 4, 0, 2, true}, {30, 30, 3, 3, 0, 2, false},
        // levels 3 and 4
        {30, 30, 8, 8, 0, 3, true}, {30, 30, 7, 7, 0, 3, false}, {6, 9, 6, 6, 0, 4, true},
        {7, 9, 7, 7, 2, 3, true}, {20, 29, 20, 20, 2, 3, true}, {19, 29, 19, 19, 3, 3, false},
        {20, 29, 20, 20, 4, 3, true}, {40, 49, 40, 40, 5, 4, false},
        // exact
        {30, 30, 5, 5, 0, X, true}, {30, 30, 5, 5, 1, X, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " qn " << c.qn << " f " << c.f);
        // The fifth argument is 0 throughout, so these rows say nothing about other values of it.
        EXPECT_EQ(DetanglePhase::zipMatch(c.qlen, c.slen, c.qn, c.sn, 0, c.f, c.type), c.ok);
    }
}

/// x whose 3' end forks into c1 and c2; each branch read by `depth` reads from x.
struct Branches : DetangleFixture {
    Chord* x = chord(HandChordGraph::randomBases(40, 1));
    Chord* c1;
    Chord* c2;
    // Both branches get the same number of reads, so neither counts as the weaker one.
    Branches(const std::string& b1, const std::string& b2, int depth = 4) {
        c1 = chord(b1);
        c2 = chord(b2);
        reads(depth, {P{x, 0, 40}, P{c1, 0, int(b1.size())}});
        reads(depth, {P{x, 0, 40}, P{c2, 0, int(b2.size())}});
    }
};

TEST(DetanglePhaseZip, LongAgreementIsZippedOverAtMostAHundredBases) {
    const std::string shared = HandChordGraph::randomBases(150, 5);
    // The branches agree over 150 columns and then differ for 20, so the agreement is longer than
    // the stretch compared in one step.
    Branches f(shared + HandChordGraph::randomBases(20, 6), shared + HandChordGraph::randomBases(20, 7));
    ASSERT_TRUE(f.phase.zipChord(f.x, 3, true, INTNULL));
    EXPECT_NE(f.log.text().find("qlen=100 and slen=100)"), std::string::npos) << f.log.text();
    ASSERT_EQ(f.x->getNumEdges(1), 1);
    // x has one edge left, and following it leads to the merged chord.
    Chord* merged = f.chord(f.x->getEdge(1, 0)->getOtherEnd(ChordEnd(f.x->getId(), 1)).first);
    ASSERT_NE(merged, nullptr);
    EXPECT_GE(merged->getLength(), 100);
    // The range leaves room for up to two extra columns from the alignment of the 100 bases.
    EXPECT_LE(merged->getLength(), 102);
    // Four reads from each branch now share the chord. Beyond it the two remainders still hang on
    // separate edges, even though their first 50 columns agree as well.
    EXPECT_EQ(merged->getNumNodes(), 8);
    EXPECT_EQ(merged->getNumEdges(1), 2);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseZip, NothingToZip) {
    // One edge at each end, or two edges into one chord, or branches that do not agree.
    DetangleFixture one;
    Chord* x = one.chord(HandChordGraph::randomBases(40, 1));
    Chord* y = one.chord(HandChordGraph::randomBases(40, 2));
    one.reads(3, {P{x, 0, 40}, P{y, 0, 40}});
    EXPECT_FALSE(one.phase.zipChord(x, 3, true, INTNULL));
    EXPECT_EQ(one.log.text(), "");

    // Here x does have a fork, but the two branches are unrelated sequences, so it must stay as it
    // is.
    Branches differ(HandChordGraph::randomBases(60, 8), HandChordGraph::randomBases(60, 9));
    EXPECT_FALSE(differ.phase.zipChord(differ.x, 3, true, INTNULL));
    EXPECT_EQ(differ.x->getNumEdges(1), 2);
    EXPECT_EQ(differ.check(), "");
}

TEST(DetanglePhaseZip, BranchesContinuingBeyondAreComparedOnlyAtLevelOne) {
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        const std::string shared = HandChordGraph::randomBases(40, 5);
        // The branches are 41 columns long and differ in the last one, so a refusal at level 2 is
        // not due to poor agreement.
        Branches f(shared + "A", shared + "C");
        Chord* d1 = f.chord(HandChordGraph::randomBases(30, 11));
        Chord* d2 = f.chord(HandChordGraph::randomBases(30, 12));
        // The reads cover columns 10 to 41 of their branch and go on into separate chords, so
        // neither branch is a dead end.
        f.reads(3, {P{f.c1, 10, 31}, P{d1, 0, 30}});
        f.reads(3, {P{f.c2, 10, 31}, P{d2, 0, 30}});
        EXPECT_EQ(f.phase.zipChord(f.x, level, true, INTNULL), level == 1);
        EXPECT_EQ(f.check(), "");
    }
}

/// x's 3' end carries a main branch b and a dead-end chord d.
struct DeadEnd : DetangleFixture {
    Chord* x = chord(HandChordGraph::randomBases(40, 1));
    Chord* b = chord(HandChordGraph::randomBases(60, 2));
    Chord* d;
    // Six reads support the main branch, so deadReads sets how thin the dead end is beside it.
    // With 0, d exists but has no edge to x.
    DeadEnd(const std::string& dead, int deadReads) {
        d = chord(dead);
        reads(6, {P{x, 0, 40}, P{b, 0, 60}});
        reads(deadReads, {P{x, 20, 20}, P{d, 0, int(dead.size())}});
    }
};

TEST(DetanglePhaseZip, DeadEndChordsByLengthThicknessAndLevel) {
    struct Case { const char* what; int len; int reads; int level; bool zipThick; bool removed; };
    // Two reads of 20 columns are removed even at level 1, while 100 columns are too long even at
    // level 3. Four reads are too many at level 1, with or without zipThick, but level 3 no longer
    // looks at the count.
    const Case cases[] = {
        {"thin", 20, 2, 1, false, true},
        {"100 columns", 100, 2, 3, false, false},
        {"thick at level 1", 20, 4, 1, false, false},
        {"thick at level 1, zipThick", 20, 4, 1, true, false},
        {"no thickness at level 3", 20, 4, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeadEnd f(HandChordGraph::randomBases(c.len, 31), c.reads);
        // The id is taken beforehand because d dangles once the chord is removed; the lookup by id
        // then gives null.
        const int did = f.d->getId();
        EXPECT_EQ(f.phase.deadendchord(f.d, c.level, c.zipThick), c.removed);
        EXPECT_EQ(f.chord(did) == nullptr, c.removed);
        if (c.removed) {
            EXPECT_NE(f.log.text().find("Removing deadend chord " + std::to_string(did) + ".\n"), std::string::npos);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseZip, DeadEndWithoutSiblingStays) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::randomBases(40, 1));
    Chord* d = f.chord(HandChordGraph::randomBases(20, 2));
    // x's 3' end has no other branch, so removing d would cut the only continuation of these
    // reads.
    f.reads(2, {P{x, 0, 40}, P{d, 0, 20}});
    EXPECT_FALSE(f.phase.deadendchord(d, 1, false));
    EXPECT_EQ(f.liveChords(), 2);
}

TEST(DetanglePhaseZip, DeadEndAgreeingWithItsSiblingIsZippedIntoIt) {
    // The probe exists just to read the columns of b. Its seed is fixed, so the graph built next
    // has the same b, and the first 20 of those columns can serve as a dead end that matches it.
    DeadEnd probe("A", 0);
    const std::string bCols = HandChordGraph::cols(probe.b);
    DeadEnd f(bCols.substr(0, 20), 2);
    const int did = f.d->getId(), bid = f.b->getId();
    EXPECT_TRUE(f.phase.deadendchord(f.d, 1, false));
    EXPECT_NE(f.log.text().find("New zipthischord " + std::to_string(did) + "-5' and " + std::to_string(bid)),
              std::string::npos)
        << f.log.text();
    // d was merged into b and not dropped, as the log line names both, and the fork at x is gone.
    EXPECT_EQ(f.x->getNumEdges(1), 1);
    EXPECT_EQ(f.check(), "");
}

}  // namespace
