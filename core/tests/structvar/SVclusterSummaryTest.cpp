/*
 * Checks the tab-separated rows that `SVfalsePairCluster` and `SVpointCluster` build in `summary`:
 * a summary row starting with '>' and a metadata row that also carries the strand counts. The
 * tests fill a cluster by hand, call `summary` with or without a read store, and compare the text.
 * Without a store the summary shows reference ids; with one it shows names. Further tests cover
 * the frequency and distance values behind the columns, and the assertions that stop a pair
 * cluster from building its rows twice.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChordGraphSetup.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/SVpointCluster.h"

namespace {

/// A split-read cluster from reference 0 position 100 to reference 0 position 200, with
/// counts 1..8 on side 1 and 9..16 on side 2.
void fillPairCluster(SVfalsePairCluster& c) {
    c.refId1 = c.refId2 = 0;
    c.effPos1 = 100;
    c.effPos2 = 200;
    c.forward1 = true;
    c.forward2 = false;
    c.regionName1 = "geneA";
    // The two depths differ so that a row shows which side supplied its depth and frequency.
    c.varCount1 = 3, c.depth1 = 12;  // 25%
    c.varCount2 = 2, c.depth2 = 4;   // 50%: side 2 wins
    for (int k = 0; k < 8; k++) c.strandCounts1[k] = k + 1, c.strandCounts2[k] = k + 9;
}

void fillPointCluster(SVpointCluster& c) {
    c.refId = 1;
    // Three different positions reveal which one a row prints: 57 is `maxPos` and 55 is `effPos`.
    c.minPos = 50, c.maxPos = 57, c.effPos = 55;
    c.forward = false;
    c.varCount = 3, c.depth = 12;
    for (int k = 0; k < 8; k++) c.strandCounts[k] = k + 1;
}

/// A mapping read store whose references are "ref0" and "ref1".
struct TwoRefs {
    ChordGraphSetup g{false};
    TwoRefs() {
        g.addReference(std::string(300, 'A'));
        g.addReference(std::string(300, 'C'));
    }
};

}  // namespace

TEST(SVfalsePairCluster, SplitReadRowsWithoutReadStore) {
    SVfalsePairCluster c(10, true);
    fillPairCluster(c);
    // A split-read cluster needs no read store or pair list here, since its frequency comes from
    // its own counts: 2 of 4 on side 2 beats 3 of 12 on side 1.
    c.summary(nullptr, nullptr, nullptr);
    EXPECT_TRUE(c.finalFreqDone);
    EXPECT_EQ(c.highFreqSide, 2);
    EXPECT_EQ(c.freqDepth, 4);
    EXPECT_EQ(c.freqCount, 2);
    ASSERT_TRUE(c.metaText && c.summaryText);
    EXPECT_EQ(*c.metaText,
              "0\t100\t-->\tgeneA\t0\t200\t<--\t\t4\t50.00\t99\tPoint"
              "\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t2");
    EXPECT_EQ(*c.summaryText, ">0\t100\t-->\tgeneA\t0\t200\t<--\t\t4\t50.00\t99\tPoint");
}

// With positions 100 and 200 on one reference, a split read gives 200 - 100 - 1 = 99 for forward
// then reverse, and 200 - 100 + 1 = 101 for the other orientations tested. Two references have no
// distance and print "-". The last column follows `splitRead`: Point for split reads, Region for
// read pairs.
TEST(SVfalsePairCluster, DeviationText) {
    struct Case {
        const char* what;
        bool splitRead;
        int refId2;
        bool forward1, forward2;
        const char* deviation;
        const char* type;
    };
    const Case cases[] = {
        {"split, forward then reverse", true, 0, true, false, "99", "Point"},
        {"split, both forward", true, 0, true, true, "101", "Point"},
        {"split, reverse then forward", true, 0, false, true, "101", "Point"},
        {"split, two references", true, 1, true, false, "-", "Point"},
        {"pairs, both forward", false, 0, true, true, "99", "Region"},
        {"pairs, two references", false, 1, true, false, "-", "Region"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(10, k.splitRead);
        fillPairCluster(c);
        c.refId2 = k.refId2;
        c.forward1 = k.forward1;
        c.forward2 = k.forward2;
        c.summary(nullptr, nullptr, nullptr);
        const std::string tail = std::string("\t") + k.deviation + "\t" + k.type;
        EXPECT_EQ(c.summaryText->substr(c.summaryText->size() - tail.size()), tail);
        // In the metadata row the counts follow these columns, so the tail is searched for with a
        // tab after it rather than at the end.
        EXPECT_NE(c.metaText->find(tail + "\t"), std::string::npos) << *c.metaText;
    }
}

TEST(SVfalsePairCluster, RowsWithReadStoreAndFd) {
    TwoRefs refs;
    for (bool fd : {false, true}) {
        SCOPED_TRACE(fd);
        // The flag lives in the context shared by both passes, so each pass sets it explicitly.
        // When on, it appends the first four strand counts of side 1 to the summary row.
        refs.g.ctx->fdFlag = fd;
        SVfalsePairCluster c(10, true);
        fillPairCluster(c);
        c.refId2 = 1;
        c.regionName2 = "geneB";
        c.summary(refs.g.store, nullptr, nullptr);
        EXPECT_EQ(*c.summaryText, std::string(">ref0\t100\t-->\tgeneA\tref1\t200\t<--\tgeneB\t4\t50.00\t-\tPoint") +
                                      (fd ? "\t1\t2\t3\t4" : ""));
        // The metadata row keeps reference ids and every count, with or without fd.
        EXPECT_EQ(*c.metaText,
                  "0\t100\t-->\tgeneA\t1\t200\t<--\tgeneB\t4\t50.00\t-\tPoint"
                  "\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t2");
    }
}

TEST(SVfalsePairCluster, FinalFrequency) {
    struct Case {
        const char* what;
        int var1, depth1, var2, depth2;
        int side;
        float freq;
    };
    // Side 2 must be strictly higher to win: 2/8 and 1/4 are both 25%, so side 1 is reported. A
    // side with depth 0 must not be divided by; it simply loses to 3/6.
    const Case cases[] = {
        {"tie goes to side 1", 2, 8, 1, 4, 1, 25.0f},
        {"side 2 higher", 1, 10, 2, 10, 2, 20.0f},
        {"side 1 never counted", 0, 0, 3, 6, 2, 50.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(10, true);
        c.varCount1 = k.var1, c.depth1 = k.depth1, c.varCount2 = k.var2, c.depth2 = k.depth2;
        c.computeFinalFrequency();
        EXPECT_EQ(c.highFreqSide, k.side);
        EXPECT_FLOAT_EQ(c.frequency, k.freq);
        EXPECT_EQ(c.freqDepth, k.side == 1 ? k.depth1 : k.depth2);
        EXPECT_EQ(c.freqCount, k.side == 1 ? k.var1 : k.var2);
    }
}

TEST(SVfalsePairCluster, FreshClusterAndTwoReferenceDistance) {
    SVfalsePairCluster c(25, false);
    EXPECT_EQ(c.window, 25);
    // Starting both minima at INT_MAX lets any real position replace them.
    EXPECT_EQ(c.minPos1, INT_MAX);
    EXPECT_EQ(c.minPos2, INT_MAX);
    EXPECT_EQ(c.distance, -2);
    EXPECT_FLOAT_EQ(c.avgQueryJump, -1.0f);
    EXPECT_FALSE(c.summaryText || c.metaText || c.detailText);
    TwoRefs refs;
    c.refId1 = 0, c.refId2 = 1;
    // INT_MAX stands for "no distance" when the two sides lie on different references; the rows
    // print that case as "-".
    EXPECT_EQ(c.determineDistance(refs.g.store, {}), INT_MAX);
}

TEST(SVfalsePairCluster, ReadPairDeviationFromLibraryMean) {
    ChordGraphSetup g(false);
    SeqFile* file = new SeqFile("unused", g.ctx.get(), InputFile::SFF_FILE);
    // The read is tied to its library through its file: ids starting at 0 belong to this file, and
    // library 0 must exist in both resized lists.
    file->libraryId = 0;
    file->firstSeqId = 0;
    g.store->sfmList.push_back(file);
    g.store->pairInfo->libraries.resize(1);
    g.store->pairInfo->logLibraries.resize(1);
    const int read = g.addRead(100, SeqCacheMetadata::PAIR_LEFT);
    g.store->addLogPairDistance(read, 3000);
    // The mean is read back rather than taken as 3000, so the test does not depend on how the log
    // library rounds.
    const int mean = g.store->pairInfo->logLibraries[0].getMeanABBaseDist();
    // Deviations 10 and 21 from the library's mean distance: 15.5, truncated.
    const std::vector<SVfalsePair> pairs = {
        SVfalsePair(0, 100, true, 0, 100 + mean + 10, false, read, stringbuffer("t1"), true, 0),
        SVfalsePair(0, 110, true, 0, 110 + mean + 21, false, read, stringbuffer("t2"), false, 0),
    };
    SVfalsePairCluster c(10, false);
    c.pairIndices = {0, 1};
    c.forward2 = false;
    // These positions are exactly `mean` apart, so taking the distance from them would not give
    // 15. The expected value can only come from averaging the listed pairs.
    c.effPos1 = 110;
    c.effPos2 = 100 + mean + 10;
    c.summary(g.store, nullptr, &pairs);
    EXPECT_EQ(c.distance, 15);
    EXPECT_FALSE(c.finalFreqDone);  // read pairs take their frequency from the depth map
    const std::string tail = "\t0\t0.00\t15\tRegion";
    EXPECT_EQ(c.summaryText->substr(c.summaryText->size() - tail.size()), tail);
}

class SVfalsePairClusterDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs the test binary again for the child process instead of only
    // forking, which matters if other threads are running.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SVfalsePairClusterDeathTest, RowsAreBuiltOnce) {
    SVfalsePairCluster c(10, true);
    fillPairCluster(c);
    c.summary(nullptr, nullptr, nullptr);
    // `summary` may run only once per pair cluster: a second call asserts and exits with 255.
    // `addSummaryBuf` has the same rule when called directly.
    EXPECT_EXIT(c.summary(nullptr, nullptr, nullptr), ::testing::ExitedWithCode(255), "Assertion:  false");
    SVfalsePairCluster d(10, true);
    d.addSummaryBuf(stringbuffer("x"));
    EXPECT_EXIT(d.addSummaryBuf(stringbuffer("y")), ::testing::ExitedWithCode(255), "Assertion:  false");
}

TEST_F(SVfalsePairClusterDeathTest, PairDistanceNeedsReadStore) {
    SVfalsePairCluster c(10, false);
    // Read pairs are measured against their library, so a null store is refused here, although
    // `summary` accepts one. The pattern holds the assertion's text after macro expansion, where
    // NULL becomes `__null` with GCC and Clang.
    EXPECT_EXIT(c.determineDistance(nullptr, {}), ::testing::ExitedWithCode(255), "sc != __null");
}

TEST(SVpointCluster, RowsWithoutReadStore) {
    SVpointCluster c;
    fillPointCluster(c);
    c.summary(nullptr);
    ASSERT_TRUE(c.metaText && c.summaryText);
    // A point cluster has no second side, so its position columns and eight counts are filled with
    // '?', which keeps the column count equal to that of a pair cluster.
    const std::string meta = "1\t57\t<--\t\t?\t?\t?\t\t12\t25.00\t-\tPoint\t1\t2\t3\t4\t5\t6\t7\t8\t?\t?\t?\t?\t?\t?\t?\t?\t1";
    EXPECT_EQ(*c.metaText, meta);
    EXPECT_EQ(*c.summaryText, ">1\t57\t<--\t\t?\t?\t?\t\t12\t25.00\t-\tPoint");
    // A second call appends.
    c.summary(nullptr);
    EXPECT_EQ(*c.metaText, meta + meta);
}

TEST(SVpointCluster, RowsWithReadStore) {
    TwoRefs refs;
    struct Case {
        const char* what;
        bool fd;
        int depth;
        const char* summary;
    };
    // With a store the summary prints the reference name and `effPos`, 55, while the metadata row
    // keeps id 1 and `maxPos`, 57. Depth 0 gives 0.00 even though `varCount` is still 3, so no
    // division takes place.
    const Case cases[] = {
        {"plain", false, 12, ">ref1\t55\t<--\tgeneC\t?\t?\t?\t\t12\t25.00\t-\tPoint"},
        {"fd", true, 12, ">ref1\t55\t<--\tgeneC\t?\t?\t?\t\t12\t25.00\t-\tPoint\t1\t2\t3\t4"},
        {"depth 0", false, 0, ">ref1\t55\t<--\tgeneC\t?\t?\t?\t\t0\t0.00\t-\tPoint"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        refs.g.ctx->fdFlag = k.fd;
        SVpointCluster c;
        fillPointCluster(c);
        c.regionName = "geneC";
        c.depth = k.depth;
        c.summary(refs.g.store);
        EXPECT_EQ(*c.summaryText, k.summary);
        EXPECT_EQ(c.metaText->substr(0, 16), "1\t57\t<--\tgeneC\t?");
    }
}
