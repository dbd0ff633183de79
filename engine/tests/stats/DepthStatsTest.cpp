/*
 * Feeds small hand-made inputs to PairwiseStats and checks its depth slots, GC table, repeat
 * depth, gene report and chimeric segments. Depth columns arrive in order and fill one slot after
 * another, and finishDepthStats closes the slot left open at the end. Repeat depth works
 * differently: regions are collected first and turned into events when a depth is asked for.
 * Segments and regions refer to reads by id, so both have to be renumbered when reads are dropped.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "StatsFixture.h"
#include "annotation/Gene.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"

namespace {

class Depth : public ::testing::Test {
protected:
    StatsFixture f;
    int ref = f.addFile("/refs/genome.fna", true);
    int fileA = f.addFile("/data/a.fna");
    // Built after the files are added, because its records follow the store's files: the reference
    // is record 0 and fileA is record 1.
    PairwiseStats st{f.store.get()};
};

// 3002 columns over 3000 slots give each slot one column, and the two left over go to the first
// two slots.
TEST_F(Depth, SlotLengthsSpreadTheRemainder) {
    st.initDepthStats(3002);
    EXPECT_EQ(st.slotLen[0], 2);
    EXPECT_EQ(st.slotLen[1], 2);
    EXPECT_EQ(st.slotLen[2], 1);
    EXPECT_EQ(st.slotLen[2999], 1);
    f.ctx->phasebFlag = true;
    // A new object is needed to see the flag: this one gets 1000 slots.
    PairwiseStats b(f.store.get());
    EXPECT_EQ(b.numDepthSlots, 1000);
}

TEST_F(Depth, SlotsCollectMeansExtremesAndMiddles) {
    st.slotLen[0] = 3;
    st.slotLen[1] = 1;
    st.slotLen[2] = 0;
    st.slotLen[3] = 4;
    // Slot 0: aligned depths 0, 2, 5; GC only on two columns.
    st.addDepthStat(0, 0, 1, 0.5, 0, 10);
    st.addDepthStat(1, 2, 0, -1, 0, 11);
    st.addDepthStat(2, 5, 0, 0.7, 0, 12);
    // The third column fills slot 0, so the next column already belongs to slot 1.
    EXPECT_EQ(st.curSlot, 1);
    EXPECT_EQ(st.slotLowDepthScore[0], 6);
    EXPECT_EQ(st.slotMinDepth[0], 0);
    EXPECT_EQ(st.slotMaxDepth[0], 5);
    // The second argument is the aligned depth, (0 + 2 + 5) / 3. The unique depth comes from the
    // first argument, and the total adds the third: (7 + 1) / 3.
    EXPECT_DOUBLE_EQ(st.slotAlignDepth[0], 7.0 / 3);
    EXPECT_DOUBLE_EQ(st.slotUniqueDepth[0], 1.0);
    EXPECT_DOUBLE_EQ(st.slotTotalDepth[0], 8.0 / 3);
    // A GC value of -1 means none and is left out of the divisor as well: (0.5 + 0.7) / 2.
    EXPECT_DOUBLE_EQ(st.slotGC[0], 0.6);
    EXPECT_EQ(st.slotMidPos[0], 11u);  // the second of three columns
    st.addDepthStat(4, 4, 0, 0.1, 1, 20);
    EXPECT_EQ(st.slotMidPos[1], 20u);
    st.addDepthStat(4, 4, 0, 0.1, 1, 21);  // a slot of length 0 takes one column
    EXPECT_EQ(st.curSlot, 3);
    EXPECT_EQ(st.slotMidPos[2], 21u);
    // A partly filled slot closes on the columns seen, its middle from the last column.
    st.addDepthStat(3, 6, 0, -1, 2, 30);
    // One of four columns has been seen, so the middle is not reached and still unset.
    EXPECT_EQ(st.slotMidRef[3], INTNULL);
    st.finishDepthStats();
    EXPECT_EQ(st.slotMidRef[3], 2);
    EXPECT_EQ(st.curSlot, 3);
    EXPECT_DOUBLE_EQ(st.slotAlignDepth[3], 6.0);
    // No column of this slot had a GC value, and the result is 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(st.slotGC[3], 0.0);
    // Averages the four slots used, each with equal weight, so the three-column slot counts no
    // more than a one-column slot.
    EXPECT_DOUBLE_EQ(st.getAvgDepth(), (7.0 / 3 + 4 + 4 + 6) / 4);
}

TEST_F(Depth, MiddleOfAnUnfinishedSlotComesFromTheLastColumn) {
    st.slotLen[0] = 10;
    st.addDepthStat(1, 1, 0, -1, 0, 5);
    st.addDepthStat(1, 3, 0, -1, 0, 6);
    EXPECT_EQ(st.slotMidRef[0], INTNULL);
    st.finishDepthStats();
    EXPECT_EQ(st.slotMidPos[0], 6u);
    EXPECT_DOUBLE_EQ(st.slotAlignDepth[0], 2.0);
}

TEST_F(Depth, GCDepthTable) {
    // A negative GC percentage is ignored and does not count as a column.
    st.addGCSeqStat(-1, 5);
    EXPECT_EQ(st.numGCDepthCols, 0);
    st.addGCSeqStat(40, 3);
    st.addGCSeqStat(40, 5);
    EXPECT_DOUBLE_EQ(st.gcDepthSum[40], 8);
    // The sum of squares, 3 * 3 + 5 * 5, is kept beside the sum of 8.
    EXPECT_DOUBLE_EQ(st.gcDepthSumSq[40], 34);
    EXPECT_EQ(st.gcDepthCnt[40], 2);
    EXPECT_EQ(st.numGCDepthCols, 2);
    // The table ends at 100 percent, and a larger value throws instead of writing past it.
    EXPECT_THROW(st.addGCSeqStat(101, 1), std::out_of_range);
}

TEST_F(Depth, RepeatDepthAtColumnsAndGaps) {
    st.repeatRegions.push_back({1, 0, 10, 20});
    st.repeatRegions.push_back({2, 0, 15, 30});
    st.repeatRegions.push_back({3, 1, 5, 8});
    struct Q {
        int ref, pos;
        bool atGap;
        // A column counts a region when start <= pos < end, a gap when start < pos <= end. At 15
        // the second region covers the column but not the gap; at 20 the first has left the column
        // but still covers the gap. The queries also jump back and between references, so the
        // answer may not rely on rising positions.
        int depth;
    } qs[] = {{0, 9, false, 0},  {0, 10, false, 1}, {0, 15, false, 2}, {0, 15, true, 1},
              {0, 20, false, 1}, {0, 20, true, 2},  {0, 31, false, 0}, {0, 12, false, 1},
              {1, 6, false, 1},  {0, 16, false, 2}, {1, 8, false, 0},  {1, 8, true, 1}};
    for (const Q& q : qs)
        EXPECT_EQ(st.getRepeatDepth(q.ref, q.pos, q.atGap), q.depth) << q.ref << ":" << q.pos << " " << q.atGap;
    // A new region rebuilds the events.
    Sequence read;
    read.id = 4;
    DiffAlign a;
    a.subjId = 0;
    // The match runs backwards on the subject; the region must be stored with the smaller position
    // first.
    a.subjStart = 900;
    a.subjEnd = 700;
    st.addRepeatReadToDepthStats(&read, &a);
    EXPECT_EQ(st.repeatRegions.back().start, 700);
    EXPECT_EQ(st.repeatRegions.back().end, 900);
    EXPECT_EQ(st.getRepeatDepth(0, 800, false), 1);
    EXPECT_EQ(st.getRepeatDepth(0, 15, false), 2);
}

TEST_F(Depth, OneRegionOfAMultiplyPlacedRead) {
    // The generator seeded with 1 gives 1804289383 first: offset 1 of three regions.
    st.repeatRegions.push_back({1, 0, 10, 20});
    st.repeatRegions.push_back({1, 0, 100, 120});
    st.repeatRegions.push_back({1, 0, 200, 220});
    // Three regions belong to read 1, and only one of them may add depth. 1804289383 leaves
    // remainder 1 when divided by 3, which picks the region from 100 to 120.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(st.getRepeatDepth(0, 15, false), 0);
        EXPECT_EQ(st.getRepeatDepth(0, 110, false), 1);
        EXPECT_EQ(st.getRepeatDepth(0, 210, false), 0);
        // Forces the events to be built again. The second round must make the same choice, so the
        // depth does not change between rebuilds.
        st.repeatDepthReady = false;
    }
}

TEST_F(Depth, PerGeneReport) {
    std::ostringstream o1, o2;
    // Without any gene counts nothing is written, not even the headings.
    st.reportPerGeneStats(o1, o2, 10, 100);
    EXPECT_EQ(o1.str(), "");
    EXPECT_EQ(o2.str(), "");
    const int r1 = f.addRead(fileA), r2 = f.addRead(fileA);
    Gene a, b;
    a.id = a.name = "GA", a.description = "alpha";
    b.id = b.name = "GB", b.description = "beta";
    st.incrPerGeneDepth(r1, a);
    st.incrPerGeneDepth(r2, b);
    st.incrPerGeneDepth(r2, b);
    EXPECT_EQ(st.rfsList[1].geneTable.genes.size(), 2u);
    st.reportPerGeneStats(o1, o2, 10, 100);
    // Genes are listed by falling count. The last two arguments are the divisors: 2 of 10 unique
    // matches is 20 percent, and 2 of 100 reads is 2 percent.
    EXPECT_EQ(o1.str(), "Gene\tNum Unique\tPct of All\tPct of\tGene\n"
                        "Name\tMatching Reads\tUnique Matches\tAll Reads\tDescription\n"
                        "GB\t2\t20\t2\tbeta\nGA\t1\t10\t1\talpha\n\n");
    EXPECT_EQ(o2.str(), "Gene Name\tNum Unique Matching Reads\tPct of All Unique Matches\tPct of "
                        "All Reads\tGene Description\nGB\t2\t20\t2\tbeta\nGA\t1\t10\t1\talpha\n");
}

TEST_F(Depth, ChimericReadsAndRenumbering) {
    const int read = f.addRead(fileA, 200);
    DiffAlign s1, s2, s3, s4;
    // The rows differ in two places, G against C and a gap against T, which gives the two
    // differences expected below.
    setRows(s1, read, 0, 1, 100, 1000, 1099, "ACGT-A", "ACCTTA");
    setRows(s2, read, 1, 101, 150, 10, 59, "AC", "AC");
    setRows(s3, read, 1, 101, 150, 80, 129, "AC", "AC");
    setRows(s4, read, 0, 200, 151, 500, 549, "AAAA", "AAAA");
    SeqFile* file = f.store->sfmList[1];
    // Each part has two candidate placements, so none is certain and the read is not counted.
    st.addChimericReadToStats(read, {{&s2, &s3}, {&s3, &s4}});
    EXPECT_EQ(st.getNumChimeric(), 0);
    EXPECT_EQ(file->numMappedReads, 0);
    // The middle part is ambiguous and is skipped. The other two are kept, with 100 + 50 mapped
    // bases, and the read counts once.
    st.addChimericReadToStats(read, {{&s1}, {&s2, &s3}, {&s4}});
    EXPECT_EQ(st.getNumChimericSegments(read), 2);
    EXPECT_EQ(st.getChimericSegment(read, 0).numDiffs, 2);
    // The second segment lies on the reverse strand and keeps its start of 200, above its end of
    // 151.
    EXPECT_EQ(st.getChimericSegment(read, 1).queryStart, 200);
    EXPECT_EQ(file->numMappedReads, 1);      // mapped reads
    EXPECT_EQ(file->numMappedBases, 150u);   // mapped bases
    EXPECT_EQ(file->numMappingErrors, 2);      // mapping errors
    // Adds the stored segments to the file's counters again without clearing them first, so the
    // read and its 150 bases are now counted twice.
    st.updateStatsFromChimeras();
    EXPECT_EQ(file->numMappedReads, 2);
    EXPECT_EQ(file->numMappedBases, 300u);

    st.chimericSegments.addSegment({read + 1, 0, 1, 5, 1, 5, 0});
    st.repeatRegions.push_back({read, 0, 1, 5});
    st.repeatRegions.push_back({read + 1, 0, 1, 5});
    // Maps an old read id to its new id and whether the read is kept. Here read + 1 has no entry,
    // so both removals must return false and leave their lists at full size.
    PairwiseStats::IdMap lacking = {{read, {0, true}}};
    EXPECT_FALSE(st.removeChimericSegmentsStats(lacking));
    EXPECT_FALSE(st.removeRepeatRegionsStats(lacking));
    // Counts reads, not segments: three segments are stored for two reads.
    EXPECT_EQ(st.getNumChimeric(), 2);
    EXPECT_EQ(st.repeatRegions.size(), 2u);
    // read is kept as 7, and read + 1 is dropped, so its new id does not matter.
    PairwiseStats::IdMap full = {{read, {7, true}}, {read + 1, {INTNULL, false}}};
    EXPECT_TRUE(st.removeChimericSegmentsStats(full));
    EXPECT_TRUE(st.removeRepeatRegionsStats(full));
    EXPECT_EQ(st.getNumChimeric(), 1);
    EXPECT_EQ(st.getNumChimericSegments(7), 2);
    ASSERT_EQ(st.repeatRegions.size(), 1u);
    EXPECT_EQ(st.repeatRegions[0].seqId, 7);
}

}  // namespace
