#include <gtest/gtest.h>

#include <vector>

#include "structvar/SVfalsePair.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/SVfalsePairMgr.h"
#include "util/stringbuffer.h"

// A read-pair cluster keeps side 1 left of side 2 on one reference only: the two positions of
// a pair across references do not compare, so such pairs still cluster (a moved segment's
// junctions).
TEST(SVfalsePairCluster, SideOrderHoldsOnOneReferenceOnly) {
    struct Case {
        const char* what;
        int ref2;
        int result;
    };
    const Case cases[] = {
        {"across references: side 1 beyond side 2's position", 1, 0},
        {"one reference: side 1 beyond side 2", 0, 1},
    };
    const stringbuffer name("t");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(100, false);
        const std::vector<SVfalsePair> pairs = {SVfalsePair(0, 1000, true, k.ref2, 500, false, 7, name, true, 0)};
        ASSERT_EQ(c.add(0, pairs[0], pairs, nullptr), SVfalsePairCluster::addOkay);
        EXPECT_EQ(c.withinRange(1010, 510), k.result);
    }
}

TEST(SVfalsePairMgr, PairsAcrossReferencesFormOneCluster) {
    SVfalsePairMgr m(false, 2);
    m.clusterWindow = 3000;
    const stringbuffer name("t");
    for (int i = 0; i < 4; i++) m.addFP(1, 50000 + 300 * i, false, 0, 181000 + 200 * i, true, 10 + i, name, false, 0);
    m.makeClusters(nullptr);
    int live = 0;
    for (const auto& c : m.clusters)
        if (c) {
            live++;
            EXPECT_EQ(c->pairIndices.size(), 4u);
            EXPECT_EQ(c->refId1, 0);
            EXPECT_EQ(c->refId2, 1);
        }
    EXPECT_EQ(live, 1);
}
