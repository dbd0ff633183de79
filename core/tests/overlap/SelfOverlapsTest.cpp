/*
 * Feeds alignments of a read against itself to addSelfOverlap and checks what they leave behind: a
 * region whose overlaps count as false, cycles cut from the repeat, and the best self score. The
 * pool supplies the records, and the SelfOverlaps object keeps its results from call to call. The
 * last two tests drive the static list functions on bare ranges, without alignment records.
 */
#include "overlap/SelfOverlaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OverlapTestUtil.h"
#include "align/DiffAlign.h"
#include "align/DiffAlignBuffer.h"
#include "util/Logger.h"

namespace {

using FO = SelfOverlaps::FalseOverlap;

/// A self-alignment of the first copy qs..qe against the second ss..se, rows of equal bases.
DiffAlign* selfRecord(DiffAlignBuffer& pool, int qs, int qe, int ss, int se, int origdiff, int score) {
    DiffAlign* a = overlaptest::exactRecord(pool, 7, 7, qs, qe, ss, se, score);
    a->origdiff = origdiff;
    return a;
}

}  // namespace

TEST(SelfOverlaps, FourCopiesOfAFiftyBaseUnitGiveOneRegionAndThreeCycles) {
    DiffAlignBuffer pool;
    SelfOverlaps s;
    SelfOverlaps::SelfLog log("unused.txt");
    // The copies are shifted by 51 - 1 = 50 bases and share 51..150, so they give the one region
    // 1..200. The aligned 150 bases hold three shifts of 50, hence three cycles, each pairing one
    // unit with the next.
    s.addSelfOverlap(selfRecord(pool, 1, 150, 51, 200, 0, 300), 200, nullptr, log, pool);
    ASSERT_EQ(s.falseOverlapList.size(), 1u);
    EXPECT_EQ(s.falseOverlapList[0].start, 1);
    EXPECT_EQ(s.falseOverlapList[0].end, 200);
    EXPECT_EQ(s.falseOverlapList[0].diffs, 2);
    EXPECT_EQ(s.bestSelfScore, 300);
    ASSERT_EQ(s.selfCycles.size(), 3u);
    const int want[3][4] = {{1, 50, 51, 100}, {51, 100, 101, 150}, {101, 150, 151, 200}};
    for (int k = 0; k < 3; k++) {
        const DiffAlign* c = s.selfCycles[size_t(k)];
        EXPECT_EQ(c->queryStart, want[k][0]);
        EXPECT_EQ(c->queryEnd, want[k][1]);
        EXPECT_EQ(c->subjStart, want[k][2]);
        EXPECT_EQ(c->subjEnd, want[k][3]);
        EXPECT_EQ(c->origQalignBuf.getLen(), 50);
        EXPECT_TRUE(c->isTrueOverlap);
        EXPECT_EQ(c->queryId, 7);
        EXPECT_EQ(c->subjId, 7);
    }
    // A lower-scoring self-alignment changes neither the cycles nor the best score.
    s.addSelfOverlap(selfRecord(pool, 1, 100, 101, 200, 0, 200), 200, nullptr, log, pool);
    EXPECT_EQ(s.selfCycles.size(), 3u);
    EXPECT_EQ(s.bestSelfScore, 300);
}

TEST(SelfOverlaps, UnitOfThirtyBasesGivesRegionButNoCycles) {
    DiffAlignBuffer pool;
    SelfOverlaps s;
    SelfOverlaps::SelfLog log("unused.txt");
    // The shift is 31 - 1 = 30 bases. The copies still overlap and give a region, but a unit this
    // short is not cut into cycles, and bestSelfScore stays 0 although the record scores 340.
    s.addSelfOverlap(selfRecord(pool, 1, 170, 31, 200, 0, 340), 200, nullptr, log, pool);
    EXPECT_EQ(s.falseOverlapList.size(), 1u);
    EXPECT_TRUE(s.selfCycles.empty());
    EXPECT_EQ(s.bestSelfScore, 0);
    // Copies that do not overlap, or a second copy before the first: no region.
    SelfOverlaps t;
    t.addSelfOverlap(selfRecord(pool, 1, 50, 60, 109, 0, 100), 200, nullptr, log, pool);
    t.addSelfOverlap(selfRecord(pool, 60, 109, 1, 50, 0, 100), 200, nullptr, log, pool);
    EXPECT_TRUE(t.falseOverlapList.empty());
}

TEST(SelfOverlaps, FalseListReplacement) {
    // In the new form the expected threshold is two below the given count, with the floors noted
    // beside the cases: 9 gives 7, 5 gives 3. The other form stores the count as given. In both,
    // the wider of two nested ranges survives.
    struct Case {
        std::vector<FO> before;
        FO add;
        bool newForm;
        std::vector<FO> after;
    };
    const std::vector<Case> cases = {
        {{{1, 100, 1}}, {10, 90, 3}, true, {{1, 100, 1}}},
        {{{10, 90, 3}}, {1, 150, 1}, true, {{1, 150, 2}}},
        {{{120, 250, 12}}, {100, 300, 9}, true, {{100, 300, 7}}},
        {{{100, 300, 7}}, {120, 250, 12}, true, {{100, 300, 7}}},
        {{}, {10, 60, 1}, true, {{10, 60, 0}}},     // short range: threshold at least 0
        {{}, {10, 111, 1}, true, {{10, 111, 2}}},   // 101 bases or more: at least 2
        {{}, {90, 10, 5}, true, {{10, 90, 3}}},     // ends given in either order
        {{{1, 100, 3}}, {10, 90, 2}, false, {{1, 100, 3}}},
        {{{1, 100, 3}}, {1, 150, 3}, false, {{1, 150, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<FO> list = c.before;
        if (c.newForm) SelfOverlaps::addToNewFalseList(list, c.add.start, c.add.end, c.add.diffs);
        else SelfOverlaps::addToFalseList(list, c.add.start, c.add.end, c.add.diffs);
        ASSERT_EQ(list.size(), c.after.size()) << c.add.start << ".." << c.add.end;
        for (size_t k = 0; k < list.size(); k++) {
            EXPECT_EQ(list[k].start, c.after[k].start);
            EXPECT_EQ(list[k].end, c.after[k].end);
            EXPECT_EQ(list[k].diffs, c.after[k].diffs);
        }
    }
}

TEST(SelfOverlaps, FalseTestAtItsBoundary) {
    // A threshold is the lowest difference count at which an overlap is taken as false: 2
    // differences meet it, 1 does not. Ends may stick out of the region a little: 97..303 passes
    // against 100..300 with 3 bases over on both sides, while 5 over at either end fails.
    const std::vector<FO> list = {{1, 200, 2}};
    EXPECT_TRUE(SelfOverlaps::isFalseOverlap(list, 5, 120, 2));
    EXPECT_FALSE(SelfOverlaps::isFalseOverlap(list, 5, 120, 1));
    const std::vector<FO> mid = {{100, 300, 5}};
    EXPECT_TRUE(SelfOverlaps::isFalseOverlap(mid, 97, 303, 5));
    EXPECT_TRUE(SelfOverlaps::isFalseOverlap(mid, 303, 97, 5));  // reverse-strand coordinates
    EXPECT_FALSE(SelfOverlaps::isFalseOverlap(mid, 97, 303, 4));
    EXPECT_FALSE(SelfOverlaps::isFalseOverlap(mid, 95, 300, 5));
    EXPECT_FALSE(SelfOverlaps::isFalseOverlap(mid, 100, 305, 5));
}
