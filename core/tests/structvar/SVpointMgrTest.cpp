/*
 * Pins down how SVpointCluster takes or refuses points and how SVpointMgr turns a list of them
 * into clusters, an index and LC and HC verdicts. Except for the confidence cases, the manager
 * tests fill m.points, call makeClusters() and read the public fields it leaves.
 * getSectionClusters() is used after that call and keeps its place in cursor from one look-up to
 * the next, so the order of look-ups matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "structvar/SVpointMgr.h"

namespace {

/// Point counts of the kept clusters, in cluster order.
std::vector<size_t> sizes(const SVpointMgr& m) {
    std::vector<size_t> out;
    for (const auto& c : m.clusters)
        if (c) out.push_back(c->pointIndices.size());
    return out;
}

}  // namespace

// The answer codes are 0 for a point taken, 1 for a position outside the window, 2 for another
// reference and 3 for another direction.
TEST(SVpointCluster, OfferCodes) {
    struct Case {
        const char* what;
        std::vector<int> members;
        SVpoint offered;
        int code;
    };
    // A single member at 100 makes m = M = 100 and a window of 90 to 110. For 100 and 102 the
    // lower bound is min(102 - 10, 100 - 5) = 92, so 92 is taken and 91 refused.
    const Case cases[] = {
        {"empty cluster takes anything", {}, SVpoint(3, 7, false, false, 0), 0},
        {"q + 10", {100}, SVpoint(0, 110, true, false, 0), 0},
        {"q - 10", {100}, SVpoint(0, 90, true, false, 0), 0},
        {"q + 11", {100}, SVpoint(0, 111, true, false, 0), 1},
        {"q - 11", {100}, SVpoint(0, 89, true, false, 0), 1},
        // Spanning m = 100 to M = 110: from min(M - 10, m - 5) = 95 to max(m + 10, M + 5) = 115.
        {"wide: 95", {100, 110}, SVpoint(0, 95, true, false, 0), 0},
        {"wide: 94", {100, 110}, SVpoint(0, 94, true, false, 0), 1},
        {"wide: 115", {100, 110}, SVpoint(0, 115, true, false, 0), 0},
        {"wide: 116", {100, 110}, SVpoint(0, 116, true, false, 0), 1},
        {"narrow span: 92", {100, 102}, SVpoint(0, 92, true, false, 0), 0},
        {"narrow span: 91", {100, 102}, SVpoint(0, 91, true, false, 0), 1},
        {"other reference", {100}, SVpoint(1, 100, true, false, 0), 2},
        {"other direction", {100}, SVpoint(0, 100, false, false, 0), 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVpointCluster c;
        int idx = 0;
        // The offered point gets the next unused index, so the duplicate answer cannot stand in
        // for the expected code.
        for (int p : k.members) ASSERT_EQ(c.add(SVpoint(0, p, true, false, 0), idx++), SVpointCluster::addOkay);
        EXPECT_EQ(c.add(k.offered, idx), k.code);
    }
    SVpointCluster c;
    c.add(SVpoint(0, 100, true, true, 0), 0);
    // The same index again: counted all the same, reported as a duplicate.
    EXPECT_EQ(c.add(SVpoint(0, 101, true, true, 0), 0), SVpointCluster::duplicate);
    // Only pointIndices drops the repeat; positions, the clipped count and maxPos take in both
    // points, so the sizes of the two containers may differ.
    EXPECT_EQ(c.pointIndices.size(), 1u);
    EXPECT_EQ(c.positions.size(), 2u);
    EXPECT_EQ(c.bothEndsClippedCount, 2);
    EXPECT_EQ(c.maxPos, 101);
}

// A cluster with one point is not kept, which is why the single point on reference 1 leaves no
// trace in the result. The growing cluster shows the window moving: with 100 to 115 inside, the
// upper bound is max(100 + 10, 115 + 5) = 120, and 120 still joins.
TEST(SVpointMgr, Clustering) {
    struct Case {
        const char* what;
        std::vector<SVpoint> points;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {"a lone point is dropped", {SVpoint(0, 100, true, false, 1)}, {}},
        {"two close points", {SVpoint(0, 100, true, false, 1), SVpoint(0, 108, true, false, 2)}, {2}},
        {"opposite directions apart",
         {SVpoint(0, 100, true, false, 1), SVpoint(0, 100, false, false, 2), SVpoint(0, 100, true, false, 3),
          SVpoint(0, 100, false, false, 4)},
         {2, 2}},
        {"other references apart",
         {SVpoint(0, 100, true, false, 1), SVpoint(1, 100, true, false, 2), SVpoint(0, 101, true, false, 3)},
         {2}},
        {"a growing cluster",
         {SVpoint(0, 100, true, false, 1), SVpoint(0, 105, true, false, 2), SVpoint(0, 110, true, false, 3),
          SVpoint(0, 115, true, false, 4), SVpoint(0, 120, true, false, 5)},
         {5}},
        {"a point past the window founds the next",
         {SVpoint(0, 100, true, false, 1), SVpoint(0, 102, true, false, 2), SVpoint(0, 130, true, false, 3),
          SVpoint(0, 131, true, false, 4)},
         {2, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVpointMgr m(2);
        m.points = k.points;
        m.makeClusters();
        EXPECT_EQ(sizes(m), k.sizes);
        EXPECT_EQ(m.clusterIndex.size(), k.sizes.size());
        EXPECT_TRUE(m.refMaps.empty());
    }
}

// effPos is the position seen most often: 302 occurs twice and beats 300. The index entry starts
// at effPos, not at minPos, and the clusters come out by reference and position although the
// points were recorded in another order.
TEST(SVpointMgr, OrderStatsAndEffectivePositions) {
    SVpointMgr m(2);
    // Recorded out of order; reference 1 first.
    m.points = {SVpoint(1, 50, true, false, 1), SVpoint(1, 52, true, false, 2), SVpoint(0, 300, false, false, 3),
                SVpoint(0, 302, false, false, 4), SVpoint(0, 302, false, false, 5), SVpoint(0, 100, true, false, 6),
                SVpoint(0, 101, true, false, 7)};
    m.makeClusters();
    ASSERT_EQ(m.clusters.size(), 3u);
    EXPECT_EQ(m.clusters[0]->effPos, 100);  // 100 and 101 once each: the first wins
    EXPECT_EQ(m.clusters[1]->effPos, 302);
    EXPECT_EQ(m.clusters[1]->minPos, 300);
    EXPECT_EQ(m.clusters[2]->refId, 1);
    EXPECT_EQ(m.totalClusteredPoints, 7);
    EXPECT_FLOAT_EQ(m.avgClusterSize, 7.0f / 3);
    ASSERT_EQ(m.clusterIndex.size(), 3u);
    EXPECT_EQ(m.clusterIndex[1].start, 302);
    EXPECT_EQ(m.clusterIndex[1].end, 302);
    EXPECT_EQ(m.clusterIndex[1].clusterIndex, 1);
    EXPECT_TRUE(m.clusterIndex[1].side1);

    SVpointMgr empty(1);
    empty.makeClusters();
    EXPECT_FLOAT_EQ(empty.avgClusterSize, 0.0f);
}

// Position 100 occurs twice, so it is the anchor of the first cluster, and the section runs from
// 100 to 104. The ids returned are the last constructor arguments of the points.
TEST(SVpointMgr, SectionLookUp) {
    SVpointMgr m(2);
    m.points = {SVpoint(0, 98, true, false, 1), SVpoint(0, 100, true, false, 2), SVpoint(0, 100, true, false, 3),
                SVpoint(0, 104, true, false, 4), SVpoint(1, 10, false, false, 5), SVpoint(1, 10, false, false, 6)};
    m.makeClusters();
    ASSERT_EQ(m.clusterIndex.size(), 2u);
    int end = 0;
    std::vector<int> ids;
    EXPECT_EQ(m.getSectionClusters(0, 50, end, ids), nullptr);  // before the first entry
    EXPECT_EQ(m.cursor, 0);
    SVpointCluster* c = m.getSectionClusters(0, 100, end, ids);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(end, 104);
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4}));  // the point at 98 lies before the anchor
    EXPECT_EQ(m.clusters[size_t(m.lastIndex)].get(), c);
    EXPECT_EQ(m.getSectionClusters(0, 100, end, ids), nullptr);  // once
    // Resetting a cluster leaves its index entry behind, so the look-up has to check the slot and
    // still move the cursor past the entry.
    m.clusters[1].reset();
    EXPECT_EQ(m.getSectionClusters(1, 10, end, ids), nullptr);  // killed
    EXPECT_EQ(m.getSectionClusters(1, 500, end, ids), nullptr);  // past the end
    EXPECT_EQ(m.cursor, 2);
}

// The clipped share is taken of varCount: 3 of 6 fails both verdicts, 2 of 6 passes LC alone, 1 of
// 6 passes both. The share of depth needs 10% for LC, so 2 of 21 (9.5%) fails, and HC also wants
// points on both strands. Depth 0 fails both instead of being divided by.
TEST(SVpointMgr, Confidence) {
    struct Case {
        const char* what;
        int varCount, depth, clipped, fwd, rev;
        bool lc, hc;
    };
    const Case cases[] = {
        {"clean", 6, 12, 0, 3, 3, true, true},
        {"clipped at a half", 6, 12, 3, 3, 3, false, false},
        {"clipped at a third", 6, 12, 2, 3, 3, true, false},
        {"clipped below a third", 6, 12, 1, 3, 3, true, true},
        {"depth 0", 6, 0, 0, 3, 3, false, false},
        {"10% of two", 2, 20, 0, 1, 1, true, false},
        {"under 10%", 2, 21, 0, 1, 1, false, false},
        {"25% of three", 3, 12, 0, 2, 1, true, true},
        {"one strand", 3, 12, 0, 3, 0, true, false},
    };
    SVpointMgr m(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVpointCluster c;
        c.varCount = k.varCount, c.depth = k.depth, c.bothEndsClippedCount = k.clipped;
        c.strandCounts[0] = k.fwd, c.strandCounts[1] = k.rev;
        EXPECT_EQ(m.isAtLeastLCcluster(&c), k.lc);
        EXPECT_EQ(m.isHCcluster(&c), k.hc);
    }
}

TEST(SVpointMgr, TiesKeepTheRetirementOrder) {
    // Both clusters stay until the end, where references are retired in order and, per
    // reference, reverse before forward; later points far away change nothing.
    for (bool farPoints : {false, true}) {
        SCOPED_TRACE(farPoints);
        SVpointMgr m(1);
        m.points = {SVpoint(0, 100, true, false, 1), SVpoint(0, 100, false, false, 2),
                    SVpoint(0, 100, true, false, 3), SVpoint(0, 100, false, false, 4)};
        if (farPoints) {
            for (int k = 0; k < 4; k++) m.points.emplace_back(0, 1000 + 100 * k, k % 2 == 0, false, 10 + k);
        }
        m.makeClusters();
        ASSERT_EQ(m.clusters.size(), 2u);
        // Both clusters share reference 0 and position 100, so ordering by those leaves a tie, and
        // the reverse cluster must keep its place in front.
        EXPECT_FALSE(m.clusters[0]->forward);
        EXPECT_TRUE(m.clusters[1]->forward);
        EXPECT_EQ(m.clusterIndex[0].clusterIndex, 0);
    }
}
