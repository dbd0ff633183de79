/*
 * Checks `Scaffold`, which holds two parallel tracks of `ChordRegion` plus per-end links, and
 * `ScaffoldList`, which stores scaffolds in id-numbered slots and walks them by sequence length.
 * The scaffold tests fill the tracks by hand, then flip, replace or measure them. The list tests
 * concentrate on slot numbering, iteration order and who deletes a scaffold once it has left the
 * list.
 */
#include "scaffold/Scaffold.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "scaffold/ScaffoldList.h"

namespace {

ChordRegion region(int chord, int start, int end, int seqLen = 0) {
    ChordRegion r;
    r.chordId = chord;
    r.startCol = start;
    r.endCol = end;
    r.seqLen = seqLen;
    return r;
}

// A gap is a region without a chord: `chordId` is INTNULL and only the column span counts.
ChordRegion gap(int cols) { return region(INTNULL, 0, cols); }

// Returns a heap object that the caller must hand to a list or delete. The second track gets an
// empty placeholder so both tracks have the same length, and `statsDirty` is set because writing
// to the tracks directly does not mark the cached totals as stale.
Scaffold* scaffoldOfLen(int seqLen) {
    Scaffold* s = new Scaffold();
    s->regions.push_back(region(1, 0, seqLen, seqLen));
    s->secondRegions.push_back(ChordRegion());
    s->statsDirty = true;
    return s;
}

}  // namespace

TEST(ChordRegionTest, DefaultsAreEmpty) {
    ChordRegion r;
    EXPECT_EQ(r.chordId, INTNULL);
    EXPECT_EQ(r.scaffoldId, INTNULL);
    EXPECT_EQ(r.contigNum, INTNULL);
    EXPECT_EQ(r.targetRegionIdx, INTNULL);
    EXPECT_EQ(r.extTgtRegionIdx, INTNULL);
    EXPECT_EQ(r.otherId, 0);
    EXPECT_EQ(r.seqLen, 0);
    EXPECT_FALSE(r.inContig || r.inTargetRegion || r.flipFlag);
    // Pins the layout at 17 four-byte fields, 68 bytes, so a new field or padding fails here.
    EXPECT_EQ(sizeof(ChordRegion), 17u * 4u);
}

TEST(ScaffoldTest, ConstructedEmptyWithNullChains) {
    Scaffold s;
    ASSERT_TRUE(s.pairLinks[0] && s.pairLinks[1]);
    EXPECT_EQ(s.chainEnd[0].first, INTNULL);
    EXPECT_EQ(s.chainAlt[1][1].second, INTNULL);
    EXPECT_EQ(s.isogroupNum, INTNULL);
    EXPECT_EQ(s.isotigNum, INTNULL);
    EXPECT_EQ(s.getNumRegions(), 0);
    EXPECT_THROW(s.getRegion(0, 0), std::out_of_range);
    EXPECT_THROW(s.setRegion(0, ChordRegion(), 1), std::out_of_range);
}

// A flip reverses both tracks, toggles `flipFlag` on entries that have a chord, and swaps the data
// of end 0 and end 1. Chord 3 moves from index 0 to 2 and its flag goes from 0 to 1, while chord 4
// arrives at index 0 with its flag cleared.
TEST(ScaffoldTest, FlipTwiceRestoresAndGapsNeverFlip) {
    Scaffold s;
    s.regions = {region(3, 0, 50, 50), gap(20), region(4, 10, 90, 80)};
    s.secondRegions = {ChordRegion(), region(9, 0, 20, 20), ChordRegion()};
    s.regions[2].flipFlag = 1;
    s.addPair(0, 1, 2);
    s.addPair(1, 5, 6);
    s.chainEnd[0] = {7, 1};
    s.chainAlt[1][0] = {8, 0};
    const std::vector<ChordRegion> r0 = s.regions, s0 = s.secondRegions;

    s.flip();
    EXPECT_EQ(s.regions[0].chordId, 4);
    EXPECT_EQ(s.regions[0].flipFlag, 0);
    EXPECT_EQ(s.regions[1].flipFlag, 0);  // gap
    EXPECT_EQ(s.regions[2].flipFlag, 1);
    EXPECT_EQ(s.secondRegions[1].flipFlag, 1);
    EXPECT_EQ(s.secondRegions[0].flipFlag, 0);  // empty placeholder
    EXPECT_EQ((*s.pairLinks[1])[0].first, 1);
    EXPECT_EQ(s.chainEnd[1], std::make_pair(7, 1));
    // Only the first index, the scaffold end, is swapped; the second one stays, so [1][0] becomes
    // [0][0].
    EXPECT_EQ(s.chainAlt[0][0], std::make_pair(8, 0));

    s.flip();
    EXPECT_EQ(s.regions, r0);
    EXPECT_EQ(s.secondRegions, s0);
    EXPECT_EQ((*s.pairLinks[0])[0], std::make_pair(1, 2));
    EXPECT_EQ((*s.pairLinks[1])[0], std::make_pair(5, 6));
    EXPECT_EQ(s.chainEnd[0], std::make_pair(7, 1));
    EXPECT_EQ(s.chainAlt[1][0], std::make_pair(8, 0));
}

TEST(ScaffoldTest, EndChordEnds) {
    Scaffold s;
    s.regions = {region(5, 0, 10)};
    s.secondRegions = {ChordRegion()};
    EXPECT_EQ(s.getEndChordEnd(0), ChordEnd(5, 0));
    EXPECT_EQ(s.getEndChordEnd(1), ChordEnd(5, 1));
    // `getScaffoldDir` is the inverse of `getEndChordEnd`: it tells at which scaffold end the
    // given chord end lies, so its answer changes with the flip.
    EXPECT_EQ(s.getScaffoldDir(ChordEnd(5, 1)), 1);
    s.flip();
    EXPECT_EQ(s.getEndChordEnd(0), ChordEnd(5, 1));
    EXPECT_EQ(s.getEndChordEnd(1), ChordEnd(5, 0));
    EXPECT_EQ(s.getScaffoldDir(ChordEnd(5, 1)), 0);
}

TEST(ScaffoldTest, AddFlowDistanceSumsPerLink) {
    Scaffold s;
    s.addFlowDistance(1, 7, 100);
    s.addFlowDistance(1, 7, 50);
    // The same link id on the other end gets its own entry and leaves the sum of 150 on end 1
    // alone.
    s.addFlowDistance(0, 7, 10);
    ASSERT_EQ(s.flowStats[1].size(), 1u);
    EXPECT_EQ(s.flowStats[1][0].linkId, 7);
    EXPECT_EQ(s.flowStats[1][0].count, 2);
    EXPECT_EQ(s.flowStats[1][0].distSum, 150);
    EXPECT_EQ(s.flowStats[0].size(), 1u);
}

TEST(ScaffoldTest, ReplaceRegionKeepsTracksParallel) {
    Scaffold s;
    s.regions = {region(1, 0, 10), gap(5), region(2, 0, 10)};
    s.secondRegions.assign(3, ChordRegion());
    // The gap gives way to two entries on the first track and three on the second. The shorter
    // list is padded with an empty region, so both tracks grow from 3 to 5 and later indices still
    // match.
    s.replaceRegion(1, {region(7, 0, 4), region(8, 0, 4)}, {region(9, 0, 1), region(10, 0, 1), region(11, 0, 1)});
    ASSERT_EQ(s.regions.size(), 5u);
    ASSERT_EQ(s.secondRegions.size(), 5u);
    EXPECT_EQ(s.regions[1].chordId, 7);
    EXPECT_EQ(s.regions[2].chordId, 8);
    EXPECT_EQ(s.regions[3].chordId, INTNULL);  // padding
    EXPECT_EQ(s.regions[4].chordId, 2);
    EXPECT_EQ(s.secondRegions[3].chordId, 11);
    EXPECT_TRUE(s.statsDirty);
    EXPECT_THROW(s.replaceRegion(5, {}, {}), std::out_of_range);
}

TEST(ScaffoldTest, StatsSkipGapsAndSecondTrack) {
    Scaffold s;
    ChordRegion a = region(1, 0, 100, 90), b = region(2, 0, 100, 100);
    a.depthBases = 100;
    a.depthSum = 2000;
    b.depthBases = 100;
    b.depthSum = 3000;
    ChordRegion g = gap(30);
    g.seqLen = 7;  // ignored: a gap
    s.regions = {a, g, b};
    s.secondRegions = {ChordRegion(), region(3, 0, 500, 500), ChordRegion()};
    s.statsDirty = true;
    // Average depth is total sum over total bases, (2000 + 3000) / (100 + 100) = 25. Length counts
    // gap columns, 100 + 30 + 100 = 230, but sequence length does not, 90 + 100 = 190. The 500 on
    // the second track enters none of them. The first getter call recomputes the totals and clears
    // `statsDirty`.
    EXPECT_EQ(s.getAvgDepth(), 25);
    EXPECT_EQ(s.getLength(), 230);
    EXPECT_EQ(s.getSeqLen(), 190);
    EXPECT_FALSE(s.statsDirty);
}

TEST(ScaffoldListTest, FirstTiesByIdAndSkipsEmptySlots) {
    ScaffoldList list;
    Scaffold* a = scaffoldOfLen(100);
    Scaffold* b = scaffoldOfLen(300);
    Scaffold* c = scaffoldOfLen(100);
    Scaffold* d = scaffoldOfLen(300);
    for (Scaffold* s : {a, b, c, d}) list.addScaffold(s);
    EXPECT_EQ(list.numScaffolds, 4);
    // Removal empties the slot but keeps it, so the ids of later scaffolds stay valid:
    // `getScaffold(2)` gives null, while index 4 is out of range.
    list.removeScaffold(c);
    EXPECT_EQ(list.numScaffolds, 3);
    EXPECT_EQ(list.getScaffold(2), nullptr);
    std::vector<int> ids;
    for (Scaffold* s = list.getFirst(true); s != nullptr; s = list.getNext()) ids.push_back(s->id);
    // Longest first gives the two of length 300, then the one of 100; equal lengths go by
    // ascending id in both directions.
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 0}));
    ids.clear();
    for (Scaffold* s = list.getFirst(false); s != nullptr; s = list.getNext()) ids.push_back(s->id);
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(c->getSeqLen(), 100);  // still valid, owned by the caller
    delete c;
    EXPECT_THROW(list.getScaffold(4), std::out_of_range);
}

TEST(ScaffoldListTest, AllSlotsEmptyAndCleanWithoutDelete) {
    ScaffoldList list;
    Scaffold* s[3] = {scaffoldOfLen(1), scaffoldOfLen(2), scaffoldOfLen(3)};
    for (Scaffold* x : s) list.addScaffold(x);
    // With false the list lets go of its scaffolds without deleting them, so the loop below can
    // still use them and has to free them.
    list.clean(false);
    EXPECT_EQ(list.numScaffolds, 0);
    EXPECT_EQ(list.getFirst(true), nullptr);
    for (Scaffold* x : s) {
        EXPECT_EQ(x->getNumRegions(), 1);
        delete x;
    }
}

TEST(ScaffoldListTest, ContigEndModes) {
    ScaffoldList list;
    list.setContigEndMode(3, 1, "TwoEdges");
    EXPECT_EQ(list.getContigEndMode(3, 1), "TwoEdges");
    EXPECT_EQ(list.getContigEndMode(3, 0), "Other");
    // Contigs that were never set, including one past any stored entry and a negative one, read as
    // "Other" instead of failing.
    for (int c : {0, 1, 4, 100, -1}) EXPECT_EQ(list.getContigEndMode(c, 0), "Other") << c;
}

TEST(ScaffoldListTest, PopDropsLastSlot) {
    ScaffoldList list;
    Scaffold* a = scaffoldOfLen(1);
    Scaffold* b = scaffoldOfLen(1);
    list.addScaffold(a);
    list.addScaffold(b);
    list.popScaffold();
    EXPECT_EQ(list.numScaffolds, 1);
    // Unlike `removeScaffold`, popping shortens the vector itself. The popped scaffold is not
    // freed, hence the delete below.
    EXPECT_EQ(list.scaffolds.size(), 1u);
    delete b;
}
