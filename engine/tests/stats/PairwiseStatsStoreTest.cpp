/*
 * Checks the per-file records in PairwiseStats: how they are created from the read store, summed,
 * reset, removed and updated. Each record keeps its counters twice, as a running total and as a
 * second set whose names end in Cur, and an update or reset of one set should not disturb the
 * other. Records are addressed by position, in the order in which the store's files were added.
 * The tests therefore write straight into rfsList and read back through the getters, or do the
 * reverse.
 */
#include <gtest/gtest.h>

#include <functional>

#include "StatsFixture.h"
#include "stats/PairwiseStats.h"

namespace {

class Store : public ::testing::Test {
protected:
    StatsFixture f;
    // The order of these three lines fixes the record numbers used below: 0 for the reference, 1
    // for a.fna and 2 for b.fna. The files must be in the store before a PairwiseStats is built
    // from it.
    int ref = f.addFile("/refs/genome.fna", true);
    int fileA = f.addFile("/data/a.fna");
    int fileB = f.addFile("/data/b.fna");
};

TEST_F(Store, RecordsFollowTheReadStoreFiles) {
    PairwiseStats st(f.store.get());
    // One record per file, with the reference file included.
    ASSERT_EQ(st.rfsList.size(), 3u);
    EXPECT_EQ(st.numRefFiles, 1);
    EXPECT_EQ(st.rfsList[2].path, "/data/b.fna");
    // One entry for each length from 0 to 1600.
    EXPECT_EQ(st.rfsList[1].readLenStats.size(), 1601u);
    EXPECT_EQ(st.rfsList[1].nmerStatsCur.size(), 21u);
    EXPECT_EQ(st.numDepthSlots, 3000);
    EXPECT_EQ(st.getNumReads(), 0);
    // With no mapped reads the average is 0, so the empty case must not divide by the count.
    EXPECT_EQ(st.getAvgMapLength(), 0);

    // Writes the read and base totals into record 0 and leaves its Cur counters alone.
    st.setAsmReadStats(12, 3400);
    EXPECT_EQ(st.rfsList[0].numReads, 12);
    EXPECT_EQ(st.rfsList[0].numBases, 3400u);
    EXPECT_EQ(st.rfsList[0].numReadsCur, 0);

    // A store without files gives an empty rfsList, so there is no record 0 to write to and the
    // call must throw.
    StatsFixture g;
    PairwiseStats none(g.store.get());
    EXPECT_THROW(none.setAsmReadStats(1, 1), std::out_of_range);
}

// Every getter sums its field over all records: record A holds 3, record B 4 at the entry.
TEST_F(Store, GettersSumOverRecords) {
    typedef ReadFileStats R;
    // One getter under test: set writes v into the field of one record, and get reads the sum over
    // all records. The int64_t results let 32-bit and 64-bit getters share one table.
    struct Row {
        const char* name;
        std::function<void(R&, int)> set;
        std::function<int64_t(PairwiseStats&)> get;
        int64_t expected;
    };
    // Most rows expect 3 + 4 = 7; the others weight or select entries. accStats holds error counts
    // at 0 to 10 and unmapped, partial and repeat reads at 11, 12 and 13. getNumFull thus adds
    // entries 0 and 10 and skips the 50 at 11, and getNumErrors gives 4 * 7 = 28. Map lengths and
    // differences are weighted by index too, as in 1600 * 7 = 11200. Large values check the width:
    // numBases is shifted by 32 bits, and 4000000007 does not fit a signed 32-bit integer.
    // getAvgMapLength rounds down: 400, 401 and 400 give 1201 / 3 = 400.
    const Row rows[] = {
        {"getNumReads", [](R& r, int v) { r.numReads = v; }, [](PairwiseStats& p) { return p.getNumReads(); }, 7},
        {"getNumReadsCur", [](R& r, int v) { r.numReadsCur = v; }, [](PairwiseStats& p) { return p.getNumReadsCur(); }, 7},
        {"getNumBases", [](R& r, int v) { r.numBases = uint64_t(v) << 32; }, [](PairwiseStats& p) { return int64_t(p.getNumBases() >> 32); }, 7},
        {"getNumBasesCur", [](R& r, int v) { r.numBasesCur = v; }, [](PairwiseStats& p) { return int64_t(p.getNumBasesCur()); }, 7},
        {"getNumRepeats", [](R& r, int v) { r.numRepeats = v; }, [](PairwiseStats& p) { return p.getNumRepeats(); }, 7},
        {"getNumRepeatsCur", [](R& r, int v) { r.numRepeatsCur = v; }, [](PairwiseStats& p) { return p.getNumRepeatsCur(); }, 7},
        {"getOverlapNumSearches", [](R& r, int v) { r.numSearches = v; }, [](PairwiseStats& p) { return p.getOverlapNumSearches(); }, 7},
        {"getOverlapNumSearchesCur", [](R& r, int v) { r.numSearchesCur = v; }, [](PairwiseStats& p) { return p.getOverlapNumSearchesCur(); }, 7},
        {"getOverlapSeedHits", [](R& r, int v) { r.numSeedHits = 2000000000u + v; }, [](PairwiseStats& p) { return int64_t(p.getOverlapSeedHits()); }, 4000000007LL},
        {"getOverlapSeedHitsCur", [](R& r, int v) { r.numSeedHitsCur = v; }, [](PairwiseStats& p) { return int64_t(p.getOverlapSeedHitsCur()); }, 7},
        {"getOverlapNumFound", [](R& r, int v) { r.numFound = v; }, [](PairwiseStats& p) { return p.getOverlapNumFound(); }, 7},
        {"getOverlapNumFoundCur", [](R& r, int v) { r.numFoundCur = v; }, [](PairwiseStats& p) { return p.getOverlapNumFoundCur(); }, 7},
        {"getOverlapNumReported", [](R& r, int v) { r.numReported = v; }, [](PairwiseStats& p) { return p.getOverlapNumReported(); }, 7},
        {"getOverlapNumReportedCur", [](R& r, int v) { r.numReportedCur = v; }, [](PairwiseStats& p) { return p.getOverlapNumReportedCur(); }, 7},
        {"getOverlapNumUsed", [](R& r, int v) { r.numUsed = v; }, [](PairwiseStats& p) { return p.getOverlapNumUsed(); }, 7},
        {"getOverlapNumUsedCur", [](R& r, int v) { r.numUsedCur = v; }, [](PairwiseStats& p) { return p.getOverlapNumUsedCur(); }, 7},
        {"getOverlapSeedHitLimit", [](R& r, int v) { r.numSeedHitLimit = v; }, [](PairwiseStats& p) { return p.getOverlapSeedHitLimit(); }, 7},
        {"getOverlapSeedHitLimitCur", [](R& r, int v) { r.numSeedHitLimitCur = v; }, [](PairwiseStats& p) { return p.getOverlapSeedHitLimitCur(); }, 7},
        {"getOverlapHitPosLimit", [](R& r, int v) { r.numHitPosLimit = v; }, [](PairwiseStats& p) { return p.getOverlapHitPosLimit(); }, 7},
        {"getOverlapHitPosLimitCur", [](R& r, int v) { r.numHitPosLimitCur = v; }, [](PairwiseStats& p) { return p.getOverlapHitPosLimitCur(); }, 7},
        {"getNumGCReadCnts", [](R& r, int v) { r.numGCReadCnts = v; }, [](PairwiseStats& p) { return p.getNumGCReadCnts(); }, 7},
        {"getNumGCReadCntsCur", [](R& r, int v) { r.numGCReadCntsCur = v; }, [](PairwiseStats& p) { return p.getNumGCReadCntsCur(); }, 7},
        {"getNumUnmapped", [](R& r, int v) { r.accStats[11] = v; }, [](PairwiseStats& p) { return p.getNumUnmapped(); }, 7},
        {"getNumUnmappedCur", [](R& r, int v) { r.accStatsCur[11] = v; }, [](PairwiseStats& p) { return p.getNumUnmappedCur(); }, 7},
        {"getNumPartial", [](R& r, int v) { r.accStats[12] = v; }, [](PairwiseStats& p) { return p.getNumPartial(); }, 7},
        {"getNumPartialCur", [](R& r, int v) { r.accStatsCur[12] = v; }, [](PairwiseStats& p) { return p.getNumPartialCur(); }, 7},
        {"getNumRepeat", [](R& r, int v) { r.accStats[13] = v; }, [](PairwiseStats& p) { return p.getNumRepeat(); }, 7},
        {"getNumRepeatCur", [](R& r, int v) { r.accStatsCur[13] = v; }, [](PairwiseStats& p) { return p.getNumRepeatCur(); }, 7},
        {"getNumFull", [](R& r, int v) { r.accStats[0] = v, r.accStats[10] = v, r.accStats[11] = 50; }, [](PairwiseStats& p) { return p.getNumFull(); }, 14},
        {"getNumFullCur", [](R& r, int v) { r.accStatsCur[10] = v; }, [](PairwiseStats& p) { return p.getNumFullCur(); }, 7},
        {"getNumErrors", [](R& r, int v) { r.accStats[4] = v, r.accStats[12] = 50; }, [](PairwiseStats& p) { return p.getNumErrors(); }, 28},
        {"getNumErrorsCur", [](R& r, int v) { r.accStatsCur[10] = v; }, [](PairwiseStats& p) { return p.getNumErrorsCur(); }, 70},
        {"get3PEndNumErrors", [](R& r, int v) { r.acc3PEndStats[2] = v; }, [](PairwiseStats& p) { return p.get3PEndNumErrors(); }, 14},
        {"get3PEndNumErrorsCur", [](R& r, int v) { r.acc3PEndStatsCur[3] = v; }, [](PairwiseStats& p) { return p.get3PEndNumErrorsCur(); }, 21},
        {"getMapErrors", [](R& r, int v) { r.mapDiffStats[1600] = v; }, [](PairwiseStats& p) { return p.getMapErrors(); }, 11200},
        {"getMapErrorsCur", [](R& r, int v) { r.mapDiffStatsCur[5] = v; }, [](PairwiseStats& p) { return p.getMapErrorsCur(); }, 35},
        {"getMapBases", [](R& r, int v) { r.mapLenStats[400] = v; }, [](PairwiseStats& p) { return int64_t(p.getMapBases()); }, 2800},
        {"getMapBasesCur", [](R& r, int v) { r.mapLenStatsCur[1] = v; }, [](PairwiseStats& p) { return int64_t(p.getMapBasesCur()); }, 7},
        {"getAccStats", [](R& r, int v) { r.accStats[13] = v; }, [](PairwiseStats& p) { return p.getAccStats().at(13); }, 7},
        {"getAccStatsCur", [](R& r, int v) { r.accStatsCur[0] = v; }, [](PairwiseStats& p) { return p.getAccStatsCur().at(0); }, 7},
        {"getAcc3PEndStats", [](R& r, int v) { r.acc3PEndStats[10] = v; }, [](PairwiseStats& p) { return p.getAcc3PEndStats().at(10); }, 7},
        {"getAcc3PEndStatsCur", [](R& r, int v) { r.acc3PEndStatsCur[1] = v; }, [](PairwiseStats& p) { return p.getAcc3PEndStatsCur().at(1); }, 7},
        {"getGCReadCnts", [](R& r, int v) { r.gcReadCnts[100] = v; }, [](PairwiseStats& p) { return p.getGCReadCnts().at(100); }, 7},
        {"getGCReadCntsCur", [](R& r, int v) { r.gcReadCntsCur[50] = v; }, [](PairwiseStats& p) { return p.getGCReadCntsCur().at(50); }, 7},
        {"getReadLenStats", [](R& r, int v) { r.readLenStats[1600] = v; }, [](PairwiseStats& p) { return p.getReadLenStats().at(1600); }, 7},
        {"getReadLenStatsCur", [](R& r, int v) { r.readLenStatsCur[9] = v; }, [](PairwiseStats& p) { return p.getReadLenStatsCur().at(9); }, 7},
        {"getMapLenStats", [](R& r, int v) { r.mapLenStats[3] = v; }, [](PairwiseStats& p) { return p.getMapLenStats().at(3); }, 7},
        {"getMapLenStatsCur", [](R& r, int v) { r.mapLenStatsCur[3] = v; }, [](PairwiseStats& p) { return p.getMapLenStatsCur().at(3); }, 7},
        {"getMapDiffStats", [](R& r, int v) { r.mapDiffStats[3] = v; }, [](PairwiseStats& p) { return p.getMapDiffStats().at(3); }, 7},
        {"getMapDiffStatsCur", [](R& r, int v) { r.mapDiffStatsCur[3] = v; }, [](PairwiseStats& p) { return p.getMapDiffStatsCur().at(3); }, 7},
        {"getBasePosBases", [](R& r, int v) { r.basePosBases[0] = 2000000000u + v; }, [](PairwiseStats& p) { return int64_t(p.getBasePosBases().at(0)); }, 4000000007LL},
        {"getBasePosBasesCur", [](R& r, int v) { r.basePosBasesCur[8] = v; }, [](PairwiseStats& p) { return int64_t(p.getBasePosBasesCur().at(8)); }, 7},
        {"getBasePosErrors", [](R& r, int v) { r.basePosErrors[8] = v; }, [](PairwiseStats& p) { return p.getBasePosErrors().at(8); }, 7},
        {"getBasePosErrorsCur", [](R& r, int v) { r.basePosErrorsCur[8] = v; }, [](PairwiseStats& p) { return p.getBasePosErrorsCur().at(8); }, 7},
        {"getQualScoreBases", [](R& r, int v) { r.qualScoreBases[60] = v; }, [](PairwiseStats& p) { return p.getQualScoreBases().at(60); }, 7},
        {"getQualScoreBasesCur", [](R& r, int v) { r.qualScoreBasesCur[6] = v; }, [](PairwiseStats& p) { return p.getQualScoreBasesCur().at(6); }, 7},
        {"getQualScoreErrors", [](R& r, int v) { r.qualScoreErrors[6] = v; }, [](PairwiseStats& p) { return p.getQualScoreErrors().at(6); }, 7},
        {"getQualScoreErrorsCur", [](R& r, int v) { r.qualScoreErrorsCur[6] = v; }, [](PairwiseStats& p) { return p.getQualScoreErrorsCur().at(6); }, 7},
        {"getNmerMultiStats", [](R& r, int v) { r.nmerMultiStats[20] = v; }, [](PairwiseStats& p) { return int64_t(p.getNmerMultiStats().at(20)); }, 7},
        {"getNmerMultiStatsCur", [](R& r, int v) { r.nmerMultiStatsCur[2] = v; }, [](PairwiseStats& p) { return int64_t(p.getNmerMultiStatsCur().at(2)); }, 7},
        {"getNmerStats", [](R& r, int v) { r.nmerStats[4][3] = v; }, [](PairwiseStats& p) { return int64_t(p.getNmerStats().at(4).at(3)); }, 7},
        {"getNmerStatsCur", [](R& r, int v) { r.nmerStatsCur[20][0] = v; }, [](PairwiseStats& p) { return int64_t(p.getNmerStatsCur().at(20).at(0)); }, 7},
        {"getAvgMapLength", [](R& r, int v) { r.mapLenStats[400] = 1, r.mapLenStats[401] = v == 3 ? 1 : 0; }, [](PairwiseStats& p) { return p.getAvgMapLength(); }, 400},
        {"getAvgMapLengthCur", [](R& r, int v) { r.mapLenStatsCur[100 * v] = 1; }, [](PairwiseStats& p) { return p.getAvgMapLengthCur(); }, 350},
    };
    for (const Row& row : rows) {
        // A new object for each row, so a value set by one row cannot add to the sum of the next.
        PairwiseStats st(f.store.get());
        // Two different values show that both records are read; taking one record twice would give
        // 6 or 8.
        row.set(st.rfsList[1], 3);
        row.set(st.rfsList[2], 4);
        EXPECT_EQ(row.get(st), row.expected) << row.name;
    }
    // Vector results have their full size, and the reference-file record counts as well.
    PairwiseStats st(f.store.get());
    // Record 0 belongs to the reference file, which the rows above leave untouched.
    st.rfsList[0].readLenStats[7] = 1;
    EXPECT_EQ(st.getReadLenStats().size(), 1601u);
    EXPECT_EQ(st.getReadLenStats()[7], 1);
    EXPECT_EQ(st.getNmerStats().size(), 21u);
    // Scores 0 to 60 each have an entry.
    EXPECT_EQ(st.getQualScoreErrors().size(), 61u);
    // Eleven entries for 0 to 10 errors, plus the three for unmapped, partial and repeat reads.
    EXPECT_EQ(st.getAccStats().size(), 14u);
    // One entry for each whole percentage from 0 to 100.
    EXPECT_EQ(st.getGCReadCnts().size(), 101u);
}

TEST_F(Store, ResetsTouchOnlyTheirSet) {
    PairwiseStats st(f.store.get());
    Gene g;
    g.id = g.name = "G";
    // The gene table is filled so that the last check can show that it outlives both resets.
    st.rfsList[1].geneTable.addGene(g);
    st.rfsList[1].numReads = st.rfsList[1].numReadsCur = 5;
    st.rfsList[1].readLenStats[3] = st.rfsList[1].readLenStatsCur[3] = 5;
    // Clears the Cur set only. The totals and the path have to survive.
    st.resetCur();
    EXPECT_EQ(st.rfsList[1].numReads, 5);
    EXPECT_EQ(st.rfsList[1].readLenStatsCur[3], 0);
    EXPECT_EQ(st.rfsList[1].path, "/data/a.fna");
    st.reset();
    EXPECT_EQ(st.rfsList[1].readLenStats[3], 0);
    // reset() empties the path as well, so the record no longer tells which file it stood for,
    // although its genes remain.
    EXPECT_EQ(st.rfsList[1].path, "");
    EXPECT_EQ(st.rfsList[1].geneTable.genes.size(), 1u);
}

TEST_F(Store, RemovalPrefersTheWholePath) {
    // A second file named a.fna in another directory, so the name alone is no longer enough to
    // tell the two records apart.
    f.addFile("/other/a.fna");
    // The first two rows match a whole path and must remove exactly that record, even where a
    // record with the same name comes earlier. /moved/a.fna matches no path, so the name decides
    // and the first a.fna goes. /data/c.fna shares only its directory with a record, which is not
    // a match.
    struct Case {
        const char* path;
        bool found;
        // The paths expected to remain, in their old order: removal closes the gap without moving
        // the other records around.
        std::vector<std::string> left;
    } cases[] = {
        {"/other/a.fna", true, {"/refs/genome.fna", "/data/a.fna", "/data/b.fna"}},
        {"/data/a.fna", true, {"/refs/genome.fna", "/data/b.fna", "/other/a.fna"}},
        {"/moved/a.fna", true, {"/refs/genome.fna", "/data/b.fna", "/other/a.fna"}},
        {"/data/c.fna", false, {"/refs/genome.fna", "/data/a.fna", "/data/b.fna", "/other/a.fna"}},
    };
    for (const Case& c : cases) {
        // Built anew from the store, which still has all four files, so each row starts from the
        // full list.
        PairwiseStats st(f.store.get());
        // The return value tells whether a record was removed; on false the list must be
        // unchanged.
        EXPECT_EQ(st.removeReadFileStats(c.path), c.found) << c.path;
        std::vector<std::string> left;
        for (const ReadFileStats& r : st.rfsList) left.push_back(r.path);
        EXPECT_EQ(left, c.left) << c.path;
    }
}

TEST_F(Store, OverlapperCountersAndUsedOverlaps) {
    // In this style the test program is started again for the exit check at the end, instead of
    // continuing in a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PairwiseStats st(f.store.get());
    // The read belongs to fileB, so a count given for this read has to land in record 2.
    const int read = f.addRead(fileB);
    st.addNumUsed(read, 5);
    EXPECT_EQ(st.rfsList[2].numUsed, 5);
    // Only the total is raised; the Cur counter is not part of this call.
    EXPECT_EQ(st.rfsList[2].numUsedCur, 0);
    // Empty vectors are accepted and change nothing, although their size differs from the number
    // of records.
    st.addOverlapperToStats({}, {}, {}, {}, {}, {});
    EXPECT_EQ(st.getOverlapNumSearches(), 0);
    // Each vector has one entry per record, in the order of rfsList. The vectors are searches,
    // seed hits, found, reported, seed hit limit and hit position limit.
    st.addOverlapperToStats({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, {0, 0, 2}, {3, 0, 0});
    EXPECT_EQ(st.rfsList[1].numSeedHits, 5u);
    EXPECT_EQ(st.rfsList[2].numSeedHitLimit, 2);
    EXPECT_EQ(st.rfsList[0].numHitPosLimit, 3);
    // 7 + 8 + 9 over the three records.
    EXPECT_EQ(st.getOverlapNumFound(), 24);
    EXPECT_EQ(st.getOverlapNumFoundCur(), 0);
    // Counters stay at their limit.
    st.addOverlapperToStats({INT32_MAX, 0, 0}, {UINT32_MAX, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(st.rfsList[0].numSearches, INT32_MAX);
    EXPECT_EQ(st.rfsList[0].numSeedHits, UINT32_MAX);
    // Two entries against three records end the program with code 255 and a message that names the
    // failed condition; no exception is thrown. The call runs in a child process, so the test
    // itself carries on.
    EXPECT_EXIT(st.addOverlapperToStats({1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {1, 2}),
                testing::ExitedWithCode(255), "numSearches.size\\(\\) == rfsList.size\\(\\)");
}

}  // namespace
