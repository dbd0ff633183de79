/*
 * These tests feed contigs and gaps to the output phase in layout order and check the sequence,
 * quality and layout files along with the running totals. The order is open, pieces, close,
 * commit: a change of scaffold index ends the previous scaffold, and closing ends the last one.
 * Contigs that follow each other without a gap merge into one run, and a gap starts a new run.
 * Isotig output reuses the scaffold slots but writes a contig shared by several isotigs only once.
 * Numbers are handed out as scaffolds are written, so suppressed ones leave no hole.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ChordRegion.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"

namespace {

// Holds what the phase points to, with `phase` last so that it is destroyed first. Scaffolds are
// added to `list`, and their indexes are what the output calls take.
struct ScaffoldFixture {
    ChordGraphSetup g{true};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;

    explicit ScaffoldFixture(bool scaffoldOption = false) {
        // The result files are created inside typeDir, so the folder has to exist before any are
        // opened.
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->scaffoldFlag = scaffoldOption;
        // Contigs of 500 bases or more count as large; the large contig test sits exactly on this
        // limit.
        g.ctx->largeContigThresh = 500;
    }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
    /// A scaffold slot whose regions carry the given contigs (flip flags per contig).
    int scaffold(const std::vector<int>& contigs = {}, const std::vector<bool>& flips = {}) {
        Scaffold* s = new Scaffold();
        // The id equals the slot's index in the list, so the returned value works both as the
        // index passed to the output calls and for reaching the slot through `list.scaffolds`.
        s->id = int(list.scaffolds.size());
        for (size_t i = 0; i < contigs.size(); i++) {
            ChordRegion r;
            r.chordId = int(i);
            r.endCol = 10;
            r.contigNum = contigs[i];
            r.inContig = 1;
            // A flip list shorter than the contig list leaves the remaining contigs forward, so
            // most callers pass none.
            r.flipFlag = i < flips.size() && flips[i];
            s->regions.push_back(r);
        }
        list.scaffolds.push_back(s);
        return s->id;
    }
    std::string file(const char* name) const { return readFileBytes(g.ctx->typeDir + "/" + name); }
};

// Qualities are raw values and not printable characters: quals(2, 30) holds two bytes of value 30,
// which the quality file prints as "30 30".
std::string quals(size_t n, int q) { return std::string(n, char(q)); }

/// The FASTA body of bases, 60 a line.
std::string body(const std::string& bases) {
    std::string out;
    // substr stops at the end of the string, so the last line may be shorter: 550 bases give nine
    // lines of 60 and one of 10. An empty string gives no lines.
    for (size_t i = 0; i < bases.size(); i += 60) out += bases.substr(i, 60) + "\n";
    return out;
}

/// 300 bases, a gap of 50, 200 bases.
void writeThreePieces(OutputPhase& p, int scaffoldIdx) {
    // The gap call takes no scaffold index; it applies to the scaffold opened by the contig call
    // before it.
    p.outputScaffoldContigSeq(scaffoldIdx, 1, std::string(300, 'A'), quals(300, 40));
    p.outputScaffoldGapSeq(50);
    p.outputScaffoldContigSeq(scaffoldIdx, 2, std::string(200, 'C'), quals(200, 30));
}

}  // namespace

TEST(OutputPhaseScaffoldSeqs, ContigGapContig) {
    ScaffoldFixture f;
    const int s = f.scaffold();
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    writeThreePieces(p, s);
    p.closeScaffoldFiles();
    p.commitResultFiles();

    const std::string bases = std::string(300, 'A') + std::string(50, 'N') + std::string(200, 'C');
    EXPECT_EQ(f.file("JovScaffolds.fna"), ">scaffold00001  length=550\n" + body(bases));
    // Layout coordinates are 1-based and inclusive and run through the gap: 300 bases end at 300,
    // the gap covers 301 to 350, and the last 200 bases cover 351 to 550. Gaps take a piece number
    // of their own.
    EXPECT_EQ(f.file("JovScaffolds.txt"),
              "scaffold00001\t1\t300\t1\tW\tcontig00001\t1\t300\t+\n"
              "scaffold00001\t301\t350\t2\tN\t50\tfragment\tyes\n"
              "scaffold00001\t351\t550\t3\tW\tcontig00002\t1\t200\t+\n");
    // Quality values: line 6 (positions 301..360) opens with fifty zeros.
    const std::string qual = f.file("JovScaffolds.qual");
    EXPECT_EQ(qual.substr(0, qual.find('\n') + 1), ">scaffold00001  length=550\n");
    std::vector<std::string> lines;
    // Only text ended by a newline becomes a line, so the count below also fails if the last line
    // is unterminated. It expects one header plus ten lines for 550 values.
    for (size_t b = 0, e; (e = qual.find('\n', b)) != std::string::npos; b = e + 1) lines.push_back(qual.substr(b, e - b));
    ASSERT_EQ(lines.size(), 11u);
    std::string gapLine;
    for (int i = 0; i < 50; i++) gapLine += "0 ";
    // Values are separated by single spaces with none at the line end, so the tenth 30 has no
    // space after it.
    for (int i = 0; i < 10; i++) gapLine += i < 9 ? "30 " : "30";
    EXPECT_EQ(lines[6], gapLine);
    // scaffoldNumbers goes from list index to the output number, which starts at 1;
    // scaffoldLengths is keyed by that output number and includes the gap. Piece lengths leave the
    // gap out.
    EXPECT_EQ(p.scaffoldNumbers.at(s), 1);
    EXPECT_EQ(p.scaffoldLengths.at(1), 550);
    EXPECT_EQ(p.scaffoldPieceLengths, (std::vector<int>{300, 200}));
}

TEST(OutputPhaseScaffoldSeqs, ScaffoldOptionWritesRunsAndTheContigLayout) {
    ScaffoldFixture f(true);
    const int s = f.scaffold();
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    writeThreePieces(p, s);
    p.closeScaffoldFiles();
    p.commitResultFiles();

    // With the scaffold option, runs between gaps are named by scaffold number and run number. The
    // same layout in terms of contigs goes to a separate file, and the runs get sequence and
    // quality files of their own.
    EXPECT_EQ(f.file("JovScaffolds.txt"),
              "scaffold00001\t1\t300\t1\tW\tsctg_0001_0001\t1\t300\t+\n"
              "scaffold00001\t301\t350\t2\tN\t50\tfragment\tyes\n"
              "scaffold00001\t351\t550\t3\tW\tsctg_0001_0002\t1\t200\t+\n");
    EXPECT_EQ(f.file("JovContigScaffolds.txt"),
              "scaffold00001\t1\t300\t1\tW\tcontig00001\t1\t300\t+\n"
              "scaffold00001\t301\t350\t2\tN\t50\tfragment\tyes\n"
              "scaffold00001\t351\t550\t3\tW\tcontig00002\t1\t200\t+\n");
    EXPECT_EQ(f.file("JovScaffoldContigs.fna"), ">sctg_0001_0001  length=300\n" + body(std::string(300, 'A')) +
                                                    ">sctg_0001_0002  length=200\n" + body(std::string(200, 'C')));
    const std::string q = f.file("JovScaffoldContigs.qual");
    // The second run's qualities must start with contig 2's value of 30; a leading 40 would mean
    // values carried over from the first run.
    EXPECT_NE(q.find(">sctg_0001_0002  length=200\n30 30"), std::string::npos);
    EXPECT_EQ(p.scaffoldPieceLengths, (std::vector<int>{300, 200}));
}

// Each contig keeps its own layout row, but with no gap between them the two form one piece of 4 +
// 2 = 6 bases.
TEST(OutputPhaseScaffoldSeqs, ContigsWithoutGapShareOneRun) {
    ScaffoldFixture f;
    const int s = f.scaffold();
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    p.outputScaffoldContigSeq(s, 4, "ACGT", quals(4, 40));
    p.outputScaffoldContigSeq(s, 5, "GG", quals(2, 40));
    p.closeScaffoldFiles();
    p.commitResultFiles();
    EXPECT_EQ(f.file("JovScaffolds.txt"),
              "scaffold00001\t1\t4\t1\tW\tcontig00004\t1\t4\t+\n"
              "scaffold00001\t5\t6\t2\tW\tcontig00005\t1\t2\t+\n");
    EXPECT_EQ(p.scaffoldPieceLengths, std::vector<int>{6});
    // One run: its outer ends are contig 4's 5' and contig 5's 3'.
    EXPECT_EQ(p.scaffoldInfo.contigEnds, (std::vector<std::pair<int, int>>{{4, 0}, {5, 1}}));
}

TEST(OutputPhaseScaffoldSeqs, SuppressedScaffoldLeavesNoNumberGap) {
    ScaffoldFixture f;
    const int dropped = f.scaffold();
    const int kept = f.scaffold();
    // The flag is set before any output. The dropped scaffold still goes through the same contig
    // call as the kept one, but reaches neither the files nor the number map and piece lengths.
    f.list.scaffolds[size_t(dropped)]->suppressed = true;
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    p.outputScaffoldContigSeq(dropped, 1, "AAAA", quals(4, 40));
    p.outputScaffoldContigSeq(kept, 2, "CC", quals(2, 40));
    p.closeScaffoldFiles();
    p.commitResultFiles();
    EXPECT_EQ(f.file("JovScaffolds.fna"), ">scaffold00001  length=2\nCC\n");
    EXPECT_EQ(f.file("JovScaffolds.txt"), "scaffold00001\t1\t2\t1\tW\tcontig00002\t1\t2\t+\n");
    EXPECT_EQ(p.scaffoldNumbers.count(dropped), 0u);
    EXPECT_EQ(p.scaffoldNumbers.at(kept), 1);
    EXPECT_EQ(p.scaffoldPieceLengths, std::vector<int>{2});
}

TEST(OutputPhaseScaffoldSeqs, EndAndGapModes) {
    // The list is indexed by contig number, so entry 0 is a filler that keeps contig 1 at index 1.
    ScaffoldFixture f;
    // Contigs 1..3 with (5', 3') modes; contig 0 and contigs beyond the list are "Other".
    f.list.contigEndModes = {{"", ""}, {"NoEdges", "OneEdge"}, {"OneEdge", "TwoEdges"}, {"LargeRep", "NoEdges"}};
    const int s = f.scaffold();
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    p.outputScaffoldContigSeq(s, 1, "AAAA", quals(4, 40));
    p.outputScaffoldGapSeq(5);
    p.outputScaffoldContigSeq(s, 2, "CCCC", quals(4, 40));
    p.outputScaffoldGapSeq(5);
    p.outputScaffoldContigSeq(s, 3, "GGGG", quals(4, 40));
    p.closeScaffoldFiles();
    // Ends: (1,5') NoEdges, (1,3') OneEdge | (2,5') OneEdge, (2,3') TwoEdges | (3,5') LargeRep, (3,3') NoEdges.
    EXPECT_EQ(p.gapClasses.at(std::make_pair(1, 0)), 2);  // OneEdge / OneEdge
    EXPECT_EQ(p.gapClasses.at(std::make_pair(1, 1)), 5);  // TwoEdges / LargeRep
    EXPECT_EQ(p.gapClasses.size(), 2u);
    // The end count slots are in the order NoEdges, OneEdge, TwoEdges, Other, LargeRep. Three
    // contigs have six ends, which split as 2, 2, 1, 0, 1; only contig 1's 5' and contig 3's 3'
    // are also scaffold ends.
    EXPECT_EQ(p.scaffoldEndCounts, (std::vector<int>{2, 0, 0, 0, 0}));      // both scaffold ends NoEdges
    EXPECT_EQ(p.scaffoldLargeEndCounts, (std::vector<int>{2, 2, 1, 0, 1}));  // every contig end
    // The gap counts are indexed by class, so the two gaps above appear in slots 2 and 5.
    EXPECT_EQ(p.scaffoldGapCounts, (std::vector<int>{0, 0, 1, 0, 0, 1, 0}));
}

TEST(OutputPhaseScaffoldSeqs, TotalsAddUpOverScaffolds) {
    ScaffoldFixture f;
    const int a = f.scaffold(), b = f.scaffold();
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    p.outputScaffoldContigSeq(a, 7, "AAA", quals(3, 40));
    // The new index finishes scaffold `a` and opens the next, so coordinates and piece numbers
    // start again at 1 in the second scaffold's rows.
    p.outputScaffoldContigSeq(b, 8, "CC", quals(2, 40));
    p.outputScaffoldGapSeq(3);
    p.outputScaffoldContigSeq(b, 9, "G", quals(1, 40));
    p.closeScaffoldFiles();
    p.commitResultFiles();
    EXPECT_EQ(f.file("JovScaffolds.txt"),
              "scaffold00001\t1\t3\t1\tW\tcontig00007\t1\t3\t+\n"
              "scaffold00002\t1\t2\t1\tW\tcontig00008\t1\t2\t+\n"
              "scaffold00002\t3\t5\t2\tN\t3\tfragment\tyes\n"
              "scaffold00002\t6\t6\t3\tW\tcontig00009\t1\t1\t+\n");
    // No end modes are set, so every end falls into "Other". The totals have to add up: two ends
    // for each of two scaffolds is 4, and two ends for each of three contigs is 6.
    EXPECT_EQ(p.scaffoldEndCounts, (std::vector<int>{0, 0, 0, 4, 0}));  // 4 scaffold ends, all "Other"
    EXPECT_EQ(p.scaffoldLargeEndCounts, (std::vector<int>{0, 0, 0, 6, 0}));
    EXPECT_EQ(p.scaffoldGapCounts, (std::vector<int>{0, 0, 0, 0, 1, 0, 0}));  // "Other" on both sides
    EXPECT_EQ(p.scaffoldPieceLengths, (std::vector<int>{3, 2, 1}));
    // The second length includes its gap: 2 + 3 + 1 = 6.
    EXPECT_EQ(p.scaffoldLengths, (std::map<int, int>{{1, 3}, {2, 6}}));
}

TEST(OutputPhaseScaffoldSeqsDeathTest, BrokenLayouts) {
    // The threadsafe style runs the test program again for each death check instead of continuing
    // from a bare fork, so the set-up before the check is repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    {
        SCOPED_TRACE("gap before any contig");
        ScaffoldFixture f;
        OutputPhase& p = f.start();
        p.openScaffoldFiles();
        // A gap needs a contig before it in order to have a left side. The check ends the process
        // with status 255 and prints the failed condition, which the pattern matches.
        EXPECT_EXIT(p.outputScaffoldGapSeq(10), ::testing::ExitedWithCode(255),
                    "scaffoldInfo.lastContigId != INTNULL");
    }
    {
        SCOPED_TRACE("scaffold ending in a gap");
        ScaffoldFixture f;
        const int s = f.scaffold();
        OutputPhase& p = f.start();
        p.openScaffoldFiles();
        p.outputScaffoldContigSeq(s, 1, "AAAA", quals(4, 40));
        // This gap follows a contig and is accepted, so it stays outside the death check. It
        // leaves lastContigId unset until another contig arrives, so closing now hits the same
        // condition.
        p.outputScaffoldGapSeq(10);
        EXPECT_EXIT(p.closeScaffoldFiles(), ::testing::ExitedWithCode(255), "scaffoldInfo.lastContigId != INTNULL");
    }
}

TEST(OutputPhaseScaffoldSeqs, ClosingUnopenedFilesDoesNothing) {
    ScaffoldFixture f;
    OutputPhase& p = f.start();
    // Closing must not register or create any result when nothing was opened.
    p.closeScaffoldFiles();
    EXPECT_EQ(p.results.size(), 0u);
}

namespace {

// Adds cDNA mode and isotig numbering to the scaffold fixture. The scaffold option stays off
// because the base is built with its default argument.
struct IsotigSeqFixture : ScaffoldFixture {
    IsotigSeqFixture() {
        g.ctx->cDNAMode = true;
    }
    OutputPhase& startIsotigs() {
        OutputPhase& p = start();
        // The flag is set before the files are opened, and isotig contigs may be output only after
        // this call returns.
        p.isotigOutput = true;
        p.openIsotigFiles();
        return p;
    }
    int isotig(int isogroup, int isotigNum, int status, const std::vector<int>& contigs,
               const std::vector<bool>& flips = {}) {
        const int i = scaffold(contigs, flips);
        // Status 0 together with an isotig number gives an "isotig" name. Any other status, or
        // INTNULL as the number, makes the output use the contig's name, as the naming test shows.
        list.scaffolds[size_t(i)]->isogroupNum = isogroup;
        list.scaffolds[size_t(i)]->isotigNum = isotigNum;
        list.scaffolds[size_t(i)]->isotigStatus = status;
        return i;
    }
};

}  // namespace

TEST(OutputPhaseIsotigSeqs, SharedContigWrittenOnceAndListedByBoth) {
    IsotigSeqFixture f;
    const int a = f.isotig(3, 1, 0, {1, 2});
    const int b = f.isotig(3, 2, 0, {1, 4}, {false, true});
    OutputPhase& p = f.startIsotigs();
    // Read 5 is listed twice but counted once, so contig 1 reports numreads=2. The contigs after
    // it report 0, so the list does not carry over from one contig to the next.
    p.isotigReads = {5, 6, 5};
    p.outputIsotigContigSeq(a, 1, "AACC", quals(4, 40));
    p.outputIsotigContigSeq(a, 2, "GGG", quals(3, 40));
    EXPECT_EQ(p.scaffoldInfo.isotigName, "isotig00001");
    // Contig 1 was already written for the first isotig. Its bases and layout row go into this
    // isotig as well, but it gets no second contig record.
    p.outputIsotigContigSeq(b, 1, "AACC", quals(4, 40));
    EXPECT_EQ(p.scaffoldInfo.isotigName, "isotig00002");
    // The bases arrive in isotig orientation. The contig file holds the contig's own strand, so
    // ACGG is written there as its reverse complement CCGT and the layout row is marked -.
    p.outputIsotigContigSeq(b, 4, "ACGG", quals(4, 20));  // used reverse-complemented
    EXPECT_EQ(p.scaffoldInfo.scaffoldNum, 2);
    EXPECT_EQ(p.scaffoldInfo.scaffoldLen, 8);
    p.closeIsotigFiles();
    p.commitResultFiles();

    const std::string contigs = readFileBytes(f.g.ctx->allContigsFNAPath);
    EXPECT_EQ(contigs,
              ">contig00001  length=4  numreads=2  gene=isogroup00003  status=isotig\nAACC\n"
              ">contig00002  length=3  numreads=0  gene=isogroup00003  status=isotig\nGGG\n"
              ">contig00004  length=4  numreads=0  gene=isogroup00003  status=isotig\nCCGT\n");
    EXPECT_EQ(readFileBytes(f.g.ctx->isotigsScaffoldsPath),
              "isotig00001\t1\t4\t1\tW\tcontig00001\t1\t4\t+\n"
              "isotig00001\t5\t7\t2\tW\tcontig00002\t1\t3\t+\n"
              "isotig00002\t1\t4\t1\tW\tcontig00001\t1\t4\t+\n"
              "isotig00002\t5\t8\t2\tW\tcontig00004\t1\t4\t-\n");
    EXPECT_NE(readFileBytes(f.g.ctx->isotigsFNAPath).find(">isotig00002  gene=isogroup00003  length=8"),
              std::string::npos);
    EXPECT_EQ(p.contigLengths, (std::map<int, int>{{1, 4}, {2, 3}, {4, 4}}));
    EXPECT_EQ(p.shortContigSeqs.at(4), "ACGG");  // as appended to the isotig
    // Four contig calls give three counted contigs, because the shared one is counted once.
    EXPECT_EQ(p.contigStatusCounts.at(0), 3);
    EXPECT_EQ(p.contigInIsotig.size(), 1001u);  // grown past contig 1 by 1000
}

TEST(OutputPhaseIsotigSeqs, StatusWordAndNames) {
    IsotigSeqFixture f;
    // Number 9 is given here, yet status 7 wins: the sequence is named by its contig, and the
    // status word becomes "limit".
    const int limited = f.isotig(5, 9, 7, {11});
    const int lone = f.isotig(6, INTNULL, 1, {12});
    const int iso = f.isotig(7, 10, 0, {13});
    OutputPhase& p = f.startIsotigs();
    p.outputIsotigContigSeq(limited, 11, "ACGT", quals(4, 40));
    EXPECT_EQ(p.scaffoldInfo.isotigName, "contig00011");  // not an isotig: named by its contig
    p.outputIsotigContigSeq(lone, 12, "", "");  // no bases: only the isotig begins
    EXPECT_EQ(p.scaffoldInfo.isotigName, "contig00012");
    EXPECT_EQ(p.scaffoldInfo.contigCount, 0);
    p.outputIsotigContigSeq(iso, 13, "", "");
    EXPECT_EQ(p.scaffoldInfo.isotigName, "isotig00010");
    p.closeIsotigFiles();
    p.commitResultFiles();
    EXPECT_EQ(readFileBytes(f.g.ctx->allContigsFNAPath),
              ">contig00011  length=4  numreads=0  gene=isogroup00005  status=limit\nACGT\n");
    // The two calls without bases set a name but add no contig, so only status 7 is counted.
    EXPECT_EQ(p.contigStatusCounts, (std::map<int, int>{{7, 1}}));
}

TEST(OutputPhaseIsotigSeqs, LargeContigAddsTheCountersOnce) {
    IsotigSeqFixture f;
    const int a = f.isotig(1, 1, 0, {3});
    const int b = f.isotig(1, 2, 0, {3});
    OutputPhase& p = f.startIsotigs();
    // The phase's per-contig quality counters are set by hand. The first call adds them to the
    // large contig totals; the second has the same contig and must not, or the first total would
    // be 960 instead of 480.
    p.numQ40Bases = 480;
    p.numLowQBases = 20;
    p.numUndercalls = 2;
    p.outputIsotigContigSeq(a, 3, std::string(500, 'A'), quals(500, 40));
    p.outputIsotigContigSeq(b, 3, std::string(500, 'A'), quals(500, 40));
    EXPECT_EQ(p.largeQ40Bases, 480);
    EXPECT_EQ(p.largeLowQBases, 20);
    EXPECT_EQ(p.largeUndercalls, 2);
    // A contig at the 500-base limit is large, so its sequence is not kept among the short ones.
    EXPECT_EQ(p.shortContigSeqs.count(3), 0u);
}

TEST(OutputPhaseScaffoldSeqs, MetricsShowTheRunTotals) {
    ScaffoldFixture f;
    FILE* metrics = tmpfile();
    ASSERT_NE(metrics, nullptr);
    f.g.ctx->metricsFile = metrics;
    SeqFile* reads = new SeqFile("reads.fna", f.g.ctx.get(), InputFile::FASTA_FILE);
    reads->numPairedReads = 2;  // scaffold metrics come with pairs
    f.g.store->sfmList.push_back(reads);
    const int a = f.scaffold(), b = f.scaffold();
    OutputPhase& p = f.start();
    p.openScaffoldFiles();
    p.outputScaffoldContigSeq(a, 7, "AAA", quals(3, 40));
    p.outputScaffoldContigSeq(b, 8, "CC", quals(2, 40));
    p.outputScaffoldGapSeq(3);
    p.outputScaffoldContigSeq(b, 9, "G", quals(1, 40));
    p.closeScaffoldFiles();
    // These counts for large contigs are separate from the scaffold totals built up by the calls
    // above. One and two out of three print as 33.3% and 66.7%.
    p.largeEndCounts = {1, 2, 0, 0, 0};
    p.writeMetrics();
    // The context must not keep a pointer to the stream that is closed below.
    f.g.ctx->metricsFile = nullptr;
    std::string text;
    // The rewind also lets the stream switch from writing to reading, which needs a reposition in
    // between.
    rewind(metrics);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, metrics)) > 0;) text.append(buf, n);
    fclose(metrics);
    // Four scaffold ends and one gap, all "Other": the last scaffold alone has two and one.
    EXPECT_NE(text.find("\t\tscaffoldEndMetrics\n\t\t{\n\t\t\tNoEdges   = 0, 0.0%;\n\t\t\tOneEdge   = 0, 0.0%;\n"
                        "\t\t\tTwoEdges  = 0, 0.0%;\n\t\t\tManyEdges = 4, 100.0%;\n"),
              std::string::npos)
        << text;
    // Class 4, the gap with "Other" on both sides, is printed as MultiEdges, just as end slot 3 is
    // printed as ManyEdges above.
    EXPECT_NE(text.find("\t\t\tMultiEdges    = 1, 100.0%;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tlargeContigEndMetrics\n\t\t{\n\t\t\tNoEdges   = 1, 33.3%;\n\t\t\tOneEdge   = 2, 66.7%;\n"),
              std::string::npos)
        << text;
}

TEST(OutputPhaseIsotigSeqs, DroppedIsotigGivesItsNumberBack) {
    IsotigSeqFixture f;
    const int a = f.isotig(1, 1, 0, {1});
    const int dropped = f.isotig(1, 2, 0, {2});
    const int c = f.isotig(1, 3, 0, {3});
    f.list.scaffolds[size_t(dropped)]->suppressed = true;
    OutputPhase& p = f.startIsotigs();
    p.outputIsotigContigSeq(a, 1, "AAAA", quals(4, 40));
    p.outputIsotigContigSeq(dropped, 2, "CCCC", quals(4, 40));
    // The dropped isotig holds number 2 while it is being written. The number is given back when
    // the next isotig starts, so the running number stays at 2.
    EXPECT_EQ(p.scaffoldInfo.scaffoldNum, 2);
    p.outputIsotigContigSeq(c, 3, "GGGG", quals(4, 40));
    EXPECT_EQ(p.scaffoldInfo.scaffoldNum, 2);  // the dropped one's number
    p.closeIsotigFiles();
    p.commitResultFiles();
    const std::string fna = readFileBytes(f.g.ctx->isotigsFNAPath);
    EXPECT_NE(fna.find(">isotig00001"), std::string::npos);
    EXPECT_EQ(fna.find(">isotig00002"), std::string::npos);
    // The name follows the isotig number stored in the scaffold, so the third keeps isotig00003
    // although it is the second one written.
    EXPECT_NE(fna.find(">isotig00003"), std::string::npos);
    EXPECT_EQ(p.isotigLengths.size(), 2u);
}
