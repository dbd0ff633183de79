/*
 * Checks the tab-separated mapping QC report, from the read totals at the top to the per-position
 * table that ends it. A test sets up its QCFixture, calls start() to create the statistics and the
 * output phase, and then fills whatever counters exist only from that point on. lines() has the
 * report written and committed and hands back its text split into lines, which find(), line() and
 * cells() pick apart. Expected strings include their tabs and decimals, so a moved column or a
 * changed number format fails a test.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "stats/ReadFileStats.h"

namespace {

/// A mapping project with one read file, its run statistics and an output phase writing the
/// QC report to a scratch folder.
struct QCFixture {
    ChordGraphSetup g{false};
    TempDir out{"mapqc"};
    ScaffoldList list;
    Threshold thr;
    SeqFile* file;
    std::unique_ptr<PairwiseStats> stats;
    // Declared last so that it is destroyed first: it was given raw pointers to the list, the
    // threshold, the statistics and the context held by the members above.
    std::unique_ptr<OutputPhase> phase;

    QCFixture() {
        g.ctx->mappingQCPath = out.file("JovMappingQC.xls");
        InputFile* in = new InputFile("reads.fna", InputFile::FASTA_FILE, false);
        g.ctx->readFiles.push_back(in);
        file = new SeqFile(in, g.ctx.get(), 0, false);
        g.store->sfmList.push_back(file);
    }
    // Usable only after start(), because stats is null until then. Entry 0 belongs to the single
    // read file of the fixture.
    ReadFileStats& rfs() { return stats->rfsList.at(0); }
    OutputPhase& start() {
        stats.reset(new PairwiseStats(g.store));
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, stats.get()));
        return *phase;
    }
    // Needs start() first. The commit has to come before the read, which opens the final path.
    // getline drops the line ends but keeps blank lines inside the report as empty strings, so
    // indexes relative to a heading stay exact.
    std::vector<std::string> lines() {
        phase->writeMapQC(false);
        phase->commitResultFiles();
        std::istringstream in(readFileBytes(out.file("JovMappingQC.xls")));
        std::vector<std::string> v;
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }
};

/// Index of the first line that starts with prefix; -1 when none.
int find(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return int(i);
    return -1;
}

/// The first line that starts with prefix.
std::string line(const std::vector<std::string>& lines, const std::string& prefix) {
    const int i = find(lines, prefix);
    // A missing line turns into a marker text, so the comparison fails and names the prefix
    // instead of indexing with -1.
    return i < 0 ? std::string("<missing " + prefix + ">") : lines[size_t(i)];
}

/// Tab-separated cells of a line.
std::vector<std::string> cells(const std::string& l) {
    // A line with n tabs gives n + 1 cells, empty ones included: "a\t\tb" becomes "a", "", "b".
    // After the last tab, npos - from is larger than what remains, and substr cuts it at the end
    // of the line.
    std::vector<std::string> v;
    size_t from = 0;
    for (;;) {
        const size_t tab = l.find('\t', from);
        v.push_back(l.substr(from, tab - from));
        if (tab == std::string::npos) return v;
        from = tab + 1;
    }
}

}  // namespace

// With no mapped bases every ratio here has a zero divisor, and the report must print zeros for
// them. The totals show the long reads before all reads, 8 and then 10.
TEST(OutputPhaseMapQC, CountsWithoutMappedBases) {
    QCFixture f;
    f.file->numReads = 10;
    f.file->numLongReads = 8;
    f.file->numBases = 1000;
    f.file->numLongBases = 800;
    f.start();
    const std::vector<std::string> l = f.lines();
    EXPECT_EQ(line(l, "Num. Reads:"), "Num. Reads:\t8\t10");
    EXPECT_EQ(line(l, "Num. Bases:"), "Num. Bases:\t800\t1000");
    EXPECT_EQ(line(l, "Mapped Bases:"), "Mapped Bases:\t0\t0.00%\t0.00%\t0\t0.00%\t0.00%");
    EXPECT_EQ(line(l, "Inf. Read Error:"), "Inf. Read Error:\t0.00%\t0.0\t0\t0");
    EXPECT_EQ(line(l, "Exp. Read Error:"), "Exp. Read Error:\t0.00%\t0.0\t0");
    EXPECT_EQ(line(l, "Avg. Depth:"), "Avg. Depth:\t0.0");
    EXPECT_EQ(line(l, "Multiple:"), "Multiple:\t0.00%\t0.00%\t0\t0.00%\t0.00%\t0");
    EXPECT_EQ(line(l, "10+\t"), "10+\t0.00%\t0.00%\t0");
}

TEST(OutputPhaseMapQC, ErrorRatesAndQualities) {
    QCFixture f;
    f.file->numReads = 100;
    f.file->numLongReads = 100;
    f.file->numMappedReads = 50;
    f.file->numMappedBases = 10000;
    f.file->numMappingErrors = 10;
    f.start();
    f.stats->last100Bases = 500;  // no errors: quality 60
    f.stats->last20Bases = 100, f.stats->last20Errors = 10;
    f.rfs().qualScoreBases[10] = 100;
    f.rfs().qualScoreErrors[10] = 100;  // as many errors as bases
    f.rfs().qualScoreBases[20] = 1000;
    f.rfs().qualScoreErrors[20] = 1;
    const std::vector<std::string> l = f.lines();
    // 10 errors in 10000 bases are a rate of 0.001, and -10 x log10(0.001) gives quality 30.0.
    EXPECT_EQ(line(l, "Inf. Read Error:"), "Inf. Read Error:\t0.10%\t30.0\t10\t10000");
    // 100 x 0.1 + 1000 x 0.01 = 20, then 10000 / 1100 rounded = 9.
    EXPECT_EQ(line(l, "Exp. Read Error:"), "Exp. Read Error:\t0.29%\t25.4\t29");
    EXPECT_EQ(line(l, "Last 100 Base IRE:"), "Last 100 Base IRE:\t0.00%\t60.0\t0\t500");
    EXPECT_EQ(line(l, "Last 20 Base IRE:"), "Last 20 Base IRE:\t10.00%\t10.0\t10\t100");
    const std::vector<std::string> quality = cells(line(l, "Observed Quality:"));
    // Two cells come before the scores, so score q sits at index 2 + q and 61 cells remain for the
    // scores 0 to 60.
    ASSERT_EQ(quality.size(), 63u);
    // A score without bases reads 0.0, unlike the last 100 bases above, where 500 bases without an
    // error read 60.0.
    EXPECT_EQ(quality[2 + 0], "0.0");   // 0 of 0
    EXPECT_EQ(quality[2 + 10], "0.0");  // 100 of 100
    EXPECT_EQ(quality[2 + 20], "30.0");
    const std::vector<std::string> accuracy = cells(line(l, "Observed Accuracy:"));
    EXPECT_EQ(accuracy[2 + 10], "0.0%");
    EXPECT_EQ(accuracy[2 + 20], "99.90%");
    // 1000 bases at quality 20 predict 1000 x 0.01 = 10 errors, although only one was counted.
    EXPECT_EQ(cells(line(l, "Expected Num. Errors:"))[2 + 20], "10");
}

TEST(OutputPhaseMapQC, NmerCellsFromOnePerThousand) {
    QCFixture f;
    f.start();
    // The first index selects the table row and the second the column. A cell is a share of its
    // column's total, so 10 of 9990 + 10 is 0.10% and gets printed, while 9 of 10009 is just under
    // 0.1% and stays blank.
    auto& call = f.rfs().nmerStats;
    call[1][1] = 9990;
    call[2][1] = 10;  // 10 of 10000: shown
    call[0][1] = 0;
    call[3][2] = 9;   // 9 of 10000 + 9: hidden
    call[2][2] = 10000;
    f.rfs().nmerMultiStats[1] = 0;
    const std::vector<std::string> l = f.lines();
    const int top = find(l, "Overcall/Undercall Percents");
    ASSERT_GE(top, 0);
    EXPECT_EQ(l[size_t(top) + 3], "Mult\t\t\t");
    EXPECT_EQ(l[size_t(top) + 4 + 1], "1\t\t\t");      // diagonal stays empty
    EXPECT_EQ(l[size_t(top) + 4 + 2], "2\t\t0.10%\t");
    EXPECT_EQ(l[size_t(top) + 4 + 3], "3\t\t\t");
    // The identity is the diagonal's share of its column: 9990 / 10000 for column 1 and 10000 /
    // 10009 for column 2. The cut at 27 characters keeps exactly these cells and the tabs around
    // them.
    EXPECT_EQ(line(l, "%Ident").substr(0, 27), "%Ident\t\t99.9000%\t99.9101%\t\t");
}

TEST(OutputPhaseMapQC, ColumnTableRows) {
    for (bool phaseb : {false, true}) {
        SCOPED_TRACE(phaseb ? "phaseb" : "");
        QCFixture f;
        f.g.ctx->phasebFlag = phaseb;
        const int ref = f.g.addReference("ACGT");
        f.start();
        // Index i is printed as position i + 1. Row 2 has 5 bases of its own, too few for its own
        // error cells, but 10 + 5 = 15 are enough for the cumulative pair. Row 3 has 20 bases, so
        // its own rate appears as 2 / 20 = 10.00%.
        f.rfs().basePosBases[0] = 10;  // too few alone, cumulative cells from row 2
        f.rfs().basePosBases[1] = 5;
        f.rfs().basePosBases[2] = 20;
        f.rfs().basePosErrors[2] = 2;
        f.stats->slotMidRef[0] = ref;
        f.stats->slotMidPos[0] = 3;
        f.stats->slotMinDepth[0] = 1, f.stats->slotMaxDepth[0] = 4;
        f.stats->slotAlignDepth[0] = 2.5, f.stats->slotUniqueDepth[0] = 2, f.stats->slotTotalDepth[0] = 3;
        f.stats->slotGC[0] = 50;
        const std::vector<std::string> l = f.lines();
        const int head = find(l, "\t\t\t\tErrors by Base Position");
        ASSERT_GE(head, 0);
        const size_t rows = phaseb ? 1000 : 3000;
        // Nothing follows the table, so the line count proves the number of rows. It also guards
        // the fixed row indexes used below.
        ASSERT_EQ(l.size(), size_t(head) + 2 + rows);
        const size_t r0 = size_t(head) + 2;
        const std::string accno = f.g.store->getAccno(ref);
        // Row 1: both error cell pairs empty (10 bases), then the depth sample.
        if (phaseb)
            EXPECT_EQ(l[r0], "1\t0\t0\t\t\t\t\t\t\t3\t2.5\t1\t4\t0\t50.0");
        else
            EXPECT_EQ(l[r0], "1\t0\t0\t\t\t\t\t\t\t" + accno + "\t3\t2.0\t2.5\t3.0\t1\t4\t0\t50.0");
        EXPECT_EQ(l[r0 + 1].substr(0, 19), "2\t0\t0\t\t\t\t0.00%\t60.0") << "cumulative from 15 bases";
        EXPECT_EQ(cells(l[r0 + 2])[4], "10.00%");
        // Error positions end in one collecting row, 1601+, while the depth samples run on to row
        // 3000. The phaseb table stops at 1000 rows and never gets there.
        if (!phaseb) {
            EXPECT_EQ(l[r0 + 1600].substr(0, 6), "1601+\t");
            EXPECT_EQ(l[r0 + 1601], "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t") << "seven empty cells, no sample";
        }
    }
}

TEST(OutputPhaseMapQC, TranscriptProfileRows) {
    QCFixture f;
    f.g.ctx->cDNAMode = true;
    f.g.ctx->referenceMode = Context::REFERENCE_CDNA;
    OutputPhase& p = f.start();
    p.shortCoverageSum.assign(101, 0);
    p.shortCoverageMax.assign(101, 0);
    // 202 over two transcripts is an average depth of 101 at the first point. Spread over all 101
    // points the mean is 1, so observed over expected is 101.00 as well.
    p.shortCoverageSum[0] = 202;
    p.shortCoverageMax[0] = 7;
    p.shortTranscripts = {"a", "b"};
    // Has to follow the changes to the sums and transcripts, since the totals are derived from
    // them.
    p.updateCoverageTotals();
    const std::vector<std::string> l = f.lines();
    const int head = find(l, "\t\t\t\tErrors by Base Position");
    ASSERT_GE(head, 0);
    EXPECT_NE(l[size_t(head) + 1].find("\t\tType\tPercent\tObs./Exp. Depth\tAvg. Depth\tMaxDepth"), std::string::npos);
    const size_t r0 = size_t(head) + 2;
    // Expects at least seven tabs in the row: a failed find returns npos, and npos + 1 wraps to 0,
    // which would restart the scan at the front.
    auto depthPart = [&](size_t row) {
        const std::string& s = l[r0 + row];
        size_t at = 0;
        for (int tabs = 0; tabs < 7; tabs++) at = s.find('\t', at) + 1;  // past the position cells
        return s.substr(at);
    };
    EXPECT_EQ(depthPart(0), "\t\tShort\t 5'\t101.00\t101.00\t     7");
    EXPECT_EQ(depthPart(1), "\t\tShort\t 1\t  0.00\t  0.00\t     0");
    EXPECT_EQ(depthPart(100), "\t\tShort\t 3'\t  0.00\t  0.00\t     0");
    // A profile takes 101 rows, for 0 to 100 percent, and four blank ones follow. The next type
    // therefore starts 105 rows later, and after the third one the depth part is empty.
    for (size_t r = 101; r <= 104; r++) EXPECT_EQ(depthPart(r), "\t\t") << r;
    EXPECT_EQ(depthPart(105), "\t\tMedium\t 5'\t  0.00\t  0.00\t     0");
    EXPECT_EQ(depthPart(105 * 2), "\t\tLong\t 5'\t  0.00\t  0.00\t     0");
    EXPECT_EQ(depthPart(105 * 3), "");
}
