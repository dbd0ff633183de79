/*
 * Checks a per-reference depth profile built from intervals. addDepthEntry stores intervals and
 * reports whether one was new; the queries read a profile derived from them, which must follow
 * later additions. Average depth and the coverage list rest on the same intervals. An interval
 * counts from its start up to, but not including, its end, while its recorded length includes both
 * ends.
 */
#include "annotation/DepthMap.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> depths(DepthMap& m, int subj, int from, int to) {
    std::vector<int> out;
    for (int x = from; x <= to; ++x) out.push_back(m.getDepthAtPos(subj, x));
    return out;
}

}  // namespace

TEST(DepthMap, OneIntervalCountsFromItsStartUpToItsEnd) {
    DepthMap m;
    EXPECT_EQ(m.addDepthEntry(3, 10, 20, 1), 1);
    // Positions 8 to 21 are read: depth is 1 on 10..19 and already 0 at 20. The longest length
    // below is still 20 - 10 + 1 = 11.
    EXPECT_EQ(depths(m, 3, 8, 21),
              (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(m.longestEntry, 11);
    EXPECT_EQ(m.subjInfo[3].longest, 11);
    EXPECT_EQ(m.getDepthAtPos(4, 15), 0);
}

TEST(DepthMap, OverlappingAndTouchingIntervals) {
    DepthMap m;
    m.addDepthEntry(3, 10, 20, 1);
    m.addDepthEntry(3, 15, 30, 2);
    for (int x = 10; x <= 14; ++x) EXPECT_EQ(m.getDepthAtPos(3, x), 1) << x;
    for (int x = 15; x <= 19; ++x) EXPECT_EQ(m.getDepthAtPos(3, x), 2) << x;
    for (int x = 20; x <= 29; ++x) EXPECT_EQ(m.getDepthAtPos(3, x), 1) << x;
    EXPECT_EQ(m.getDepthAtPos(3, 30), 0);
    // The sum is 5 * 1 on 10..14, 5 * 2 on 15..19 and 10 * 1 on 20..29, which makes 25, divided by
    // the 21 positions 10..30. Swapped bounds give the same answer.
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(3, 10, 30), 25.0f / 21.0f);
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(3, 30, 10), 25.0f / 21.0f);
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(3, -5, 9), 0.0f);
    // Positions below 1 are dropped, so the divisor is 12 and not 13; depth 1 at 10, 11 and 12
    // gives the 3.
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(3, 0, 12), 3.0f / 12.0f);  // 1..12
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(3, 16, 16), 2.0f);
    // A reference without intervals answers -1, which keeps it apart from a region whose depth is
    // really 0.
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(7, 1, 10), -1.0f);

    DepthMap t;
    t.addDepthEntry(3, 10, 20, 1);
    t.addDepthEntry(3, 20, 25, 2);
    // The first interval no longer counts at its end 20, where the second one starts, so touching
    // intervals do not add up.
    EXPECT_EQ(t.getDepthAtPos(3, 20), 1);
}

TEST(DepthMap, AddingIsOrderFreeAndIgnoresKnownIntervals) {
    DepthMap m;
    EXPECT_EQ(m.addDepthEntry(3, 20, 10, 7), 1);
    // The reversed 20..10 was stored as 10..20, so the same span is known already, even with
    // another last argument. The next call shows that an interval with equal ends is not taken
    // either.
    EXPECT_EQ(m.addDepthEntry(3, 10, 20, 8), 0);
    EXPECT_EQ(m.addDepthEntry(3, 5, 5, 1), 0);
    EXPECT_EQ(m.depthEntries.size(), 2u);
    EXPECT_EQ(m.getDepthAtPos(3, 15), 1);
    // A change after a query rebuilds the profile.
    EXPECT_EQ(m.addDepthEntry(3, 12, 40, 9), 1);
    EXPECT_EQ(m.getDepthAtPos(3, 15), 2);
    EXPECT_EQ(m.getDepthAtPos(3, 35), 1);
}

TEST(DepthMap, SeveralReferencesKeepSeparateProfiles) {
    DepthMap m;
    m.addDepthEntry(1, 100, 200, 1);
    m.addDepthEntry(2, 1, 50, 2);
    m.addDepthEntry(2, 1, 60, 3);
    EXPECT_EQ(m.getDepthAtPos(1, 150), 1);
    EXPECT_EQ(m.getDepthAtPos(2, 1), 2);
    EXPECT_EQ(m.getDepthAtPos(2, 55), 1);
    EXPECT_EQ(m.getDepthAtPos(1, 40), 0);
    // On 41..49 both intervals count, on 50..59 only the longer one, and at 60 none, which gives
    // 28 over 20 positions.
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(2, 41, 60), (9 * 2 + 10 * 1) / 20.0f);
}

TEST(DepthMap, CoverageList) {
    DepthMap m;
    // The list starts with a stale pair to show that a failed call empties it too.
    std::vector<std::pair<int, int>> list{{9, 9}};
    EXPECT_FALSE(m.coverageList(3, 1, list));
    EXPECT_TRUE(list.empty());
    m.addDepthEntry(3, 10, 20, 1);
    m.addDepthEntry(3, 15, 30, 2);
    ASSERT_TRUE(m.coverageList(3, 1, list));
    // The limit 1 leaves out the stretch where both intervals lie. The second pair starts at 21,
    // one past the end of the first interval, and closes at 31, one past the end of the second.
    EXPECT_EQ(list, (std::vector<std::pair<int, int>>{{0, 14}, {21, 31}}));
    ASSERT_TRUE(m.coverageList(3, 0, list));
    EXPECT_EQ(list, (std::vector<std::pair<int, int>>{{0, 9}}));  // nothing after 30
    ASSERT_TRUE(m.coverageList(9, 1, list));  // a reference without intervals
    EXPECT_TRUE(list.empty());
}

TEST(DepthMap, SubjIdsFromAccessions) {
    DepthMap m;
    EXPECT_EQ(m.getSubjIdFromAccno("chr1"), 0);
    EXPECT_EQ(m.getSubjIdFromAccno("chr2"), 1);
    EXPECT_EQ(m.getSubjIdFromAccno("chr1"), 0);
}

TEST(DepthMap, EmptyMapAnswers) {
    DepthMap m;
    EXPECT_EQ(m.getDepthAtPos(0, 1), 0);
    EXPECT_FLOAT_EQ(m.getAvgDepthOfRegion(0, 1, 10), -1.0f);
}

TEST(DepthMapDeathTest, InternalErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DepthMap m;
    m.addDepthEntry(3, 10, 20, 1);
    std::vector<std::pair<int, int>> list;
    EXPECT_EXIT(m.coverageList(3, -1, list), testing::ExitedWithCode(255), "open");
    // The profile is built first, so the failure below comes from reference 4 being absent from
    // it. getDepthAtPos answers 0 for such a reference, but depth ends the run.
    m.makeDepthMap();
    EXPECT_EXIT(m.depth(4, 10), testing::ExitedWithCode(255), "diter != depthMap.end\\(\\)");
}

TEST(DepthMap, CopiesAreIndependent) {
    DepthMap a;
    a.addDepthEntry(1, 10, 20, 1);
    EXPECT_EQ(a.getDepthAtPos(1, 12), 1);
    // The copy is taken after a query, when the profile exists already. Adding to b must renew its
    // own profile and leave that of a alone.
    DepthMap b(a);
    b.addDepthEntry(1, 5, 15, 2);
    EXPECT_EQ(b.getDepthAtPos(1, 12), 2);
    EXPECT_EQ(a.getDepthAtPos(1, 12), 1);
    a = b;
    EXPECT_EQ(a.getDepthAtPos(1, 6), 1);
    EXPECT_EQ(a.addDepthEntry(2, 1, 3, 3), 1);
    EXPECT_EQ(b.subjInfo.count(2), 0u);
}
