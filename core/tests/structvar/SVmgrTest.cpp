/*
 * Checks how SVmgr turns breakpoint, split-read and read-pair clusters into one sorted display
 * list and then into typed events. Tests put hand-built clusters straight into the cluster
 * managers, then either call initFinal(nullptr) or run pruneVeryLowConfidenceEvents,
 * buildDisplayOrder and the later steps themselves, in that order. Results are compared as short
 * strings in which member numbers are indices into displayOrder, so a change in sorting also
 * changes the expected events. One test holds findNonTandemDupsOrTranslocations to a slower scan
 * written here, over random clusters from fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "structvar/SVmgr.h"

namespace {

/// A breakpoint cluster that passes the high-confidence test (4 of 8 reads, both strands).
SVpointCluster* addPoint(SVmgr& m, int ref, int pos, bool forward) {
    SVpointCluster* c = new SVpointCluster;
    c->refId = ref;
    // A single exact position: with minPos, maxPos and effPos equal, the distances in the tests
    // can be worked out from pos alone.
    c->minPos = c->maxPos = c->effPos = pos;
    c->forward = forward;
    c->varCount = 4, c->depth = 8;
    c->strandCounts[0] = c->strandCounts[1] = 2;
    // The pointer goes both to the manager's list and to the caller, which uses it to spoil one
    // field before initFinal or to read displayId and keptHC afterwards.
    m.pointMgr.clusters.emplace_back(c);
    return c;
}

/// A split-read ('c') or read-pair ('r') cluster that passes both confidence tests (without a
/// read store).
SVfalsePairCluster* addPair(SVmgr& m, char kind, int ref1, int pos1, bool forward1, int ref2, int pos2,
                            bool forward2) {
    SVfalsePairCluster* c = new SVfalsePairCluster(kind == 'c' ? 10 : 100, kind == 'c');
    c->refId1 = ref1, c->effPos1 = c->minPos1 = c->maxPos1 = pos1, c->forward1 = forward1;
    c->refId2 = ref2, c->effPos2 = c->minPos2 = c->maxPos2 = pos2, c->forward2 = forward2;
    // The numbers must agree with one another: 5 of 10 reads on each side, and a frequency of 50
    // percent from the same 5 of 10. Tests for weak clusters lower one of them at a time.
    c->varCount1 = c->varCount2 = 5, c->depth1 = c->depth2 = 10;
    c->frequency = 50, c->freqCount = 5, c->freqDepth = 10, c->finalFreqDone = true;
    c->strandCounts1[0] = c->strandCounts1[1] = 2;
    c->distance = 0;
    c->avgQueryJump = 0;
    (kind == 'c' ? m.splitPairMgr : m.pairMgr).clusters.emplace_back(c);
    return c;
}

/// Events as "TYPE length [members]" in event order.
std::vector<std::string> events(const SVmgr& m) {
    std::vector<std::string> out;
    for (const SVcategoryItem& e : m.categories) {
        std::string s = std::to_string(e.type) + " " + std::to_string(e.eventLength) + " [";
        // The first half of each member is its index in displayOrder; the comma goes before every
        // member but the first, giving for example "[0,2,3]".
        for (size_t i = 0; i < e.members.size(); i++) s += (i ? "," : "") + std::to_string(e.members[i].first);
        out.push_back(s + "]");
    }
    return out;
}

/// The display order as "kind:refPos" per entry.
std::string order(const SVmgr& m) {
    std::string s;
    // Each entry ends in a space, so expected strings need a trailing space too. The reference id
    // is left out, which is why an entry on a later reference can show a smaller position.
    for (const displaySVorderElem& e : m.displayOrder) s += std::string(1, e.kind) + ":" + std::to_string(e.refPos) + " ";
    return s;
}

}  // namespace

// The managers get one refMaps slot per reference, and the two pair managers differ in
// splitReadMode. The distance threshold starts at 0, so read pairs match at equal positions only
// until a library or a test sets it.
TEST(SVmgr, ConstructionSizesTheManagers) {
    SVmgr m(3);
    EXPECT_FALSE(m.pairMgr.splitReadMode);
    EXPECT_TRUE(m.splitPairMgr.splitReadMode);
    EXPECT_EQ(m.pairMgr.refMaps.size(), 3u);
    EXPECT_EQ(m.splitPairMgr.refMaps.size(), 3u);
    EXPECT_EQ(m.pointMgr.refMaps.size(), 3u);
    EXPECT_EQ(m.ctx, nullptr);
    EXPECT_FALSE(m.finalized);
    EXPECT_EQ(m.pairDistThresh, 0);
}

// Entries sort by reference, then position, then kind (s, c, r), then forward before reverse.
// Position 10 on reference 1 therefore comes after 501 on reference 0, and displayId equals the
// final index.
TEST(SVmgr, DisplayOrderAtOnePlace) {
    SVmgr m(2);
    // Entered in the reverse of the display order.
    SVfalsePairCluster* rRev = addPair(m, 'r', 0, 500, false, 0, 900, true);
    SVfalsePairCluster* rFwd = addPair(m, 'r', 0, 500, true, 0, 900, false);
    SVfalsePairCluster* c = addPair(m, 'c', 0, 500, true, 0, 700, false);
    SVpointCluster* sRev = addPoint(m, 0, 500, false);
    SVpointCluster* sFwd = addPoint(m, 0, 500, true);
    SVpointCluster* later = addPoint(m, 0, 501, true);
    SVpointCluster* otherRef = addPoint(m, 1, 10, true);
    // Pruning comes before the display list is built, so that the list and its ids cover just the
    // clusters that stay.
    m.pruneVeryLowConfidenceEvents();
    m.buildDisplayOrder();
    EXPECT_EQ(order(m), "s:500 s:500 c:500 r:500 r:500 s:501 s:10 ");
    EXPECT_EQ(sFwd->displayId, 0);
    EXPECT_EQ(sRev->displayId, 1);
    EXPECT_EQ(c->displayId, 2);
    EXPECT_EQ(rFwd->displayId, 3);
    EXPECT_EQ(rRev->displayId, 4);
    EXPECT_EQ(later->displayId, 5);
    EXPECT_EQ(otherRef->displayId, 6);
    EXPECT_TRUE(sFwd->keptHC);
}

TEST(SVmgr, NoClustersNoEntries) {
    SVmgr m(1);
    m.initFinal(nullptr);
    EXPECT_TRUE(m.displayOrder.empty());
    EXPECT_TRUE(m.categories.empty());
    // The names are there even without events and are indexed by type number: entry 4 names the
    // type 4 event that EventKinds expects for an outward-facing pair.
    EXPECT_EQ(m.categoryNames.size(), 13u);
    EXPECT_EQ(m.categoryNames[4], "DUPLICATION, TANDEM");
}

TEST(SVmgr, KillMostRecentCluster) {
    SVmgr m(1);
    addPoint(m, 0, 100, true);
    addPoint(m, 0, 300, true);
    addPair(m, 'c', 0, 200, true, 0, 400, false);
    addPair(m, 'c', 0, 600, true, 0, 900, false);
    // Nothing looked up yet: nothing to kill.
    m.killMostRecentCluster(false);
    m.killMostRecentCluster(true);
    EXPECT_NE(m.pointMgr.clusters[0], nullptr);
    // Setting lastIndex stands in for a look-up. The flag of killMostRecentCluster chooses the
    // manager: false for breakpoints, true for split-read pairs.
    m.pointMgr.lastIndex = 0;
    m.splitPairMgr.lastIndex = 1;
    m.killMostRecentCluster(false);
    m.killMostRecentCluster(true);
    EXPECT_EQ(m.pointMgr.clusters[0], nullptr);
    EXPECT_EQ(m.splitPairMgr.clusters[1], nullptr);
    // A second kill without a new look-up changes nothing.
    m.killMostRecentCluster(false);
    m.killMostRecentCluster(true);
    // A kill empties the slot and leaves the vector at its length, so the indices of the other
    // clusters hold until initFinal. Code that walks the clusters before then must expect null
    // slots.
    EXPECT_EQ(m.pointMgr.clusters.size(), 2u);
    EXPECT_NE(m.pointMgr.clusters[1], nullptr);
    EXPECT_NE(m.splitPairMgr.clusters[0], nullptr);
    // Killed clusters get no entry and no id.
    m.initFinal(nullptr);
    EXPECT_EQ(order(m), "c:200 s:300 ");
}

// Each cluster but the one at 300 has one field spoiled. Pruning removes clusters from the
// managers themselves, not just from the display list: one of three breakpoints is left. A strand
// count of 0 costs the cluster at 600 its high-confidence mark but not its place.
TEST(SVmgr, VeryLowConfidenceClustersArePruned) {
    SVmgr m(1);
    addPoint(m, 0, 100, true)->varCount = 1;
    addPoint(m, 0, 200, true)->bothEndsClippedCount = 2;  // half of the support
    addPoint(m, 0, 300, true);
    addPair(m, 'r', 0, 400, true, 0, 5000, false)->frequency = 9.9f;
    addPair(m, 'c', 0, 500, true, 0, 700, false)->freqCount = 1;
    addPair(m, 'c', 0, 600, true, 0, 700, false)->strandCounts1[1] = 0;  // low confidence, kept
    m.initFinal(nullptr);
    EXPECT_EQ(order(m), "s:300 c:600 ");
    EXPECT_EQ(m.pointMgr.clusters.size(), 1u);
    EXPECT_EQ(m.pairMgr.clusters.size(), 0u);
    EXPECT_FALSE(m.splitPairMgr.clusters[0]->keptHC);
}

// The read-pair window is one and a half times the library distance, cut to an integer: 3000 gives
// 4500, and 2001 gives 3001.5, so 3001. With userSet on, userAvgDist replaces avgDist. Without a
// library the window is 0.
TEST(SVmgr, PairDistanceThreshold) {
    struct Case {
        const char* what;
        bool library;
        bool preset;
        int secondPos;
        int want;
        bool near;
    };
    const Case cases[] = {
        {"no library: equal positions only", false, false, 1000, 0, true},
        {"no library: one base apart", false, false, 1001, 0, false},
        {"measured 3000", true, false, 5500, 4500, true},
        {"measured 3000, past it", true, false, 5501, 4500, false},
        {"preset 2001", true, true, 4001, 3001, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ChordGraphSetup g(false);
        g.addReference(std::string(300, 'A'));
        if (k.library) {
            g.store->pairInfo->libraries.resize(1);
            g.store->pairInfo->libraries[0].avgDist = 3000.0f;
            g.store->pairInfo->libraries[0].userSet = k.preset;
            g.store->pairInfo->libraries[0].userAvgDist = 2001.0f;
        } else {
            g.store->pairInfo->libraries.clear();
        }
        SVmgr m(1);
        addPair(m, 'r', 0, 1000, true, 0, 9000, true);
        // Side 2 moves by the same amount as side 1, so both sides test the same distance. In the
        // case "measured 3000", 5500 - 1000 = 4500 is still near; one base more is not.
        addPair(m, 'r', 0, k.secondPos, true, 0, 9000 + k.secondPos - 1000, true);
        m.pruneVeryLowConfidenceEvents();
        // The store is attached after pruning because the hand-built clusters have no reads behind
        // them and pass the confidence tests without a store. It has to be in place before
        // makeCategorizations, since the threshold checked below comes from its libraries.
        m.seqCache = g.store;
        m.buildDisplayOrder();
        m.makeCategorizations();
        EXPECT_EQ(m.pairDistThresh, k.want);
        EXPECT_EQ(m.isPaired1NearPaired2(m.displayOrder[0], m.displayOrder[1]), k.near);
    }
}

TEST(SVmgr, EntryTests) {
    SVmgr m(2);
    // Set by hand to give read pairs a window of 100; initFinal(nullptr) has no library to work
    // one out from and leaves it alone.
    m.pairDistThresh = 100;
    addPoint(m, 0, 1000, true);                     // 0
    addPair(m, 'c', 0, 1020, true, 0, 2000, false);  // 1
    addPair(m, 'r', 0, 1100, true, 0, 2100, false);  // 2
    addPoint(m, 0, 1025, true);                     // entry 2 after sorting
    m.initFinal(nullptr);
    ASSERT_EQ(order(m), "s:1000 c:1020 s:1025 r:1100 ");
    const auto& e = m.displayOrder;
    bool side1 = false;
    // This test is strict, unlike the others here: a distance equal to the window does not count.
    // The two entries may come in either order, and side1 reports whether side 1 of the pair was
    // the one matched.
    EXPECT_TRUE(m.isSRPnearPaired(e[0], e[1], side1));  // 20 < 25
    EXPECT_TRUE(side1);
    EXPECT_FALSE(m.isSRPnearPaired(e[3], e[0], side1));  // read pair: 100 is not below 100
    EXPECT_TRUE(m.isSRPnearPaired(e[3], e[2], side1));   // 75
    EXPECT_FALSE(m.isSRPnearPaired(e[0], e[0], side1));
    // Exactly 25 apart, which is near for two breakpoints.
    EXPECT_TRUE(m.isSRP1nearSRP2(e[0], e[2]));
    // One read pair in the comparison is enough for the wide window. Side 2 lies exactly on its
    // edge, 2100 - 2000 = 100, and still counts.
    EXPECT_TRUE(m.isPaired1NearPaired2(e[1], e[3]));  // 80 apart with a read pair
    EXPECT_TRUE(m.isPairedInward(e[1]));
    EXPECT_FALSE(m.isPairedOutward(e[1]));
    EXPECT_FALSE(m.isPairedSameDir(e[1]));
    EXPECT_EQ(m.getPairedSide2Pos(e[1]), 2000);
    // A breakpoint has no second side; -1 says so instead of an assertion.
    EXPECT_EQ(m.getPairedSide2Pos(e[0]), -1);
    // The last argument tells whether the position is precise: true gives the window of 25, false
    // the read-pair window.
    EXPECT_TRUE(m.isSRPNearPos(e[0], 0, 1025, true));
    EXPECT_FALSE(m.isSRPNearPos(e[0], 0, 1026, true));
    EXPECT_TRUE(m.isSRPNearPos(e[0], 0, 1100, false));  // pair window 100
    // The last argument picks the side, false meaning side 2. Here 2025 - 2000 = 25 is inside the
    // precise window.
    EXPECT_TRUE(m.isPairedSideNearPos(e[1], 0, 2025, true, false));
    // A precise position does not narrow the window of a read-pair entry: 2200 - 2100 = 100 still
    // matches.
    EXPECT_TRUE(m.isPairedSideNearPos(e[3], 0, 2200, true, false));  // read pairs: 100
    EXPECT_FALSE(m.isPairedSideNearPos(e[3], 0, 2201, true, false));
}

// The limit applies to the difference of the two positions, while the event length counts the
// bases strictly between them: 1050 - 1000 - 1 = 49. That is why a span of 50 gives "0 49".
TEST(SVmgr, SplitReadDeletionNeedsFiftyBases) {
    for (int span : {49, 50}) {
        SCOPED_TRACE(span);
        SVmgr m(1);
        addPair(m, 'c', 0, 1000, true, 0, 1000 + span, false);
        m.initFinal(nullptr);
        if (span == 49) {
            EXPECT_TRUE(m.categories.empty());
        } else {
            ASSERT_EQ(events(m), std::vector<std::string>{"0 49 [0]"});
            EXPECT_TRUE(m.categories[0].precise1 && m.categories[0].precise2);
            EXPECT_TRUE(m.categories[0].highConfidence);
        }
    }
}

// Type 0 turns into type 1 when the query jump is large enough. Without alsFlag the jump is cut to
// an integer and needs 20; with it the jump is weighed against the span, here 100, and needs 70
// percent. The event length stays 1100 - 1000 - 1 = 99 either way.
TEST(SVmgr, SubstitutionOfADeletion) {
    struct Case {
        const char* what;
        float jump;
        bool als;
        int type;
    };
    const Case cases[] = {
        {"jump 19.9 truncates to 19", 19.9f, false, 0},
        {"jump 20", 20.0f, false, 1},
        {"als, 69 of 100", 69.0f, true, 0},
        {"als, 70 of 100", 70.0f, true, 1},
        {"als, jump longer than the span", 130.0f, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ChordGraphSetup g(false);
        g.ctx->alsFlag = k.als;
        SVmgr m(1);
        m.ctx = g.ctx.get();
        addPair(m, 'c', 0, 1000, true, 0, 1100, false)->avgQueryJump = k.jump;
        m.initFinal(nullptr);
        ASSERT_EQ(m.categories.size(), 1u);
        EXPECT_EQ(m.categories[0].type, k.type);
        EXPECT_EQ(m.categories[0].eventLength, 99);
    }
}

// A breakpoint joins an event if it lies at most 25 bases from a side set by a split-read cluster,
// before or after it. Sides set by read pairs are not precise, so even a breakpoint at the very
// position of side 1 stays out.
TEST(SVmgr, BreakpointsAttachToPreciseSides) {
    struct Case {
        const char* what;
        char kind;
        int point;
        size_t members;
    };
    const Case cases[] = {
        {"25 from side 2", 'c', 1125, 2},
        {"26 from side 2", 'c', 1126, 1},
        {"25 before side 1", 'c', 975, 2},
        {"read-pair sides attract none", 'r', 1000, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVmgr m(1);
        addPair(m, k.kind, 0, 1000, true, 0, 1100, false);
        addPoint(m, 0, k.point, true);
        m.initFinal(nullptr);
        ASSERT_FALSE(m.categories.empty());
        EXPECT_EQ(m.categories[0].type, 0);
        EXPECT_EQ(m.categories[0].members.size(), k.members);
    }
}

// Two breakpoints facing opposite ways, with no pair cluster, give a type 2 event of length 0 when
// they are at most 25 apart.
TEST(SVmgr, InsertionFromTwoBreakpoints) {
    for (int apart : {25, 26}) {
        SCOPED_TRACE(apart);
        SVmgr m(1);
        addPoint(m, 0, 1000, true);
        addPoint(m, 0, 1000 + apart, false);
        m.initFinal(nullptr);
        if (apart == 25) {
            ASSERT_EQ(events(m), std::vector<std::string>{"2 0 [0,1]"});
            EXPECT_EQ(m.categories[0].refPos1, 1025);  // the last breakpoint sets side 1
        } else {
            EXPECT_TRUE(m.categories.empty());
        }
    }
}

// Duplications and inversions count both end positions, 3000 - 1000 + 1 = 2001, while deletions
// count the bases between, 2000 - 1000 - 1 = 999. Sides on two references have no length and give
// 0. The last two rows hold the grouping limit: clusters 26 apart make two events, 25 apart make
// one.
TEST(SVmgr, EventKinds) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> pairs;  // kind ('c'/'r'), ref1, pos1, fwd1, ref2, pos2, fwd2
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"inversion", {{'c', 0, 1000, 1, 0, 3000, 1}, {'c', 0, 1010, 0, 0, 3010, 0}}, {"3 2001 [0,1]"}},
        {"tandem duplication", {{'c', 0, 1000, 0, 0, 2500, 1}}, {"4 1501 [0]"}},
        {"tandem duplication with a same-direction member",
         {{'c', 0, 1000, 0, 0, 2500, 1}, {'c', 0, 1010, 1, 0, 2510, 1}},
         {"5 1501 [0,1]"}},
        {"fusion", {{'c', 0, 1000, 1, 1, 500, 0}}, {"6 0 [0]"}},
        {"deletions apart", {{'c', 0, 1000, 1, 0, 2000, 0}, {'c', 0, 1026, 1, 0, 2026, 0}},
         {"0 999 [0]", "0 999 [1]"}},
        {"one deletion", {{'c', 0, 1000, 1, 0, 2000, 0}, {'c', 0, 1025, 1, 0, 2025, 0}}, {"0 999 [0,1]"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVmgr m(2);
        // Rows hold plain integers, so the kind is cast back to char and the directions are
        // compared with 0.
        for (const auto& p : k.pairs) addPair(m, char(p[0]), p[1], p[2], p[3] != 0, p[4], p[5], p[6] != 0);
        m.initFinal(nullptr);
        EXPECT_EQ(events(m), k.want);
    }
}

TEST(SVmgr, ReadPairEventTakesTheLastMembersSides) {
    SVmgr m(1);
    m.pairDistThresh = 100;  // kept: no read store, no library
    addPair(m, 'r', 0, 1000, true, 0, 5000, false);
    addPair(m, 'r', 0, 1010, true, 0, 5020, false);
    m.initFinal(nullptr);
    // The length comes from the second cluster, 5020 - 1010 - 1 = 4009; the first would give 3999.
    ASSERT_EQ(events(m), std::vector<std::string>{"0 4009 [0,1]"});
    EXPECT_EQ(m.categories[0].refPos1, 1010);
    EXPECT_FALSE(m.categories[0].precise1 || m.categories[0].precise2);
}

TEST(SVmgr, InterspersedDuplicationAndTranslocation) {
    // Segment 10000..10300 of reference 0 reappears at 5000 of reference 1.
    SVmgr dup(2);
    addPair(dup, 'c', 0, 10000, true, 1, 5000, false);
    addPair(dup, 'c', 0, 10300, true, 1, 5000, false);
    dup.initFinal(nullptr);
    // The duplicated segment counts both ends: 10300 - 10000 + 1 = 301. A translocation of the
    // same segment gives 299 below, as it is measured like a deletion.
    ASSERT_EQ(events(dup), std::vector<std::string>{"8 301 [0,1]"});
    const SVcategoryItem& d = dup.categories[0];
    EXPECT_EQ(d.refPos1, 10000);
    EXPECT_EQ(d.refPos2, 10300);
    EXPECT_EQ(d.refId3, 1);
    EXPECT_EQ(d.refPos3, 5000);
    EXPECT_TRUE(d.precise3);
    // Support is keyed by member and then by event side, 1 for the start, 2 for the end and 3 for
    // the destination. The flag is true where side 2 of the cluster supplied it.
    EXPECT_EQ(d.support.at(0).at(3), true);  // destination from side 2 of the seed

    // With the inward cluster from the start to the end, the segment has left: a translocation.
    for (bool inwardFirst : {false, true}) {
        SCOPED_TRACE(inwardFirst);
        SVmgr tr(2);
        if (inwardFirst) addPair(tr, 'c', 0, 10000, true, 0, 10300, false);
        addPair(tr, 'c', 0, 10000, true, 1, 5000, false);
        addPair(tr, 'c', 0, 10300, true, 1, 5000, false);
        if (!inwardFirst) addPair(tr, 'c', 0, 10000, true, 0, 10300, false);
        tr.initFinal(nullptr);
        ASSERT_EQ(tr.categories.size(), 1u);
        EXPECT_EQ(tr.categories[0].type, 7);
        EXPECT_EQ(tr.categories[0].eventLength, 299);
        EXPECT_EQ(tr.categories[0].members.size(), 3u);
    }

    // A seed with both sides in one direction gives the inverted type.
    SVmgr inv(2);
    addPair(inv, 'c', 0, 10000, true, 1, 5000, true);
    addPair(inv, 'c', 0, 10300, true, 1, 5000, true);
    inv.initFinal(nullptr);
    ASSERT_EQ(inv.categories.size(), 1u);
    EXPECT_EQ(inv.categories[0].type, 10);
}

TEST(SVmgr, UsedDeletionStillMakesTranslocation) {
    // Two copies of one segment, to references 1 and 2, and the deletion at the origin: the
    // first event takes the deletion cluster; the second is a translocation all the same.
    SVmgr m(3);
    // Four clusters would suffice for two separate duplications; the one at index 2 turns both
    // into type 7. The second event does not list it, because it is already a member of the first.
    addPair(m, 'c', 0, 10000, true, 1, 5000, false);
    addPair(m, 'c', 0, 10000, true, 2, 5000, false);
    addPair(m, 'c', 0, 10000, true, 0, 10300, false);
    addPair(m, 'c', 0, 10300, true, 1, 5000, false);
    addPair(m, 'c', 0, 10300, true, 2, 5000, false);
    m.initFinal(nullptr);
    ASSERT_EQ(events(m), (std::vector<std::string>{"7 299 [0,2,3]", "7 299 [1,4]"}));
    EXPECT_EQ(m.categories[1].refId3, 2);
}

namespace {

/// The interspersed-duplication finder as a plain scan of the whole reference per seed, to
/// hold the indexed finder to.
void scanNonTandem(SVmgr& m) {
    std::vector<displaySVorderElem>& d = m.displayOrder;
    // Indices of possible deletions met so far, kept from seed to seed. The two maxima record how
    // far their second sides reach and decide when the set can be emptied.
    std::set<int> deletions;
    int maxRef2 = INT_MIN, maxPos2 = INT_MIN;
    auto addDeletion = [&](int i) {
        deletions.insert(i);
        maxRef2 = std::max(maxRef2, m.getPairedSide2Id(d[size_t(i)]));
        maxPos2 = std::max(maxPos2, m.getPairedSide2Pos(d[size_t(i)]));
    };
    struct Side {
        // A position of -1 means that the side has not been found yet.
        int ref = 0, pos = -1;
        std::string region, context;
        bool precise = false;
    };
    auto take = [&](Side& side, const displaySVorderElem& e, bool first) {
        const SVfalsePairCluster* c = m.pairCluster(e);
        side.ref = first ? c->refId1 : c->refId2;
        side.pos = first ? c->effPos1 : c->effPos2;
        side.region = first ? c->regionName1 : c->regionName2;
        side.context = first ? c->context1 : c->context2;
        side.precise = e.kind == 'c';
    };
    for (int si = 0; si < int(d.size()); si++) {
        displaySVorderElem& s = d[size_t(si)];
        // An entry already in an event cannot start another, but the candidate loop has no such
        // test, so it can still serve as a partner.
        if (SVmgr::isTied(s) || !SVmgr::isPaired(s) || !m.isUsable(s)) continue;
        if (m.isPossibleDeletion(s)) addDeletion(si);
        std::set<int> members = {si};
        std::map<int, std::map<int, bool>> support;
        Side start, end, dest;
        bool inverted = m.isPairedSameDir(s), found = false;
        const SVfalsePairCluster* sc = m.pairCluster(s);
        for (int ci = si + 1; ci < int(d.size()) && d[size_t(ci)].refId == s.refId; ci++) {
            const displaySVorderElem& c = d[size_t(ci)];
            if (!SVmgr::isPaired(c) || !m.isUsable(c)) continue;
            if (m.isPossibleDeletion(c)) addDeletion(ci);
            // A candidate near some member on both sides is another sighting of the same junction.
            // It joins and copies that member's support, and it is not tried as the other end of
            // the segment.
            bool equivalent = false;
            for (int mm : members) {
                if (mm == ci) continue;
                if (m.isPaired1Side1NearPaired2Side1(c, d[size_t(mm)]) && m.isPaired1Side2NearPaired2Side2(c, d[size_t(mm)])) {
                    auto it = support.find(mm);
                    support[ci] = it != support.end() ? it->second : std::map<int, bool>();
                    equivalent = true;
                }
            }
            if (equivalent) {
                members.insert(ci);
                continue;
            }
            // Once both ends are known, later candidates can still join as equivalents but can no
            // longer move an end.
            if (start.pos != -1 && end.pos != -1) continue;
            const SVfalsePairCluster* cc = m.pairCluster(c);
            // Applies when all sides are on one reference: the two far sides must be closer
            // together than the shorter span. For 1000 to 5000 and 1000 to 5300 that is 300
            // against 4000, so they pair up. With two references the spans mean nothing and the
            // test is skipped.
            const int minSpan = std::min(sc->effPos2 - sc->effPos1, cc->effPos2 - cc->effPos1);
            const bool near1 = m.isPaired1Side1NearPaired2Side1(s, c), near2 = m.isPaired1Side2NearPaired2Side2(s, c);
            const bool twoRefs = sc->refId1 != sc->refId2;
            // Both clusters share side 1, which becomes the destination, and their second sides
            // bound the segment, the smaller position being the start. The next branch mirrors
            // this with side 2 shared. Exactly one side may be near; if both were, the clusters
            // would describe one junction.
            if (near1 && !near2 && sc->refId2 == cc->refId2 && (twoRefs || std::abs(sc->effPos2 - cc->effPos2) < minSpan)) {
                found = true;
                members.insert(ci);
                take(dest, s, true);
                support[si][3] = false;
                if (sc->effPos2 < cc->effPos2) {
                    take(start, s, false), support[si][1] = true;
                    if (m.isPairedSameDir(c)) inverted = true;
                    take(end, c, false), support[ci][2] = true, support[ci][3] = false;
                } else {
                    take(start, c, false), support[ci][1] = true, support[ci][3] = false;
                    take(end, s, false), support[si][2] = true;
                }
            } else if (near2 && !near1 && sc->refId1 == cc->refId1 &&
                       (twoRefs || std::abs(sc->effPos1 - cc->effPos1) < minSpan)) {
                found = true;
                members.insert(ci);
                take(dest, s, false);
                support[si][3] = true;
                if (sc->effPos1 < cc->effPos1) {
                    take(start, s, true), support[si][1] = false;
                    take(end, c, true), support[ci][2] = false, support[ci][3] = true;
                } else {
                    take(start, c, true), support[ci][1] = false, support[ci][3] = true;
                    take(end, s, true), support[si][2] = false;
                }
            }
        }
        if (!found) continue;
        const int len = end.pos - start.pos;
        // Gives up if the destination is closer to an end of the segment than the segment is long.
        // For 10000 to 10300 on the same reference, a destination at 10100 or at 9800 is refused.
        if ((dest.ref == start.ref && std::abs(dest.pos - start.pos) < len) ||
            (dest.ref == end.ref && std::abs(dest.pos - end.pos) < len))
            continue;
        const int w = s.kind == 'r' ? m.pairDistThresh : 25;
        // Empties the set once the second sides of all collected deletions lie before the seed by
        // more than the window.
        if (maxRef2 < s.refId || (maxRef2 == s.refId && maxPos2 < s.refPos - w)) deletions.clear();
        bool translocation = false;
        // A deletion that spans the segment, side 1 at its start and side 2 at its end, means the
        // segment has left its origin. Whether the deletion is already tied is not asked, so a
        // used one still makes a translocation.
        for (int di : deletions) {
            const displaySVorderElem& de = d[size_t(di)];
            if (m.isUsable(de) && m.isPairedSideNearPos(de, start.ref, start.pos, start.precise, true) &&
                m.isPairedSideNearPos(de, end.ref, end.pos, end.precise, false)) {
                members.insert(di);
                support[di][1] = false;
                support[di][2] = true;
                translocation = true;
            }
        }
        const int type = translocation ? (inverted ? 9 : 7) : (inverted ? 10 : 8);
        // One past the last event, so the first tie below adds the item. The reference to it is
        // taken after the ties, since adding to the vector could move its elements.
        const int ev = int(m.categories.size());
        for (int mm : members) m.tieEventToCatItem(ev, d[size_t(mm)], type);
        SVcategoryItem& item = m.categories[size_t(ev)];
        item.eventLength = type == 8 || type == 10 ? len + 1 : len - 1;
        item.refId1 = start.ref, item.refPos1 = start.pos, item.precise1 = start.precise;
        item.refId2 = end.ref, item.refPos2 = end.pos, item.precise2 = end.precise;
        item.refId3 = dest.ref, item.refPos3 = dest.pos, item.precise3 = dest.precise;
        item.support = support;
        // Comes last because breakpoints are matched against the sides and the precision stored
        // just above.
        m.attachSRPs(ev);
    }
}

/// Dense random clusters on two references: many near one another on both sides.
void randomClusters(SVmgr& m, unsigned seed) {
    // The same seed must fill both managers alike, so any new draw has to be made for both.
    // Standard libraries may turn the generator's output into different numbers, but the two
    // managers still agree within one build.
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 70; i++) {
        const char kind = uni(0, 2) == 0 ? 'r' : 'c';
        const int ref1 = uni(0, 1);
        // Seventy clusters on a grid of 10 bases between 1000 and 1400 give many equal and near
        // positions, so the equivalent, shared-side and deletion branches get used.
        const int pos1 = 1000 + 10 * uni(0, 40);
        const bool sameRef = uni(0, 2) != 0;
        const int ref2 = sameRef ? ref1 : 1 - ref1;
        const int pos2 = sameRef ? pos1 + 10 * uni(3, 40) : 50 + 10 * uni(0, 10);
        // Keeps the side on the lower reference as side 1; when ref1 is 1 and ref2 is 0 the sides
        // are swapped.
        if (sameRef || ref1 < ref2) {
            SVfalsePairCluster* c = addPair(m, kind, ref1, pos1, uni(0, 1) == 1, ref2, pos2, uni(0, 1) == 1);
            if (kind == 'r' && uni(0, 3) == 0) c->freqCount = 2;  // not usable
        } else {
            addPair(m, kind, ref2, pos2, uni(0, 1) == 1, ref1, pos1, uni(0, 1) == 1);
        }
        // Up to 30 bases from the position, so breakpoints fall on both sides of the limit of 25.
        if (uni(0, 3) == 0) addPoint(m, ref1, pos1 + uni(-30, 30), uni(0, 1) == 1);
    }
}

// Writes out what the two finders must agree on, including which cluster side supports which event
// side ("t" for side 2, "f" for side 1). Region names, contexts and the precise flags are not
// written, so differences there go unnoticed.
std::string describe(const SVmgr& m) {
    std::string out;
    for (const SVcategoryItem& e : m.categories) {
        out += std::to_string(e.type) + " " + std::to_string(e.eventLength) + " " + std::to_string(e.refId1) + ":" +
               std::to_string(e.refPos1) + " " + std::to_string(e.refId2) + ":" + std::to_string(e.refPos2) + " " +
               std::to_string(e.refId3) + ":" + std::to_string(e.refPos3) + " [";
        for (const auto& mm : e.members) out += std::to_string(mm.first) + ",";
        out += "] {";
        for (const auto& sp : e.support) {
            out += std::to_string(sp.first) + ":";
            for (const auto& side : sp.second) out += std::to_string(side.first) + (side.second ? "t" : "f");
            out += " ";
        }
        out += "}\n";
    }
    return out;
}

}  // namespace

TEST(SVmgr, InterspersedFinderMatchesAWholeReferenceScan) {
    size_t withEvents = 0;
    for (unsigned seed = 1; seed <= 150; seed++) {
        SCOPED_TRACE(seed);
        SVmgr fast(2), plain(2);
        randomClusters(fast, seed);
        randomClusters(plain, seed);
        for (SVmgr* m : {&fast, &plain}) {
            m->pruneVeryLowConfidenceEvents();
            m->buildDisplayOrder();
            // Set after the display list is built, so half of the seeds run with a read-pair
            // window of 40 and half with equal positions only. Calling the finder directly,
            // without initFinal, keeps other event steps from tying entries first.
            m->pairDistThresh = seed % 2 == 0 ? 40 : 0;
        }
        fast.findNonTandemDupsOrTranslocations();
        scanNonTandem(plain);
        ASSERT_EQ(describe(fast), describe(plain));
        withEvents += fast.categories.empty() ? 0 : 1;
    }
    // Two finders that found nothing would also match; this makes sure that more than a third of
    // the 150 seeds produce events.
    EXPECT_GT(withEvents, 50u);
}

class SVmgrDeathTest : public ::testing::Test {
protected:
    // In this style googletest starts the test binary anew for each death check and runs the test
    // up to that statement, so the set-up must give the same result each time.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SVmgrDeathTest, SideAccessorsCheckTheKind) {
    SVmgr m(1);
    addPoint(m, 0, 100, true);
    addPair(m, 'c', 0, 200, true, 0, 400, false);
    m.initFinal(nullptr);
    // The accessors end the process with code 255 when given the wrong kind: entry 0 is the
    // breakpoint at 100, entry 1 the pair at 200. The pattern is a regular expression, hence the
    // escaped parentheses.
    EXPECT_EXIT(m.getPairedSide1RegionName(m.displayOrder[0]), ::testing::ExitedWithCode(255), "isPaired\\(elem\\)");
    EXPECT_EXIT(m.getSRPContext(m.displayOrder[1]), ::testing::ExitedWithCode(255), "isSRP\\(elem\\)");
    // The index one past the last event asks for a new item, and a new item needs a real type, so
    // -1 ends the process.
    EXPECT_EXIT(m.tieEventToCatItem(int(m.categories.size()), m.displayOrder[0], -1), ::testing::ExitedWithCode(255),
                "Assertion:  false");
}
