/*
 * Checks the text that ContigPhase::writeMetrics prints about read files, comparing whole reports
 * character by character where the content is fixed. Each FileSpec becomes an input file and a
 * SeqFile with preset counters, so no reads are aligned. The fixture's run() registers these,
 * points the context at a temporary metrics file, lets the phase write, and returns the file's
 * bytes.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphSetup.h"
#include "TempDir.h"

namespace {

// A non-empty region makes the file part of a sequencing run, and path is then the run's path.
struct FileSpec {
    std::string path;     // recorded path; "" region: a plain file
    std::string region;
    int reads, paired, usable, mapped, repeat, errors;
    uint64_t bases, mappedBases;
};

struct MetricsFixture {
    ChordGraphSetup g;
    std::string out;

    explicit MetricsFixture(bool assembly = true) : g(assembly) {}

    // Call once per fixture: the file lists are appended to and not cleared, so a second call
    // would still hold the first call's files.
    std::string run(const std::vector<FileSpec>& specs, bool metricsOnly = true) {
        for (const FileSpec& s : specs) {
            InputFile* in = s.region.empty()
                                ? new InputFile(s.path, InputFile::FASTA_FILE, false)
                                : new InputFile(g.dir.file("link_" + s.region + ".sff"), s.path, "run", s.region, false);
            if (!s.region.empty()) in->sffDirFilename = "R" + s.region + ".sff";
            g.ctx->readFiles.push_back(in);
            SeqFile* f = new SeqFile(in, g.ctx.get(), 0, false);
            f->numReads = s.reads;
            f->numBases = s.bases;
            f->numPairedReads = s.paired;
            f->numLongReads = s.usable;
            f->numLongBases = s.bases;
            f->numMappedReads = s.mapped;
            f->numMappedBases = s.mappedBases;
            f->numRepeatReads = s.repeat;
            // Repeat reads count as 100 bases each, which the expected base totals below rely on.
            f->numRepeatBases = s.repeat * 100;
            f->numMappingErrors = s.errors;
            // Four different values, so swapped pair counters would show up in the report.
            f->numberWithBothMapped = 4;
            f->numWithOneUnmapped = 3;
            f->numWithMultiplyMapped = 2;
            f->numWithBothUnmapped = 1;
            g.store->sfmList.push_back(f);
        }
        const std::string path = g.dir.file("metrics");
        FILE* fp = fopen(path.c_str(), "w");
        g.ctx->metricsFile = fp;
        g.ctx->contigMetricsOnly = metricsOnly;
        {
            ContigPhase p(g.ctx.get(), g.matrix, nullptr);
            EXPECT_EQ(p.writeMetrics(), 0);
            delete p.scaffoldList;
            delete p.threshold;
        }
        g.ctx->metricsFile = nullptr;
        // Closing flushes buffered output, so it must come before the file is read back.
        fclose(fp);
        return readFileBytes(path);
    }
};

}  // namespace

TEST(ContigPhaseMetricsTest, OnlyPairedFiles) {
    MetricsFixture m;
    const std::string p = m.g.dir.write("p.fna", ">a\nACGT\n");
    // Paired reads move the file to the second block, while the first is still printed empty. The
    // 5 mapped reads are 50% of 10 usable ones and 25% of 20, the 10 reads plus 10 paired. The
    // error rate is 2 / 500 bases = 0.40%.
    EXPECT_EQ(m.run({{p, "", 10, 10, 10, 5, 0, 2, 1000, 500}}),
              "readAlignmentResults\n{\n}\n\n"
              "pairedReadResults\n{\n\tfile\n\t{\n\t\tpath = \"" + p + "\";\n\n"
              "\t\tnumAlignedReads     = 5, 50.00%, 25.00%;\n"
              "\t\tnumAlignedBases     = 500, 50.00%, 50.00%;\n"
              "\t\tinferredReadError  = 0.40%, 2;\n"
              "\n"
              "\t\tnumberWithBothMapped  = 4;\n"
              "\t\tnumWithOneUnmapped    = 3;\n"
              "\t\tnumWithMultiplyMapped = 2;\n"
              "\t\tnumWithBothUnmapped   = 1;\n"
              "\t}\n\n}\n\n");
}

TEST(ContigPhaseMetricsTest, RunRegionsThenPlainFileMappedAndZeroUsable) {
    MetricsFixture m(false);
    const std::string runDir = m.g.dir.path();
    const std::string gone = "/nonexistent/reads.fna";  // printed as recorded
    // Both regions share one path, so they appear inside a single run block, which closes before
    // the plain file. Region 1 adds repeats to its mapped counts: 3 + 2 = 5 reads and 30 + 2 * 100
    // = 230 bases, giving 230% of 100 because percentages are not capped. Its zero usable reads
    // print as 0.00% instead of dividing by zero.
    EXPECT_EQ(m.run({{runDir, "1", 10, 0, 0, 3, 2, 0, 100, 30}, {runDir, "2", 10, 0, 10, 3, 0, 0, 100, 30},
                     {gone, "", 4, 0, 4, 0, 0, 0, 40, 0}}),
              "readMappingResults\n{\n"
              "\trun\n\t{\n\t\tpath = \"" + runDir + "\";\n\n"
              "\t\tregion\n\t\t{\n"
              "\t\t\tname                 = \"1\";\n"
              "\t\t\tsffFile              = \"R1.sff\";\n"
              "\t\tnumMappedReads    = 5, 0.00%, 50.00%;\n"
              "\t\tnumMappedBases    = 230, 230.00%, 230.00%;\n"
              "\t\tinferredReadError = 0.00%, 0;\n"
              "\t\t}\n\n"
              "\t\tregion\n\t\t{\n"
              "\t\t\tname                 = \"2\";\n"
              "\t\t\tsffFile              = \"R2.sff\";\n"
              "\t\tnumMappedReads    = 3, 30.00%, 30.00%;\n"
              "\t\tnumMappedBases    = 30, 30.00%, 30.00%;\n"
              "\t\tinferredReadError = 0.00%, 0;\n"
              "\t\t}\n\n"
              "\t}\n\n"
              "\tfile\n\t{\n\t\tpath = \"" + gone + "\";\n\n"
              "\t\tnumMappedReads     = 0, 0.00%, 0.00%;\n"
              "\t\tnumMappedBases     = 0, 0.00%, 0.00%;\n"
              "\t\tinferredReadError  = 0.00%, 0;\n"
              "\t}\n\n"
              "}\n\n");
}

TEST(ContigPhaseMetricsTest, DistributionUnlessNo) {
    MetricsFixture m;
    // Without input files the empty results block still comes first. The distribution is then
    // checked by its name alone, not by its values.
    const std::string text = m.run({}, false);
    const std::string head = "readAlignmentResults\n{\n}\n\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("consensusDistribution"), std::string::npos);
    MetricsFixture quiet;
    EXPECT_EQ(quiet.run({}, true), "readAlignmentResults\n{\n}\n\n");
}

TEST(ContigPhaseMetricsTest, NoMetricsFileWritesNothing) {
    ChordGraphSetup g;
    // With a null metrics file the call must still return 0.
    g.ctx->metricsFile = nullptr;
    ContigPhase p(g.ctx.get(), g.matrix, nullptr);
    EXPECT_EQ(p.writeMetrics(), 0);
    delete p.scaffoldList;
    delete p.threshold;
}
