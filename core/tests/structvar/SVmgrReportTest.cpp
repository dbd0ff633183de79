/*
 * Checks the cluster rows and the report files written for structural variants, byte for byte
 * where the layout matters. Clusters are put straight into the point, split-read and read-pair
 * managers, so no reads are mapped or clustered. Project then makes the three
 * displayRearrangements calls and reads back both their row files and the reports at the context's
 * paths. Cluster ids are handed out during these calls, and the event categories found there stay
 * in the manager, where a test can change one and print it again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "structvar/SVmgr.h"

namespace {

// The columns hold up to three sides of an event. Rows with fewer sides fill the rest with zeros
// and an empty region name, so each row keeps the same 18 fields.
const char* const kMetadataHeader =
    "Type\tRefId1\tRefPos1\tRegionName1\tSupportingShotgunReads1\tNonSupportingShotgunReads1"
    "\tRefId2\tRefPos2\tRegionName2\tSupportingShotgunReads2\tNonSupportingShotgunReads2"
    "\tRefId3\tRefPos3\tRegionName3\tSupportingShotgunReads3\tNonSupportingShotgunReads3\tLength\tVarIDs\n";

SVpointCluster* addPoint(SVmgr& m, int ref, int pos, bool forward) {
    SVpointCluster* c = new SVpointCluster;
    c->refId = ref;
    c->minPos = c->maxPos = c->effPos = pos;
    c->forward = forward;
    // 4 of 8 reads with two per strand make the cluster high confidence. Setting one strand count
    // to zero is enough to turn it into a low one.
    c->varCount = 4, c->depth = 8;
    c->strandCounts[0] = c->strandCounts[1] = 2;
    m.pointMgr.clusters.emplace_back(c);
    return c;
}

SVfalsePairCluster* addPair(SVmgr& m, char kind, int ref1, int pos1, bool forward1, int ref2, int pos2,
                            bool forward2) {
    // Kind 'c' makes a split-read cluster with a window of 10, any other kind a read-pair cluster
    // with 100. The same test below selects the manager, as the cluster's mode has to agree with
    // the list it is put in.
    SVfalsePairCluster* c = new SVfalsePairCluster(kind == 'c' ? 10 : 100, kind == 'c');
    c->refId1 = ref1, c->effPos1 = c->minPos1 = c->maxPos1 = pos1, c->forward1 = forward1;
    c->refId2 = ref2, c->effPos2 = c->minPos2 = c->maxPos2 = pos2, c->forward2 = forward2;
    // The counts and the frequency set next agree: 5 of 10 is 50%, which is enough for high
    // confidence with two reads on each strand.
    c->varCount1 = c->varCount2 = 5, c->depth1 = c->depth2 = 10;
    c->frequency = 50, c->freqCount = 5, c->freqDepth = 10, c->finalFreqDone = true;
    c->strandCounts1[0] = c->strandCounts1[1] = 2;
    c->distance = 0;
    c->avgQueryJump = 0;
    (kind == 'c' ? m.splitPairMgr : m.pairMgr).clusters.emplace_back(c);
    return c;
}

/// A mapping project with references "ref0" and "ref1" of 300 bases and a manager on it.
struct Project {
    ChordGraphSetup g{false};
    // Declared after the setup it borrows the context from, so it is destroyed before that
    // context.
    SVmgr m{2};
    std::string allRows, hcRows, metaRows;  ///< the cluster rows of the three calls

    Project() {
        g.addReference(std::string(300, 'A'));
        g.addReference(std::string(300, 'C'));
        m.ctx = g.ctx.get();
        const std::string& path = g.ctx->allStructRearrangementsPath;
        // The reports are opened for writing in this directory, which has to exist by then. Only
        // the last path level is created.
        mkdir(path.substr(0, path.rfind('/')).c_str(), 0777);
    }
    /// The three report calls, as the structural-variant files make them.
    void report() {
        const std::string names[3] = {g.dir.file("all.rows"), g.dir.file("hc.rows"), g.dir.file("meta.rows")};
        // The flags give all clusters for the first call, high-confidence ones for the second and
        // metadata for the third.
        for (int k = 0; k < 3; k++) {
            FILE* f = fopen(names[k].c_str(), "w");
            ASSERT_NE(f, nullptr);
            m.displayRearrangements(f, k == 0, k == 2, g.store);
            // Closing flushes the rows; reading the files back before that could return less than
            // was written.
            fclose(f);
        }
        allRows = readFileBytes(names[0]);
        hcRows = readFileBytes(names[1]);
        metaRows = readFileBytes(names[2]);
    }
    std::string allReport() const { return readFileBytes(g.ctx->allStructRearrangementsPath); }
    std::string hcReport() const { return readFileBytes(g.ctx->hcStructRearrangementsPath); }
    std::string metadata() const { return readFileBytes(g.ctx->hcStructRearrangementsMetadataPath); }
};

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches are counted too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

}  // namespace

// Two point clusters on different references form no event. Both reports are then empty and the
// metadata has just its header, but the cluster rows are still written: both in the first call,
// only the high-confidence one in the other two.
TEST(SVmgrReports, NoEventsStillWritesTheClusterRows) {
    Project p;
    SVpointCluster* hc = addPoint(p.m, 0, 100, true);
    SVpointCluster* lc = addPoint(p.m, 1, 100, true);
    lc->strandCounts[1] = 0;  // low confidence only
    // The rows are printed from the prepared texts, so summary has to run before the report calls.
    hc->summary(p.g.store);
    lc->summary(p.g.store);
    p.report();
    EXPECT_EQ(p.allReport(), "");
    EXPECT_EQ(p.hcReport(), "");
    EXPECT_EQ(p.metadata(), kMetadataHeader);
    // Each row carries its id once, although the HC cluster is written three times.
    EXPECT_EQ(*hc->summaryText, ">ref0\t100\t-->\t\t?\t?\t?\t\t8\t50.00\t-\tPoint\tvar0x\n");
    EXPECT_EQ(count(*hc->metaText, "var0x"), 1u);
    EXPECT_EQ(p.allRows, *hc->summaryText + *lc->summaryText);
    EXPECT_EQ(p.hcRows, *hc->summaryText);
    EXPECT_EQ(p.metaRows, *hc->metaText);
    EXPECT_EQ(count(*lc->summaryText, "\tvar1x\n"), 1u);
}

TEST(SVmgrReports, DetailTextFollowsTheRow) {
    Project p;
    SVpointCluster* c = addPoint(p.m, 0, 100, true);
    c->summary(p.g.store);
    c->detailText.reset(new std::string("alignment\n"));
    p.report();
    EXPECT_EQ(p.hcRows, *c->summaryText + "alignment\n\n-----------------------------\n\n");
}

// The report prints only a positive length and shows a dash otherwise, while the metadata also
// prints negative ones and keeps the dash for zero.
TEST(SVmgrReports, InsertionLength) {
    struct Case {
        int length;
        const char* report;
        const char* metadata;
    };
    const Case cases[] = {{0, "-", "-"}, {-5, "-", "-5"}, {12, "+12", "+12"}};
    Project p;
    // Two forward points 25 bases apart on one reference are joined into one insertion. Their
    // counts add up: 4 + 4 = 8 supporting reads, and (8 - 4) + (8 - 4) = 8 others.
    addPoint(p.m, 0, 1000, true);
    addPoint(p.m, 0, 1025, true);
    p.report();
    // The loop changes the first category, so one has to exist before it is indexed.
    ASSERT_EQ(p.m.categories.size(), 1u);
    EXPECT_EQ(p.hcReport(),
              "INSERTION\nSubjAccno\tSubjPos\tRegionName\tLength\tConfidence\nref0\t1025\t\t-\tHigh\n"
              "# supporting shotgun reads, pos 1025: 8\n# non-supporting shotgun reads, pos 1025: 8\n\n"
              "\nIndividual Variation IDs: 0, 1\n"
              "\n======================================================================\n");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        p.m.categories[0].eventLength = k.length;
        p.m.showCategoryOverviews(true);
        // Printing again replaces the file, which is why the metadata is expected to hold one row
        // in every round.
        p.m.printStructRearrangementMetadata();
        EXPECT_NE(p.allReport().find(std::string("ref0\t1025\t\t") + k.report + "\tHigh\n"), std::string::npos);
        EXPECT_EQ(p.metadata(), std::string(kMetadataHeader) + "INSERTION\t0\t1025\t\t8\t8\t0\t0\t\t0\t0\t0\t0\t\t0\t0\t" +
                                    k.metadata + "\t0,1\n");
    }
}

// A junction from the start of a reference back to its end would look like a tandem duplication.
// At 10 and 290 of 300 bases it is taken as a circular genome; at 20 and 280 it remains a
// duplication.
TEST(SVmgrReports, CircularGenome) {
    struct Case {
        int from, to;
        const char* title;
    };
    const Case cases[] = {{10, 290, "CIRCULAR GENOME"}, {20, 280, "DUPLICATION, TANDEM"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        // A new project for each case keeps the clusters and categories of the previous one out of
        // the reports.
        Project p;
        addPair(p.m, 'c', 0, k.from, false, 0, k.to, true);
        p.report();
        const std::string title = std::string(k.title) + "\nSubjAccno\tSubjPos1";
        EXPECT_EQ(p.allReport().find(title), 0u);
        EXPECT_EQ(p.hcReport().find(title), 0u);
        EXPECT_EQ(p.metadata().substr(strlen(kMetadataHeader), strlen(k.title) + 1), std::string(k.title) + "\t");
    }
}

TEST(SVmgrReports, ContextSpacingOnce) {
    Project p;
    SVfalsePairCluster* c = addPair(p.m, 'c', 0, 100, true, 0, 200, false);
    c->context1 = "ACGT";
    c->context2 = "line1\nline2\n";
    p.report();
    // Eleven blanks are as wide as the "Consensus: " label, so further lines of a context line up
    // under the first.
    const std::string pad(11, ' ');
    const std::string side1 = "\nConsensus: " + pad + "ACGT# supporting shotgun reads, pos 100: 5\n"
                              "# non-supporting shotgun reads, pos 100: 5\n\n";
    const std::string side2 = "Consensus: line1\n" + pad + "line2\n\n# supporting shotgun reads, pos 200: 5\n"
                              "# non-supporting shotgun reads, pos 200: 5\n\n";
    for (const std::string& report : {p.allReport(), p.hcReport()}) {
        EXPECT_NE(report.find("ref0\t100\t\t200\t\t99\tHigh\n\n" + side1 + side2), std::string::npos) << report;
    }
    // The deletion covers the bases between both ends, 200 - 100 - 1 = 99. The metadata writes it
    // with a sign, the report without.
    EXPECT_EQ(p.metadata(), std::string(kMetadataHeader) + "DELETION\t0\t100\t\t5\t5\t0\t200\t\t5\t5\t0\t0\t\t0\t0\t+99\t0\n");
}

// The clusters are added out of order, and the report must list them by reference and position.
// Ids follow that order over all clusters, so the low-confidence one at 100 takes id 1 and the
// high-confidence output goes from 0 to 2.
TEST(SVmgrReports, HcReportAndMetadataInOneOrder) {
    Project p;
    addPair(p.m, 'c', 1, 50, true, 1, 150, false);
    addPair(p.m, 'c', 0, 200, true, 0, 280, false);
    addPair(p.m, 'c', 0, 100, true, 0, 190, false)->strandCounts1[1] = 0;  // low confidence
    addPair(p.m, 'c', 0, 10, true, 0, 90, false);
    p.report();
    // The text after each lead up to the next tab or line break.
    auto rows = [](const std::string& text, const std::string& lead) {
        std::vector<std::string> out;
        for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
            const size_t from = at + lead.size();
            out.push_back(text.substr(from, text.find_first_of("\t\n", from) - from));
        }
        return out;
    };
    EXPECT_EQ(rows(p.hcReport(), "\nref"), (std::vector<std::string>{"0", "0", "1"}));
    EXPECT_EQ(rows(p.hcReport(), "Variation IDs: "), (std::vector<std::string>{"0", "2", "3"}));
    EXPECT_EQ(rows(p.metadata(), "DELETION\t"), (std::vector<std::string>{"0", "0", "1"}));
    // Lengths again exclude both ends: 90 - 10 - 1 and 280 - 200 - 1 are both 79, so the id is
    // what tells these two rows apart.
    EXPECT_EQ(count(p.metadata(), "\t+79\t0\n"), 1u);
    EXPECT_EQ(count(p.metadata(), "\t+79\t2\n"), 1u);
    EXPECT_EQ(count(p.metadata(), "\t+99\t3\n"), 1u);
    EXPECT_EQ(count(p.allReport(), "DELETION\n"), 4u);
    EXPECT_EQ(count(p.allReport(), "\tLow\n"), 1u);
}

// An event made of a read-pair cluster prints the mate pair listing where split-read clusters
// print shotgun read counts. Ends on two references make it a fusion.
TEST(SVmgrReports, ReadPairMembersShowTheirListing) {
    Project p;
    SVfalsePairCluster* c = addPair(p.m, 'r', 0, 100, true, 1, 200, false);
    p.m.pairMgr.pairs.emplace_back(0, 90, true, 1, 210, false, 0, stringbuffer("t1"), true, 0);
    p.m.pairMgr.pairs.emplace_back(0, 100, true, 1, 200, false, 0, stringbuffer("t2"), true, 0);
    // The indices refer to the pair manager's own list, so the pairs have to be stored there and
    // not only in the cluster.
    c->pairIndices = {0, 1};
    p.report();
    const std::string all = p.allReport();
    EXPECT_EQ(all.find("FUSION\nSubjAccno1\tSubjPos1\tRegionName1\tSubjAccno2\tsubjPos2\tRegionName2\tConfidence\n"
                       "ref0\t100\t\tref1\t200\t\tHigh\n"),
              0u);
    EXPECT_EQ(all.find("supporting shotgun"), std::string::npos);
    EXPECT_NE(all.find("2 mate pairs "), std::string::npos) << all;
}

class SVmgrReportsDeathTest : public ::testing::Test {
protected:
    // This style starts the test program anew for the death test instead of continuing from a
    // plain fork, so other threads of the parent cannot disturb it. It must be set before the
    // death assertion runs.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SVmgrReportsDeathTest, UnopenableReport) {
    Project p;
    // The parent directory is never created, so opening the file fails whatever rights the test
    // runs with.
    const std::string bad = p.g.dir.file("missing/report.txt");
    p.m.setReportPaths(bad, bad, bad);
    // The call ends the process, so it runs in a child. Exit codes keep only eight bits, so an
    // exit with -1 is seen as 255 too.
    EXPECT_EXIT(p.m.displayRearrangements(nullptr, true, false, p.g.store), ::testing::ExitedWithCode(255),
                "Unable to open file .*missing/report.txt\\.");
}
