/*
 * Checks how ContigPhase prepares mapping scaffolds: its progress interval, one scaffold per
 * reference, and the numbering of extended target contigs and regions. Tests put references or an
 * annotator on the fixture first, call start() to build the phase, then work on its scaffold list.
 * Extended target records come from an ExtTargetRegionMgr filled by hand.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <sstream>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ExtTargetRegionMgr.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"
#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

struct MapFixture {
    ChordGraphSetup g{false};
    std::ostringstream console;
    Logger log{&console};
    std::unique_ptr<ContigPhase> p;
    MapFixture() { g.ctx->logger = &log; }
    // Members are destroyed in reverse order, so g outlives log and its context must drop the
    // pointer here. The list and threshold are deleted while p can still reach them.
    ~MapFixture() {
        g.ctx->logger = nullptr;
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    void start() { p.reset(new ContigPhase(g.ctx.get(), g.matrix, nullptr)); }
    // Call start() first, since p is null until then. Both region vectors get equal length.
    Scaffold* scaffoldOf(int numRegions) {
        Scaffold* s = new Scaffold();
        p->scaffoldList->addScaffold(s);
        s->regions.assign(size_t(numRegions), ChordRegion());
        s->secondRegions.assign(size_t(numRegions), ChordRegion());
        return s;
    }
};

}  // namespace

TEST(ContigPhaseMappingTest, ProgressSteps) {
    struct Case {
        int64_t total, step;
    };
    // Limits are inclusive: 10000000 still steps by 10000, one more moves to 100000. The last
    // total needs more than 32 bits.
    for (const Case& c : {Case{0, 10000}, Case{10000000, 10000}, Case{10000001, 100000}, Case{100000000, 100000},
                          Case{100000001, 1000000}, Case{int64_t(1) << 40, 1000000}})
        EXPECT_EQ(ContigPhase::mapProgressStep(c.total), c.step) << c.total;
}

TEST(ContigPhaseMappingTest, QuickScaffoldsFollowEachReference) {
    MapFixture f;
    f.g.addReference(HandChordGraph::randomBases(2500, 7));
    // A second reference without chord nodes.
    addTestReference(*f.g.store, "empty", 300);
    // The null entry stands for a reference with no nodes, whose scaffold must still exist with
    // zero regions.
    f.g.matrix->seqList.push_back(nullptr);
    f.start();
    f.p->buildQuickMapScaffolds();
    ScaffoldList& list = *f.p->scaffoldList;
    ASSERT_EQ(list.numScaffolds, 2);
    Scaffold* s0 = list.getScaffold(0);
    EXPECT_EQ(s0->refSeqId, 0);
    EXPECT_EQ(list.getScaffold(1)->refSeqId, 1);
    EXPECT_EQ(list.getScaffold(1)->getNumRegions(), 0);
    std::vector<int> want;
    for (ChordNodePtr cn = f.g.matrix->getSeqList(0); cn != nullptr; cn = cn->getSeqNext()) want.push_back(cn->getChordId());
    ASSERT_FALSE(want.empty());
    std::vector<int> got;
    int cols = 0;
    for (const ChordRegion& r : s0->regions) {
        got.push_back(r.chordId);
        EXPECT_EQ(r.scaffoldId, 0);
        EXPECT_EQ(r.contigNum, INTNULL);
        EXPECT_EQ(r.inContig, 0);
        EXPECT_EQ(r.inTargetRegion, 1);
        EXPECT_EQ(r.flipFlag, 0);
        cols += r.length();
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(cols, 2500);
    EXPECT_EQ(s0->secondRegions.size(), s0->regions.size());
    // The total is 2500 + 300, so the reference without nodes counts too. It is below the 10000
    // step, so no intermediate update appears.
    EXPECT_EQ(f.console.str(), "\r  -> 0 of 2800...\r  -> 2800 of 2800\n");
}

TEST(ContigPhaseMappingTest, ExtendedTargetNumbers) {
    MapFixture f;
    f.start();
    Scaffold* s0 = f.scaffoldOf(6);
    Scaffold* s1 = f.scaffoldOf(3);
    s0->regions[5].contigNum = 9;  // cleared by the reset
    s0->regions[5].inContig = 1;
    ExtTargetRegionMgr m(0, false);
    // The first number picks the scaffold and the last two bound its regions, end excluded: 1 to 3
    // marks regions 1 and 2, 4 to 4 marks none. Scaffold 7 does not exist, and 1 to 9 stops at
    // region 2, the last one.
    m.extTgtContigs = {{0, 0, 0, 1, 3}, {0, 0, 0, 4, 4}, {7, 0, 0, 0, 2}, {1, 0, 0, 1, 9}};
    // Here the end is included: 0 to 1 marks both regions, and 3 to 10 is cut off at region 5.
    m.extTgtRegions = {{0, 0, 0, 0, 1}, {0, 0, 0, 3, 10}, {7, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
    f.p->setExtRegionsInChordRegData(m);
    const std::vector<int> contigs0 = {INTNULL, 0, 0, INTNULL, INTNULL, INTNULL};
    const std::vector<int> ext0 = {0, 0, INTNULL, 1, 1, 1};
    for (size_t i = 0; i < 6; i++) {
        EXPECT_EQ(s0->regions[i].contigNum, contigs0[i]) << i;
        EXPECT_EQ(s0->regions[i].inContig, contigs0[i] != INTNULL) << i;
        EXPECT_EQ(s0->regions[i].extTgtRegionIdx, ext0[i]) << i;
        EXPECT_EQ(s0->regions[i].scaffoldId, 0);
    }
    EXPECT_EQ(s1->regions[0].contigNum, INTNULL);
    EXPECT_EQ(s1->regions[1].contigNum, 3);  // numbers count skipped records too
    EXPECT_EQ(s1->regions[2].contigNum, 3);
    EXPECT_EQ(s1->regions[0].extTgtRegionIdx, 0);  // a new scaffold restarts the count
    EXPECT_EQ(s1->regions[1].extTgtRegionIdx, INTNULL);
}

TEST(ContigPhaseMappingTest, ExtendedTargetRegionsReachTheAnnotator) {
    MapFixture f;
    f.g.addReference(HandChordGraph::randomBases(500, 3));
    f.g.ctx->annotator = new SequenceAnnotator(f.g.store);
    f.start();
    Scaffold* s = f.scaffoldOf(2);
    s->refSeqId = 0;
    ExtTargetRegionMgr m(0, false);
    // Scaffold 5 does not exist, so reference 0 gets back just the first record, with 10 and 99
    // unchanged.
    m.extTgtRegions = {{0, 10, 99, 0, 1}, {5, 1, 2, 0, 0}};
    f.p->setExtRegionsInSeqAnnotator(m);
    std::vector<AnnotatedRegion*> got;
    f.g.ctx->annotator->getExtendedTargetRegions(0, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->start, 10u);
    EXPECT_EQ(got[0]->end, 99u);
    EXPECT_EQ(got[0]->type, AnnotatedRegion::EXT_TARGET_REGION);
}
