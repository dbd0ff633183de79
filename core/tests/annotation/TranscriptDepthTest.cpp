/*
 * Feeds weighted start and end hits to a depth map and reads the running sum back by position, as
 * printed text and through set ordering by id.
 */
#include "annotation/TranscriptDepth.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

TEST(TranscriptDepth, WeightedStartAndEnd) {
    TranscriptDepth td(4);
    td.rhs.insert(ReferenceHit(5, 0, 0.5));
    EXPECT_EQ(td.getDepthAtPos(5), 0.0);  // fewer than two hits
    td.rhs.insert(ReferenceHit(9, 1, 0.5));
    // An end hit still counts at its own position: 0.5 holds from 5 through 9 and drops at 10.
    for (int x = 5; x <= 9; ++x) EXPECT_DOUBLE_EQ(td.getDepthAtPos(x), 0.5) << x;
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(4), 0.0);
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(10), 0.0);
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(11), 0.0);
}

TEST(TranscriptDepth, OverlapsResidueAndPrint) {
    TranscriptDepth td(7);
    td.rhs.insert(ReferenceHit(1, 0, 1.0));
    td.rhs.insert(ReferenceHit(3, 0, 0.334));
    td.rhs.insert(ReferenceHit(6, 1, 1.0));
    // The sum runs 1.0, then 1.334 from 3, then 0.334 from 7, one past the end hit at 6.
    td.rhs.insert(ReferenceHit(8, 1, 0.33));  // leaves 0.004: stored as 0
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(2), 1.0);
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(4), 1.334);
    EXPECT_NEAR(td.getDepthAtPos(7), 0.334, 1e-12);
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(9), 0.0);
    EXPECT_EQ(td.depthMap.at(9), 0.0);

    std::ostringstream out;
    out << td;
    // Depths print with two significant digits, so 1.334 becomes 1.3, and the stream's precision
    // is put back afterwards.
    EXPECT_EQ(out.str(),
              "SeqId\t7\n\tPos\tDepth\n\t1\t1\n\t3\t1.3\n\t7\t0.33\n\t9\t0\n\n");
    EXPECT_EQ(out.precision(), 6);
}

TEST(TranscriptDepth, HitsAtOnePositionKeepTheirOrderAndSetsOrderById) {
    TranscriptDepth td(1);
    td.rhs.insert(ReferenceHit(5, 0, 2.0));
    td.rhs.insert(ReferenceHit(5, 1, 1.0));  // end after start at the same position
    td.rhs.insert(ReferenceHit(8, 1, 1.0));
    EXPECT_DOUBLE_EQ(td.getDepthAtPos(6), 1.0);

    std::set<TranscriptDepth, TranscriptDepth::TxDepthCmp> all;
    all.insert(TranscriptDepth(9));
    all.insert(TranscriptDepth(2));
    EXPECT_EQ(all.begin()->seqId, 2);
}
