/*
 * Checks the length statistics that OutputPhase reports for contigs and scaffolds, and the gene
 * status files when there are no genes. lengthWalk is tested alone on ascending lists, then
 * through updatePairwiseStats, which takes the limits from the context and the lengths from the
 * phase's own members. The tests set the context first, build the phase with start(), fill in
 * lengths and only then run the update.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"

namespace {

struct PhaseFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    // Last member, so it is destroyed before the graph, list and thresholds it points to.
    std::unique_ptr<OutputPhase> phase;
    explicit PhaseFixture(bool assembly) : g(assembly) {}
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
};

}  // namespace

TEST(OutputPhaseSummary, LengthWalk) {
    struct Case {
        std::vector<int> lengths;
        int threshold;
        int count;
        uint64_t total;
        int n50Count, aboveAvgCount, n50Length, avgLength, largest;
    };
    const std::vector<int> five = {100, 200, 300, 400, 1000};
    // The expected values follow from a walk upwards from the shortest length. For the five
    // lengths the total is 2000 and the average 400; the sums 100, 300, 600, 1000 reach half at
    // 400, which is index 3, so n50Count is 5 - 3 = 2. The first length at the average is also at
    // index 3, giving aboveAvgCount 2. Lengths below the threshold are left out of count and
    // total, and with none left aboveAvgCount is -1 and the rest 0.
    const Case cases[] = {
        {{}, 0, 0, 0, 0, -1, 0, 0, 0},
        {five, 500, 1, 1000, 1, 1, 1000, 1000, 1000},
        {five, 100, 5, 2000, 2, 2, 400, 400, 1000},
        {five, 0, 5, 2000, 2, 2, 400, 400, 1000},
        {five, 2000, 0, 0, 0, -1, 0, 0, 0},  // nothing at the threshold
        {{7}, 0, 1, 7, 1, 1, 7, 7, 7},
        // The sum passes half before the first length at the average: aboveAvgCount stays -1.
        {{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 20}, 0, 11, 110, 5, -1, 9, 10, 20},
        {{60, 60, 61}, 0, 3, 181, 2, 3, 60, 60, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.lengths) + " T " + std::to_string(c.threshold));
        const LengthStats s = OutputPhase::lengthWalk(c.lengths, c.threshold);
        EXPECT_EQ(s.count, c.count);
        EXPECT_EQ(s.totalBases, c.total);
        EXPECT_EQ(s.n50Count, c.n50Count);
        EXPECT_EQ(s.aboveAvgCount, c.aboveAvgCount);
        EXPECT_EQ(s.n50Length, c.n50Length);
        EXPECT_EQ(s.avgLength, c.avgLength);
        EXPECT_EQ(s.largestLength, c.largest);
    }
}

TEST(OutputPhaseSummary, LengthWalkSumsPast32Bits) {
    // Each length fits an int, but the sum of 6e9 exceeds even an unsigned 32-bit value, so total
    // and half need 64 bits.
    const std::vector<int> lengths(3, 2000000000);
    const LengthStats s = OutputPhase::lengthWalk(lengths, 0);
    EXPECT_EQ(s.totalBases, 6000000000ull);
    EXPECT_EQ(s.avgLength, 2000000000);
    EXPECT_EQ(s.n50Count, 2);  // 4e9 >= 3e9 at the second length
    EXPECT_EQ(s.n50Length, 2000000000);
}

TEST(OutputPhaseSummary, ContigSummaryAndClassStats) {
    PhaseFixture f(true);
    f.g.ctx->largeContigThresh = 500;
    f.g.ctx->allContigThresh = 100;
    OutputPhase& p = f.start();
    // Contig numbers start at 1. The lengths are entered unsorted, while the walk depends on
    // ascending order.
    int n = 1;
    for (int len : {1000, 300, 50, 100, 400, 200}) p.contigLengths[n++] = len;
    p.alignedUndercalls = 3;
    p.alignedHCOvercalls = 4;
    p.updatePairwiseStats();

    const ContigSummary& c = p.contigSummary;
    EXPECT_EQ(c.numContigs, 6);
    // The overall count and total apply no limit: 2050 includes the 50-base contig that
    // allContigStats leaves out.
    EXPECT_EQ(c.totalBases, 2050u);
    EXPECT_EQ(c.numLargeContigs, 1);
    EXPECT_EQ(c.largeBases, 1000u);
    EXPECT_EQ(c.largeAvg, 1000);
    EXPECT_EQ(c.largeN50, 1000);
    EXPECT_EQ(c.largest, 1000);
    EXPECT_EQ(c.alignedUndercalls, 3);
    EXPECT_EQ(c.alignedHCOvercalls, 4);

    EXPECT_EQ(p.largeContigStats.count, 1);
    EXPECT_EQ(p.largeContigStats.n50Length, 1000);
    // The 50-base contig is below allContigThresh but still counts in n - k.
    EXPECT_EQ(p.allContigStats.count, 5);
    // Of the 2000 bases, 100 + 200 + 300 + 400 reaches half at index 4 of the six sorted lengths,
    // so n50Count is 6 - 4 = 2.
    EXPECT_EQ(p.allContigStats.totalBases, 2000u);
    EXPECT_EQ(p.allContigStats.avgLength, 400);
    EXPECT_EQ(p.allContigStats.n50Length, 400);
    EXPECT_EQ(p.allContigStats.n50Count, 2);
    EXPECT_EQ(p.allContigStats.aboveAvgCount, 2);
}

TEST(OutputPhaseSummary, NoLargeContigAndScaffoldSwitches) {
    for (bool scaffolds : {false, true}) {
        SCOPED_TRACE(scaffolds ? "scaffold output" : "no scaffold output");
        PhaseFixture f(true);
        f.g.ctx->largeContigThresh = 500;
        OutputPhase& p = f.start();
        // 300 is below the limit of 500, so the large contig figures stay 0 and aboveAvgCount
        // stays -1.
        p.contigLengths[1] = 300;
        // The lengths below are present in both rounds; with the switch off the scaffold
        // statistics must still stay 0.
        p.scaffoldOutput = scaffolds;
        p.scaffoldLengths[1] = 900;
        p.scaffoldLengths[2] = 300;
        p.scaffoldPieceLengths = {400, 100, 300, 200};
        p.updatePairwiseStats();
        EXPECT_EQ(p.contigSummary.numLargeContigs, 0);
        EXPECT_EQ(p.contigSummary.largest, 0);
        EXPECT_EQ(p.contigSummary.largeN50, 0);
        EXPECT_EQ(p.largeContigStats.aboveAvgCount, -1);
        EXPECT_EQ(p.scaffoldStats.count, scaffolds ? 2 : 0);
        EXPECT_EQ(p.scaffoldStats.largestLength, scaffolds ? 900 : 0);
        EXPECT_EQ(p.scaffoldPieceStats.totalBases, scaffolds ? 1000u : 0u);
        // 100 + 200 + 300 = 600 is the first sum to reach half of 1000.
        EXPECT_EQ(p.scaffoldPieceStats.n50Length, scaffolds ? 300 : 0);
        if (scaffolds) {
            // The update sorts the member itself, not a copy.
            EXPECT_EQ(p.scaffoldPieceLengths, (std::vector<int>{100, 200, 300, 400}));
        }
    }
}

TEST(OutputPhaseSummary, GeneStatusFilesEmptyWithoutGenes) {
    PhaseFixture f(false);
    TempDir out("genestatus");
    f.g.ctx->geneStatusPath = out.file("JovGeneStatus.txt");
    f.g.ctx->geneStatusMetadataPath = out.file(".GeneStatusMetadata");
    OutputPhase& p = f.start();
    p.writePerGeneStats();
    p.commitResultFiles();
    EXPECT_EQ(readFileBytes(out.file("JovGeneStatus.txt")), "");
    EXPECT_EQ(readFileBytes(out.file(".GeneStatusMetadata")), "");
    // The content checks alone are about bytes; these show that both files were really created.
    EXPECT_NE(access(out.file("JovGeneStatus.txt").c_str(), F_OK), -1);
    EXPECT_NE(access(out.file(".GeneStatusMetadata").c_str(), F_OK), -1);
}
