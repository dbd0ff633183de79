/*
 * Checks DiffList, which keeps differences in order together with the depth of the ranges merged
 * into it. A list gets its range once, before the first add, because add tests the position
 * against that range. merge then pools lists, raising the count of a shared difference instead of
 * storing it twice. doCompare is called on such a pool to score two of its member lists against
 * each other.
 */
#include "align/DiffList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DiffList ranged(int first, int last) {
    DiffList l;
    l.setRange(first, last);
    return l;
}

TEST(DiffList, AddKeepsDifferencesSorted) {
    DiffList l = ranged(10, 50);
    l.add(30, SUBDIFF, "T");
    l.add(20, DELDIFF, nullptr);
    l.add(30, SUBDIFF, "G");
    l.add(30, DELDIFF, nullptr);
    l.add(50, ENDDIFF, nullptr);
    l.add(10, STARTDIFF, nullptr);
    ASSERT_EQ(l.diffs.size(), 6u);
    // The calls above are out of order on purpose. Entries sort by position, then type, then
    // bases, so at 30 the deletion comes before G, and G before T.
    const int pos[] = {10, 20, 30, 30, 30, 50};
    const int type[] = {STARTDIFF, DELDIFF, DELDIFF, SUBDIFF, SUBDIFF, ENDDIFF};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(l.diffs[i].pos, pos[i]);
        EXPECT_EQ(l.diffs[i].type, type[i]);
        EXPECT_EQ(l.diffs[i].count, 1);
    }
    EXPECT_STREQ(l.diffs[3].bases, "G");
    EXPECT_STREQ(l.diffs[4].bases, "T");
    EXPECT_EQ(l.numAligns, 1);
    EXPECT_TRUE(l.isSingle);

    l.add(40, INSDIFF, std::string(40, 'A').c_str());
    // Inserted bases are cut at 29 characters, so the 40 given here do not all survive.
    EXPECT_EQ(std::string(l.diffs[5].bases), std::string(29, 'A'));
    EXPECT_STREQ(DiffList::typeLabel(INSDIFF), "Ins");
}

TEST(DiffList, MergeCountsSharedDifferencesAndDepth) {
    DiffList l = ranged(10, 50);
    l.add(20, SUBDIFF, "A");
    l.add(30, DELDIFF, nullptr);
    DiffList copy = l;
    l.merge(copy);
    EXPECT_FALSE(l.isSingle);
    EXPECT_EQ(l.numAligns, 2);
    ASSERT_EQ(l.diffs.size(), 2u);
    // Merging an identical list adds no entries; it doubles the counts.
    EXPECT_EQ(l.diffs[0].count, 2);
    EXPECT_EQ(l.diffs[1].count, 2);
    EXPECT_EQ(l.depthList.size(), 4u);

    DiffList other = ranged(40, 80);
    other.add(45, SUBDIFF, "C");
    other.add(20 + 30, SUBDIFF, "A");
    l.merge(other);
    EXPECT_EQ(l.numAligns, 3);
    ASSERT_EQ(l.diffs.size(), 4u);
    EXPECT_EQ(l.diffs[2].pos, 45);
    EXPECT_EQ(l.diffs[3].pos, 50);

    // Two ranges cover 10..50 and one covers 40..80, both ends included: position 45 has 2 + 1 =
    // 3, position 51 has 1, and the span is 80 - 10 + 1 = 71.
    EXPECT_EQ(l.getDepthAtPos(9), 0);
    EXPECT_EQ(l.getDepthAtPos(10), 2);
    EXPECT_EQ(l.getDepthAtPos(45), 3);
    EXPECT_EQ(l.getDepthAtPos(51), 1);
    EXPECT_EQ(l.getDepthAtPos(81), 0);
    EXPECT_EQ(l.getRangeLength(), 71);
}

TEST(DiffList, DepthOfOneRange) {
    DiffList l = ranged(5, 9);
    EXPECT_EQ(l.getDepthAtPos(5), 1);
    EXPECT_EQ(l.getDepthAtPos(9), 1);
    EXPECT_EQ(l.getDepthAtPos(10), 0);
    EXPECT_EQ(l.getRangeLength(), 5);
}

TEST(DiffList, CompareScoresDisagreementInTheCommonStretch) {
    DiffList a = ranged(1, 100), b = ranged(1, 100);
    a.add(20, SUBDIFF, "A");
    a.add(40, SUBDIFF, "C");
    b.add(40, SUBDIFF, "C");
    DiffList pooled = a;
    pooled.merge(b);
    for (auto& d : pooled.diffs) d.marked = 1;
    EXPECT_EQ(pooled.doCompare(a, b), 1);  // only the substitution at 20 is one-sided

    // Ranges that only touch, or overlap too little, are not comparable.
    DiffList c = ranged(101, 200), d = ranged(90, 300);
    // 1000 is the result for lists that cannot be compared: c starts one past the end of a, and d
    // shares just the 11 positions 90..100 with it.
    EXPECT_EQ(pooled.doCompare(a, c), 1000);
    EXPECT_EQ(pooled.doCompare(a, d), 1000);

    // Unaligned starts that are marked and more than 3 apart add 2.
    DiffList e = ranged(1, 100), f = ranged(1, 100);
    e.add(1, STARTDIFF, nullptr);
    f.add(6, STARTDIFF, nullptr);
    DiffList pool2 = e;
    pool2.merge(f);
    for (auto& x : pool2.diffs) x.marked = 1;
    // The starts at 1 and 6 are 5 apart, which is over the limit of 3.
    EXPECT_EQ(pool2.doCompare(e, f), 2);
}

class DiffListDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DiffListDeathTest, BrokenPreconditionsAreInternalErrors) {
    DiffList l = ranged(10, 20);
    // Each failing call runs in a child process, so l in this process changes only through the
    // plain calls in between.
    EXPECT_EXIT(l.add(21, DELDIFF, nullptr), ::testing::ExitedWithCode(255),
                "depthList.size\\(\\) == 2 && p >= depthList\\[0\\].first");
    l.add(20, DELDIFF, nullptr);
    l.add(15, DELDIFF, nullptr);
    // An equal entry is refused, while the first test shows that two substitutions at one position
    // may differ in their bases.
    EXPECT_EXIT(l.add(15, DELDIFF, nullptr), ::testing::ExitedWithCode(255), "!\\(diffs\\[i\\] == d\\)");
    EXPECT_EXIT(l.add(15, 9, nullptr), ::testing::ExitedWithCode(255), "t == INSDIFF");
    EXPECT_EXIT(l.setRange(1, 2), ::testing::ExitedWithCode(255), "depthList.size\\(\\) == 0");
    DiffList fresh;
    EXPECT_EXIT(fresh.getDepthAtPos(1), ::testing::ExitedWithCode(255), "depthList.size\\(\\) >= 2");
}

}  // namespace
