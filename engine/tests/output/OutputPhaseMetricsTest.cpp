/*
 * Checks the text that the output phase writes to the metrics file, for assembly and for mapping
 * projects. MetricsFixture points the context at a temporary file and registers one read file; a
 * test sets that file's totals, calls start(), fills the phase's own counters and reads the result
 * back through write(). Where contig lengths matter, updatePairwiseStats() runs between filling
 * and writing. Some tests compare whole sections, which also proves that nothing else is printed
 * there, and others look for single lines.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"

namespace {

/// An output phase whose metrics go to a scratch file; one read file with chosen totals.
struct MetricsFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    // tmpfile() opens for both writing and reading, which write() depends on, and the file
    // disappears when it is closed.
    FILE* metrics = tmpfile();
    SeqFile* file;
    std::unique_ptr<OutputPhase> phase;

    explicit MetricsFixture(bool assembly) : g(assembly) {
        g.ctx->metricsFile = metrics;
        file = new SeqFile("reads.fna", g.ctx.get(), InputFile::FASTA_FILE);
        g.store->sfmList.push_back(file);
    }
    // The body runs before the members are destroyed, so the context loses its pointer before the
    // stream is closed and neither the phase nor the setup is left with a closed file.
    ~MetricsFixture() {
        g.ctx->metricsFile = nullptr;
        fclose(metrics);
    }
    OutputPhase& start() {
        // The phase gets no pairwise statistics here, so the expected figures come from the
        // SeqFile totals and the phase's own counters.
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
    std::string write() {
        phase->writeMetrics();
        std::string text;
        // A stream opened for update needs a repositioning call between writing and reading. This
        // one also moves back to the start, so the whole text is returned.
        rewind(metrics);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, metrics)) > 0) text.append(buf, n);
        return text;
    }
};

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

}  // namespace

TEST(OutputPhaseMetrics, PeakDepthAndGenomeSize) {
    struct Case {
        std::vector<std::pair<int, int64_t>> bins;  // depth, count
        const char* peak;
        const char* size;
    };
    // The peak is the most frequent depth, refined by weighting it with its two neighbours. In the
    // second case that would give 130 / 90 = 1.4, but a mode at either end of the histogram is
    // taken as it is. In the tie, depth 7 wins and (21 + 24) / 6 = 7.5.
    const Case cases[] = {
        {{{9, 10}, {10, 30}, {11, 20}}, "10.2", "0.2 MB"},  // (90 + 300 + 220) / 60
        {{{1, 50}, {2, 40}}, "1.0", "2.0 MB"},              // mode at 1: not interpolated
        {{{1000, 5}, {1001, 9}}, "1001.0", "0.0 MB"},       // mode at 1001+: not interpolated
        {{{7, 3}, {8, 3}}, "7.5", "0.3 MB"},                // tie: the smaller depth, its neighbours
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        MetricsFixture f(true);
        // The genome size is the long-read bases divided by the peak depth: 2000000 / 10.2 is
        // about 0.2 MB, and 2000000 / 7.5 about 0.3 MB.
        f.file->numLongBases = 2000000;
        OutputPhase& p = f.start();
        for (const auto& b : c.bins) p.depthHistogram[size_t(b.first)] = b.second;
        const std::string text = f.write();
        EXPECT_TRUE(has(text, std::string("\tpeakDepth            = ") + c.peak + ";\n")) << text;
        EXPECT_TRUE(has(text, std::string("\testimatedGenomeSize  = \"") + c.size + "\";\n")) << text;
    }
}

TEST(OutputPhaseMetrics, DepthRangesSumTheirBins) {
    MetricsFixture f(true);
    OutputPhase& p = f.start();
    p.depthHistogram[0] = 99;  // not reported
    // Bins 3 and 4 share a range, so 1 + 2 must come out as 3. Bins 1000 and 1001 lie on both
    // sides of the last boundary and must not be merged.
    p.depthHistogram[3] = 1;
    p.depthHistogram[4] = 2;
    p.depthHistogram[1000] = 4;
    p.depthHistogram[1001] = 8;
    const std::string text = f.write();
    // Stops before the peak depth, so only the table is compared. Without that line, find returns
    // npos, the whole text is kept and the comparison fails.
    EXPECT_EQ(text.substr(0, text.find("\n\tpeakDepth")),
              "/*\n**  Alignment depths.\n*/\nalignmentDepths\n{\n"
              "\t      1 = 0;\n\t      2 = 0;\n\t    3-4 = 3;\n\t    5-6 = 0;\n\t    7-8 = 0;\n\t   9-10 = 0;\n"
              "\t  11-13 = 0;\n\t  14-16 = 0;\n\t  17-19 = 0;\n\t  20-22 = 0;\n\t  23-25 = 0;\n\t  26-28 = 0;\n"
              "\t  29-31 = 0;\n\t  32-34 = 0;\n\t  35-38 = 0;\n\t  39-42 = 0;\n\t  43-46 = 0;\n\t  47-50 = 0;\n"
              "\t  51-55 = 0;\n\t  56-60 = 0;\n\t  61-70 = 0;\n\t  71-80 = 0;\n\t  81-90 = 0;\n\t 91-100 = 0;\n"
              "\t101-140 = 0;\n\t141-180 = 0;\n\t181-240 = 0;\n\t241-300 = 0;\n\t301-400 = 0;\n\t401-500 = 0;\n"
              "\t501-600 = 0;\n\t601-700 = 0;\n\t701-850 = 0;\n\t851-1000 = 4;\n\t  1001+ = 8;\n");
}

TEST(OutputPhaseMetrics, DeNovoWithoutPairsOrUsedReads) {
    MetricsFixture f(true);
    // Only the total is set and numLongReads is left alone. The first percentage is of all reads,
    // 4 of 10 being 40.00%, and the second, of long reads, must print 0.00% when there are none.
    f.file->numReads = 10;
    OutputPhase& p = f.start();
    p.numAssembled = 4;
    p.numTooShort = 2;
    // One contig for each outcome: 600 counts as large, 150 only among all contigs, and 50 in
    // neither. This gives one large contig of 600 bases and two contigs of 750 bases in total.
    p.contigLengths = {{1, 600}, {2, 150}, {3, 50}};
    p.updatePairwiseStats();
    const std::string text = f.write();
    // Runs to the end of the text, so the exact comparison also shows that no paired-read or
    // scaffold section is written without pairs. If the heading is absent, substr throws and the
    // test fails.
    const std::string results = text.substr(text.find("/*\n**  Consensus results."));
    EXPECT_EQ(results,
              "/*\n**  Consensus results.\n*/\nconsensusResults\n{\n"
              "\treadStatus\n\t{\n"
              "\t\tnumAlignedReads    = 0, 0.00%, 0.00%;\n"
              "\t\tnumAlignedBases    = 0, 0.00%, 0.00%;\n"
              "\t\tinferredReadError = 0.00%, 0;\n"
              "\n"
              "\t\tnumberAssembled = 4, 40.00%, 0.00%;\n"
              "\t\tnumberPartial   = 0, 0.00%, 0.00%;\n"
              "\t\tnumberSingleton = 0, 0.00%, 0.00%;\n"
              "\t\tnumberRepeat    = 0, 0.00%, 0.00%;\n"
              "\t\tnumberOutlier   = 0, 0.00%, 0.00%;\n"
              "\t\tnumberTooShort  = 2, 20.00%, 0.00%;\n"
              "\t}\n\n"
              "\tlargeContigMetrics\n\t{\n"
              "\t\tnumberOfContigs   = 1;\n"
              "\t\tnumberOfBases     = 600;\n"
              "\n"
              "\t\tavgContigSize     = 600;\n"
              "\t\tN50ContigSize     = 600;\n"
              "\t\tlargestContigSize = 600;\n"
              "\n"
              "\t\tQ40PlusBases      = 0, 0.00%;\n"
              "\t\tQ39MinusBases     = 0, 0.00%;\n"
              "\n"
              "\t\tlargeContigEndMetrics\n\t\t{\n"
              "\t\t\tNoEdges   = 0, 0.0%;\n"
              "\t\t\tOneEdge   = 0, 0.0%;\n"
              "\t\t\tTwoEdges  = 0, 0.0%;\n"
              "\t\t\tManyEdges = 0, 0.0%;\n"
              "\t\t}\n"
              "\t}\n\n"
              "\tallContigMetrics\n\t{\n"
              "\t\tnumberOfContigs = 2;\n"
              "\t\tnumberOfBases   = 750;\n"
              "\t}\n"
              "}\n");
}

TEST(OutputPhaseMetrics, LibrariesThatQualify) {
    struct Case {
        int pairs, used;
        bool userSet;
        bool reported;
    };
    // The pairs used must exceed a limit, and these rows fit a tenth of all pairs, held between 15
    // and 1000. So 1000 pairs need 101, 50 pairs need 16 although a tenth is 5, and 20000 pairs
    // need 1001 although a tenth is 2000. A library set by the user is reported even with no used
    // pairs.
    const Case cases[] = {
        {1000, 100, false, false}, {1000, 101, false, true}, {50, 15, false, false}, {50, 16, false, true},
        {20000, 1000, false, false}, {20000, 1001, false, true}, {10, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pairs) + " " + std::to_string(c.used));
        MetricsFixture f(true);
        // A count above zero brings in the paired-read and scaffold sections, which the test above
        // shows to be absent without pairs.
        f.file->numPairedReads = 2;
        const int id = f.g.store->pairInfo->addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        PairedEndInfo::PairedEndLibrary& lib = f.g.store->pairInfo->libraries[size_t(id)];
        lib.numPairs = c.pairs;
        lib.numPairsUsed = c.used;
        lib.userSet = c.userSet;
        // The measured and the user's ranges differ, so the printed one reveals which was chosen.
        // The average and deviation have more digits than the single decimal printed.
        lib.minDist = 100, lib.maxDist = 900;
        lib.userMinDist = 2000, lib.userMaxDist = 4000;
        lib.avgDist = 512.25f, lib.stdDev = 40.04f;
        f.start();
        const std::string text = f.write();
        EXPECT_TRUE(has(text, "\tpairedReadStatus\n\t{\n\t\tnumberWithBothMapped   = 0;\n")) << text;
        EXPECT_TRUE(has(text, "\tscaffoldMetrics\n\t{\n")) << text;
        // Both sections appear for every case; only the library's entry depends on whether it
        // qualifies.
        EXPECT_EQ(has(text, "\t\t\tlibraryName       = \"lib\";\n"), c.reported) << text;
        if (c.reported) {
            // Adjacent literals are joined before the choice is made, so a measured library must
            // show all three lines in a row, while for a user-set one just the range is checked.
            EXPECT_TRUE(has(text, c.userSet ? "pairDistanceRangeUsed      = 2000..4000;\n"
                                            : "pairDistanceRangeUsed      = 100..900;\n\t\t\t"
                                              "computedPairDistanceAvg    = 512.2;\n\t\t\t"
                                              "computedPairDistanceDev    = 40.0;\n"))
                << text;
        }
    }
}

TEST(OutputPhaseMetrics, MappingReadStatusAndAccuracy) {
    for (bool phaseb : {false, true}) {
        SCOPED_TRACE(phaseb ? "phaseb" : "");
        MetricsFixture f(false);
        f.g.ctx->phasebFlag = phaseb;
        // Puts the 1000-base contig below among the large ones, whose length the accuracy is
        // computed on.
        f.g.ctx->largeContigThresh = 500;
        f.file->numReads = 200;
        f.file->numLongReads = 100;
        f.file->numMappedReads = 40;
        f.file->numRepeatReads = 10;
        f.file->numMappedBases = 4000;
        f.file->numMappingErrors = 20;
        OutputPhase& p = f.start();
        p.numTooShort = 5;
        p.contigLengths = {{1, 1000}};
        p.largeQ40Bases = 800;
        p.largeUndercalls = 3, p.largeOvercalls = 2;
        p.largeHCUndercalls = 1;
        p.updatePairwiseStats();
        const std::string text = f.write();
        EXPECT_FALSE(has(text, "alignmentDepths"));
        // Repeat reads count as mapped: 40 + 10 = 50, which is 25% of all 200 reads and 50% of the
        // 100 long ones.
        EXPECT_TRUE(has(text, "\t\tnumMappedReads    = 50, 25.00%, 50.00%;\n")) << text;
        EXPECT_TRUE(has(text, "\t\tinferredReadError = 0.50%, 20;\n")) << text;
        EXPECT_TRUE(has(text, "\t\tnumberTooShort        = 5, 2.50%, 5.00%;\n")) << text;
        // The chimeric count is the one line checked here that depends on the phaseb flag.
        EXPECT_EQ(has(text, "numberChimeric"), !phaseb);
        // 3 + 2 miscalls in 1000 bases leave 99.5%. The HC figure divides by the Q40 bases
        // instead, so 1 in 800 leaves 99.875%.
        EXPECT_TRUE(has(text, "\t\tconsensusAccuracy  = 99.5000%;\n\t\tHCconsensusAccuracy  = 99.8750%;\n")) << text;
        EXPECT_FALSE(has(text, "largeContigEndMetrics"));
    }
}
