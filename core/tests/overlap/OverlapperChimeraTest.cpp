/*
 * Checks how the overlap finder turns hand-made alignments of one query into lists of segments. A
 * fixture sets up a mapping finder, puts exact records straight into its pool and overlap list,
 * and so skips the seed search. The cases then call a grouping operation and look at three things:
 * the lists it returned, the marks on the records, and whether a dropped record went back to the
 * pool's free list. Records are compared by pointer, so the pool has to outlive the checks.
 * Coordinates are 1-based and inclusive, and scores are given by hand rather than derived from the
 * rows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OverlapTestUtil.h"
#include "overlap/ChimeraGraph.h"
#include "overlap/ChimeraMgr.h"
#include "overlap/Overlapper.h"

using overlaptest::FinderSetup;
using overlaptest::exactRecord;

namespace {

/// A mapping finder with its thresholds set and a query of L bases (id 50).
struct ChimeraFixture {
    // The finder is built on the table in this setup, so the setup is declared first and destroyed
    // last.
    FinderSetup s{ProjectFixture::MAPPING};
    std::unique_ptr<Overlapper> f;

    // The two random references are there to give the finder a table and valid subject ids 0 and
    // 1. Query id 50 lies above both, as mapping requires. The query is L times 'A' because the
    // record rows are all 'A' too, so bases and rows agree wherever a record is placed.
    explicit ChimeraFixture(int L) {
        s.open();
        FlowSim sim(41);
        s.build({sim.randomSequence(3000), sim.randomSequence(3000)});
        f.reset(new Overlapper(s.table.get()));
        f->setThresholds(s.table.get());
        f->queryId = 50;
        f->queryBases = stringbuffer(std::string(size_t(L), 'A').c_str());
    }
    // Takes the record from the finder's own pool, which is what lets recycled() find it later,
    // and appends it to overlapList, the input of the grouping calls.
    DiffAlign* add(int subj, int qs, int qe, int ss, int se, int score) {
        DiffAlign* a = exactRecord(f->diffAlignPool, 50, subj, qs, qe, ss, se, score);
        f->overlapList.push_back(a);
        return a;
    }
    // Compares addresses, so ask right after the call under test, before another record is taken
    // from the pool.
    bool recycled(const DiffAlign* a) const {
        const auto& fl = f->diffAlignPool.freeList;
        return std::find(fl.begin(), fl.end(), a) != fl.end();
    }
    // The graph pointer is used without a check, so ask after a call that built the graph, meaning
    // one that did not end in the spanning shortcut.
    bool isVertex(const DiffAlign* a) const {
        for (const ChimeraGraphVertex& v : f->chimeraGraph->vertices)
            if (v.align == a) return true;
        return false;
    }
};

}  // namespace

TEST(OverlapperChimeras, DuplicatesAndTheSpanningShortcut) {
    {
        ChimeraFixture c(100);
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 150);
        // Both records lie on the same diagonal (subject minus query is 1000) and b sits inside a,
        // so they are duplicates and the lower score, 140, goes back to the pool.
        DiffAlign* b = c.add(0, 3, 98, 1003, 1098, 140);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::vector<DiffAlign*>{a});
        EXPECT_TRUE(c.recycled(b));
    }
    {
        ChimeraFixture c(100);  // equal scores: the earlier in length order goes
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 150);
        // Now the scores tie and the 96-column record stays while the 100-column one is recycled,
        // so length alone does not win.
        DiffAlign* b = c.add(0, 3, 98, 1003, 1098, 150);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::vector<DiffAlign*>{b});
        EXPECT_TRUE(c.recycled(a));
    }
    {
        ChimeraFixture c(200);  // 3..198 spans the read; 50..120 does not
        // Two bases are left uncovered at either end of the 200, and the alignment still counts as
        // spanning. The weaker one on the other reference then gets no list of its own.
        DiffAlign* a = c.add(0, 3, 198, 1, 196, 300);
        c.add(1, 50, 120, 500, 570, 100);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::vector<DiffAlign*>{a});
    }
}

TEST(OverlapperChimeras, GroupsUniquenessMarginAndAPathOverTwoReferences) {
    {
        ChimeraFixture c(150);  // 1..100 and 5..150: one group, one list
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 180);
        // The two share query bases 5..100, 96 of the 100 in the shorter one, which puts them in
        // one group. The scores differ by 5, so both stay.
        DiffAlign* b = c.add(1, 5, 150, 2005, 2150, 175);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], (std::vector<DiffAlign*>{a, b}));
    }
    {
        ChimeraFixture c(100);  // one group scoring 180, 170, 160 with a margin of 12
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 170);
        DiffAlign* b = c.add(1, 1, 100, 2001, 2100, 180);
        // 180 - 170 = 10 is within the margin of 12, while 180 - 160 = 20 is not, so d is
        // recycled. The expected list runs by falling score, not in the order of adding.
        DiffAlign* d = c.add(0, 1, 100, 201, 300, 160);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], (std::vector<DiffAlign*>{b, a}));
        EXPECT_TRUE(c.recycled(d));
    }
    {
        ChimeraFixture c(200);  // 1..100 and 95..200: two groups, a path over two references
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 180);
        // Just six query bases, 95..100, are shared, too few to join the two into one group.
        DiffAlign* b = c.add(1, 95, 200, 2095, 2200, 190);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0][0], a);
        EXPECT_EQ(out[1][0], b);
        EXPECT_TRUE(a->isBestPath);
        EXPECT_TRUE(b->isBestPath);
        // The shared query bases went to one of them.
        EXPECT_LT(std::max(a->queryStart, a->queryEnd), std::min(b->queryStart, b->queryEnd));
    }
}

TEST(OverlapperChimeras, GraphInputTranscriptHalvingAndTheEleventhMember) {
    // With a transcript reference the bar for entering the graph is half the best score of the
    // group: 180 / 2 = 90. A score of 90 gets in, 89 does not.
    for (int low : {89, 90}) {
        ChimeraFixture c(200);
        c.f->isTranscriptRef = true;
        c.add(0, 1, 100, 1001, 1100, 180);
        DiffAlign* weak = c.add(1, 1, 100, 2001, 2100, low);
        // Covers the other half of the read. No single alignment spans 1..200, so the shortcut
        // does not apply and the graph is built.
        c.add(1, 101, 200, 501, 600, 180);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        EXPECT_EQ(c.isVertex(weak), low == 90) << low;
    }
    {
        ChimeraFixture c(200);
        std::vector<DiffAlign*> g;
        // Ten alignments of the same query bases, scoring 180 down to 171, alternate between the
        // two references. The subject places lie 200 apart, so none is a duplicate of another.
        for (int k = 0; k < 10; k++) g.push_back(c.add(k % 2, 1, 100, 1 + 200 * k, 100 + 200 * k, 180 - k));
        DiffAlign* eleventh = c.add(0, 1, 100, 2501, 2600, 100);   // subject 0 already stayed
        c.add(1, 101, 200, 2801, 2900, 180);
        Overlapper::OverlapLists out;
        c.f->adjustChimerasNew(out);
        for (DiffAlign* a : g) EXPECT_TRUE(c.isVertex(a));
        EXPECT_FALSE(c.isVertex(eleventh));
        EXPECT_TRUE(c.recycled(eleventh));
    }
}

TEST(OverlapperChimeras, FarSegmentsOfOneReferenceStayTwoUnmarkedLists) {
    ChimeraFixture c(220);
    DiffAlign* p = c.add(0, 1, 80, 1001, 1080, 160);
    // The query gap is 69 bases (81..149) and the reference gap 140 (1081..1220). Both segments
    // are on one reference and strand, yet they are neither stitched nor marked as trimmed.
    DiffAlign* g = c.add(0, 150, 220, 1221, 1291, 140);
    Overlapper::OverlapLists out;
    c.f->adjustChimerasNew(out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0][0], p);
    EXPECT_EQ(out[1][0], g);
    EXPECT_FALSE(p->isLeftTrimmed || p->isRightTrimmed || g->isLeftTrimmed || g->isRightTrimmed);
}

// The lists are built by hand and passed straight to markRepeatException, so overlapList stays
// empty. The middle segment has a close rival on the other reference (175 against 180), while each
// flank has a single placement. Subject order 1001, 1201, 1401 follows the query order, which
// singles out m.
TEST(OverlapperChimeras, RepeatExceptionBetweenColinearFlanks) {
    ChimeraFixture c(300);
    DiffAlign* f1 = exactRecord(c.f->diffAlignPool, 50, 0, 1, 100, 1001, 1100, 180);
    DiffAlign* m = exactRecord(c.f->diffAlignPool, 50, 0, 101, 200, 1201, 1300, 180);
    DiffAlign* alt = exactRecord(c.f->diffAlignPool, 50, 1, 101, 200, 501, 600, 175);
    DiffAlign* f2 = exactRecord(c.f->diffAlignPool, 50, 0, 201, 300, 1401, 1500, 180);
    Overlapper::OverlapLists lists = {{f1}, {m, alt}, {f2}};
    c.f->markRepeatException(lists);
    EXPECT_TRUE(m->isRepeatException);
    // Not colinear (the middle lies beyond its right flank): no mark.
    m->isRepeatException = false;
    m->subjStart = 1601;
    m->subjEnd = 1700;
    // The mark was cleared by hand above, so a mark seen now could come from this call alone.
    c.f->markRepeatException(lists);
    EXPECT_FALSE(m->isRepeatException);
    // Spliced mapping without an annotator: nothing happens.
    m->subjStart = 1201;
    m->subjEnd = 1300;
    // The coordinates are back to those of the first call, so this flag is the one difference.
    c.f->isSplicedMapping = true;
    c.f->markRepeatException(lists);
    EXPECT_FALSE(m->isRepeatException);
}

TEST(OverlapperChimeras, SegmentsBeyondBase2000AreGroupedLikeTheRest) {
    ChimeraFixture c(3000);
    DiffAlign* a = c.add(0, 1, 1000, 1, 1000, 2000);
    // This segment crosses query base 2000 and the next starts beyond it. Both must still come out
    // as lists of their own, in query order.
    DiffAlign* b = c.add(1, 1001, 2050, 1, 1050, 2100);
    DiffAlign* d = c.add(0, 2101, 3000, 2001, 2900, 1800);
    Overlapper::OverlapLists out;
    c.f->adjustChimerasNew(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0][0], a);
    EXPECT_EQ(out[1][0], b);
    EXPECT_EQ(out[2][0], d);
}

TEST(OverlapperChimeras, OlderOperations) {
    {
        ChimeraFixture c(100);  // one alignment: one list holding it
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 150);
        Overlapper::OverlapLists out;
        c.f->adjustChimeras(out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::vector<DiffAlign*>{a});
    }
    {
        ChimeraFixture c(100);  // a covering best: one list per alignment within the margin
        DiffAlign* a = c.add(0, 1, 100, 1001, 1100, 200);
        DiffAlign* b = c.add(1, 1, 100, 2001, 2100, 195);
        DiffAlign* d = c.add(1, 1, 60, 101, 160, 100);
        // stitchSplits is called directly here, so the best alignment has to be set by hand.
        c.f->bestOverlap = a;
        Overlapper::OverlapLists out;
        SeqRegions regions;
        c.f->stitchSplits(out, regions);
        // Unlike adjustChimerasNew, which puts rivals of one group into one list, this gives a and
        // b (5 apart) a list each. The record scoring 100 is recycled.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0][0], a);
        EXPECT_EQ(out[1][0], b);
        EXPECT_TRUE(c.recycled(d));
    }
}
