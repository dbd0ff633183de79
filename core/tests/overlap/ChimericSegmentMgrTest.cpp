#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "overlap/ChimericSegmentMgr.h"

namespace {
std::string written(ChimericSegmentMgr& m) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* fp = open_memstream(&buf, &len);
    m.writeAll(fp);
    fclose(fp);
    std::string s(buf, len);
    free(buf);
    return s;
}
}  // namespace

TEST(ChimericSegmentMgr, SortsByReadReferenceAndStart) {
    ChimericSegmentMgr m;
    m.addSegment({5, 2, 1, 40, 100, 139, 1});
    m.addSegment({3, 7, 1, 30, 10, 39, 0});
    m.addSegment({5, 1, 41, 90, 500, 549, 3});
    EXPECT_EQ(written(m), "3\t7\t1\t30\t10\t39\t0\n5\t1\t41\t90\t500\t549\t3\n5\t2\t1\t40\t100\t139\t1\n");
    EXPECT_EQ(m.getNumSeqs(), 2);
    EXPECT_EQ(m.getNumSegmentsForSeq(5), 2);
    EXPECT_EQ(m.getNumSegmentsForSeq(3), 1);
    EXPECT_EQ(m.getNumSegmentsForSeq(4), 0);
    EXPECT_EQ(m.getSegment(5, 1).subjId, 2);
    // A new segment resorts on the next query.
    m.addSegment({4, 0, 1, 10, 1, 10, 0});
    EXPECT_EQ(m.getNumSeqs(), 3);
    EXPECT_EQ(m.getSegment(4, 0).subjEnd, 10);
    EXPECT_EQ(m.getNumSegmentsForSeq(3), 1);
}

TEST(ChimericSegmentMgrDeathTest, MissingSegmentIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChimericSegmentMgr m;
    m.addSegment({5, 2, 1, 40, 100, 139, 1});
    m.addSegment({5, 1, 41, 90, 500, 549, 3});
    EXPECT_EXIT(m.getSegment(5, 2), testing::ExitedWithCode(255), "false");
    EXPECT_EXIT(m.getSegment(6, 0), testing::ExitedWithCode(255), "false");
}
