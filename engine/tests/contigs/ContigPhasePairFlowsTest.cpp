/*
 * Lays hand-made contigs and reads, runs buildPairFlows and compares the flow records between
 * contig ends as whole lists, so their order is checked too. Pair flows are made from the end
 * links that asmBuildPairs leaves on the scaffolds, which is why the tests that use pairs call it
 * after build() and before buildPairFlows. Read flows come from single reads that run through
 * several contigs and need no such step. Passing true to buildPairFlows is expected to refresh the
 * region distances, chord marks and flip bits without adding flows.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <tuple>

#include "PairedContigs.h"

namespace {

using P = HandChordGraph::Piece;

// (from, end, to, count, mean) of a flow, for comparisons.
std::tuple<int, int, int, int, float> row(const PairFlow& f) {
    return std::make_tuple(f.fromContig, f.fromEnd, f.toContig, f.flowCount, f.meanDist);
}

std::vector<std::tuple<int, int, int, int, float>> rows(const std::vector<PairFlow>& flows) {
    std::vector<std::tuple<int, int, int, int, float>> v;
    for (const PairFlow& f : flows) v.push_back(row(f));
    return v;
}

}  // namespace

// Pairs from contig 0's 3' end to contig 1's 5' end: own end distances 99 and 119, the mate's 49.
TEST(ContigPhasePairFlowsTest, PairFlowsNeedTwoPairsAndClampTheGap) {
    struct Case {
        const char* what;
        int pairs;
        bool preset;
        int avg, maxDist;
        int stats;        // flow statistics entries at contig 0's 3' end
        // A negative value means that no flow is expected for the case.
        float mean;       // of the flow, when one is made
    };
    const Case cases[] = {
        {"one pair: statistics, no flow", 1, true, 500, 1000, 1, -1},
        {"two pairs", 2, true, 500, 1000, 1, 342.0f},  // (352 + 332) / 2
        {"negative gaps recorded as 0", 2, true, 100, 1000, 1, 0.0f},
        {"unreliable library", 2, false, 500, 1000, 0, -1},
        {"beyond the library's reach", 2, true, 500, 140, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairedContigs f(c.preset, c.avg, c.maxDist);
        f.contig(300);
        f.contig(300);
        // The first pair has its reads 99 and 49 bases from the facing ends, which leaves a gap of
        // 500 - 99 - 49 = 352 bases; the second leaves 500 - 119 - 49 = 332. With an average of
        // 100 both gaps fall below zero. A reach of 140 is already less than 99 + 49 = 148, so
        // neither pair counts.
        for (int i = 0; i < c.pairs; i++) f.link(0, 200 - 20 * i, 1, 30);
        f.build();
        f.p->asmBuildPairs();
        f.p->pairFlows.push_back(PairFlow{77, 0, 78, 5, 1.0f});  // appended to, never cleared
        f.p->buildPairFlows(false);
        EXPECT_EQ(f.sc(0)->flowStats[1].size(), size_t(c.stats));
        std::vector<std::tuple<int, int, int, int, float>> want{std::make_tuple(77, 0, 78, 5, 1.0f)};
        if (c.mean >= 0) {
            // One link between two contigs gives two records, one seen from each side, with the
            // same count and mean.
            want.push_back(std::make_tuple(f.contigNum(0), 1, f.contigNum(1), 2, c.mean));
            want.push_back(std::make_tuple(f.contigNum(1), 0, f.contigNum(0), 2, c.mean));
        }
        EXPECT_EQ(rows(f.p->pairFlows), want);
    }
}

TEST(ContigPhasePairFlowsTest, DetangleModeRefreshesOnlyTheBookkeeping) {
    PairedContigs f;
    for (int i = 0; i < 3; i++) f.contig(300);
    f.h.reads(2, {P{f.chords[0], 250, 50}, P{f.chords[1], 0, 50}});  // one contig of chords 0 and 1
    f.link(1, 200, 2, 30);
    f.link(1, 180, 2, 30);
    f.build();
    ASSERT_EQ(f.sc(0), f.sc(1));
    f.p->asmBuildPairs();
    Scaffold* s = f.sc(0);
    const std::vector<ChordRegion> regions = s->regions;
    const std::vector<int> marks = f.p->chordMarks;
    // Wrong distances and marks go in on purpose: only a real recomputation can bring back the
    // values saved above.
    for (ChordRegion& r : s->regions) r.distFromStart = r.distToEnd = 12345;
    f.p->chordMarks.assign(marks.size(), 9);
    // This record has to survive, since the call with true must leave the read flows alone. The
    // two pairs would be enough for a pair flow in the other mode, so the empty pairFlows below
    // shows that the step was skipped.
    f.p->readFlows.push_back(PairFlow{1, 0, 1, 1, 0});
    f.p->buildPairFlows(true);
    EXPECT_EQ(s->regions, regions);
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[0]->getId())], marks[size_t(f.chords[0]->getId())]);
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[1]->getId())], marks[size_t(f.chords[1]->getId())]);
    // A mark is the index of the chord's region in its scaffold, and chord 1 is the second region.
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[1]->getId())], 1);
    // The flip bits are indexed by contig number, so the vector is one longer than the highest
    // number.
    EXPECT_EQ(f.p->contigFlipped, std::vector<bool>(size_t(std::max(f.contigNum(0), f.contigNum(2))) + 1, false));
    EXPECT_TRUE(f.p->pairFlows.empty());
    EXPECT_EQ(f.p->readFlows.size(), 1u);
    EXPECT_TRUE(s->flowStats[0].empty() && s->flowStats[1].empty());

    // Without contigs the flip bits stay as they are.
    PairedContigs none;
    none.h.g.addRead(20);  // unplaced
    none.build();
    none.p->contigFlipped.assign(1, true);
    none.p->buildPairFlows(false);
    EXPECT_EQ(none.p->contigFlipped, std::vector<bool>(1, true));
    EXPECT_TRUE(none.p->readFlows.empty());
}

// X's 3' end branches to Y and W, Y's to Z and V, so all five stay contigs of their own.
TEST(ContigPhasePairFlowsTest, ReadFlowsFromEveryEarlierContigOfARead) {
    PairedContigs f;
    for (int i = 0; i < 5; i++) f.contig(300);
    Chord *x = f.chords[0], *y = f.chords[1], *z = f.chords[2], *w = f.chords[3], *v = f.chords[4];
    // These two reads cover all 300 columns of Y, so X also flows to Z, at a distance of 300
    // bases, while direct neighbours are at distance 0.
    f.h.reads(2, {P{x, 250, 50}, P{y, 0, 300}, P{z, 0, 50}});
    f.h.read({P{x, 250, 50}, P{w, 0, 50}});
    f.h.read({P{y, 250, 50}, P{v, 0, 50}});
    f.h.read({P{y, 0, 50, true}, P{x, 250, 50, true}});  // leaves Y by its 5' end into X's 3' end
    f.build();
    for (int i = 0; i < 5; i++) ASSERT_EQ(f.sc(i)->getNumRegions(), 1);
    f.p->buildPairFlows(false);

    // Contig numbers are only known after build(), and the flow records use them rather than chord
    // ids.
    const int X = x->contigId, Y = y->contigId, Z = z->contigId, W = w->contigId, V = v->contigId;
    // Per list, the latest new link first.
    std::vector<std::tuple<int, int, int, int, float>> want = {
        {X, 1, W, 1, 0.0f}, {X, 1, Z, 2, 300.0f}, {X, 1, Y, 3, 0.0f},
        {Y, 0, X, 3, 0.0f}, {Y, 1, V, 1, 0.0f},   {Y, 1, Z, 2, 0.0f},
        {Z, 0, X, 2, 300.0f}, {Z, 0, Y, 2, 0.0f}, {W, 0, X, 1, 0.0f},
        {V, 0, Y, 1, 0.0f},
    };
    // Lists follow each other by contig number and then end, so the key is 2 * contig + end. The
    // sort must be stable to keep the order written above within each list.
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
        return 2 * std::get<0>(a) + std::get<1>(a) < 2 * std::get<0>(b) + std::get<1>(b);
    });
    EXPECT_EQ(rows(f.p->readFlows), want);
}

TEST(ContigPhasePairFlowsTest, CircularContigFlowsToItself) {
    PairedContigs f;
    Chord* c = f.contig(300);
    // Both reads leave by the 3' end at column 299 and come in again at column 0 of the same
    // chord.
    f.h.reads(2, {P{c, 250, 50}, P{c, 0, 50}});
    f.build();
    ASSERT_EQ(f.sc(0)->getNumRegions(), 1);
    f.p->buildPairFlows(false);
    const int n = c->contigId;
    // Each end gets its own record with both reads, although source and target are the same
    // contig.
    EXPECT_EQ(rows(f.p->readFlows), (std::vector<std::tuple<int, int, int, int, float>>{
                                        {n, 0, n, 2, 0.0f}, {n, 1, n, 2, 0.0f}}));
}
