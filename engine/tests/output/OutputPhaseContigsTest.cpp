/*
 * Drives the contig side of OutputPhase through files in a temporary directory and checks the
 * FASTA and quality text, the counters and the BAM references it leaves. ContigFiles puts paths
 * and length limits into the context, start() builds the phase and opens the files, and finish()
 * closes and commits them before a test reads them back by their final names. A test that needs
 * other settings changes the context between construction and start(). The section test instead
 * builds a column alignment and compares it with the bases and scores gathered in curContig.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "HandChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/BamAdaptor.h"
#include "output/BamProxy.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"

namespace {

/// A de novo phase whose contig files go to a temporary directory.
struct ContigFiles {
    // Declared first and so destroyed last, after the phase whose files lie in it.
    TempDir dir{"contigs"};
    HandChordGraph h;
    ScaffoldList list;
    Threshold thr;
    // Declared last and so destroyed first: the phase holds the addresses of list and thr and the
    // context of h, and must not outlive them.
    std::unique_ptr<OutputPhase> phase;

    ContigFiles() {
        Context& c = *h.g.ctx;
        c.allContigsFNAPath = dir.file("JovAllContigs.fna");
        c.allContigsQualPath = dir.file("JovAllContigs.qual");
        c.largeContigsFNAPath = dir.file("JovLargeContigs.fna");
        c.largeContigsQualPath = dir.file("JovLargeContigs.qual");
        c.allContigThresh = 100;
        c.largeContigThresh = 500;
        c.bamFlag = false;
        c.sqoFlag = true;
    }
    // Opens the files at once, so paths, limits and flags have to be in the context before this
    // call.
    OutputPhase& start() {
        phase.reset(new OutputPhase(h.g.ctx.get(), h.g.matrix, &list, &thr, nullptr));
        phase->openContigFiles();
        return *phase;
    }
    void finish() {
        phase->closeContigFiles();
        phase->commitResultFiles();
    }
    std::string file(const char* name) const { return readFileBytes(dir.file(name)); }
};

// Scores are raw byte values, not text: scoresOf(60, 40) is sixty bytes of value 40, and the
// quality file prints each as the number 40.
std::string scoresOf(size_t n, int q) { return std::string(n, char(q)); }

}  // namespace

// Sixty bases fill one line with no empty line after it; 61 give a full line and a second one with
// a single entry. An empty contig comes out as one N with quality 0, and its header says length 1.
TEST(OutputPhaseContigs, SixtyBasesALine) {
    ContigFiles f;
    // Lowered from 100 so that these short contigs reach the file, the empty one included, which
    // counts as length 1.
    f.h.g.ctx->allContigThresh = 1;
    OutputPhase& p = f.start();
    p.outputContigSeq(1, std::string(60, 'A'), scoresOf(60, 40), 3);
    p.outputContigSeq(2, std::string(61, 'c'), scoresOf(61, 7), 4);
    p.outputContigSeq(3, "", "", 0);
    f.finish();
    std::string q60;
    // Scores are separated by single spaces, with none at either end of a line.
    for (int i = 0; i < 60; i++) q60 += i ? " 40" : "40";
    std::string q61;
    for (int i = 0; i < 60; i++) q61 += i ? " 7" : "7";
    EXPECT_EQ(f.file("JovAllContigs.fna"), ">contig00001  length=60   numreads=3\n" + std::string(60, 'A') +
                                                "\n>contig00002  length=61   numreads=4\n" + std::string(60, 'c') +
                                                "\nc\n>contig00003  length=1   numreads=0\nN\n");
    EXPECT_EQ(f.file("JovAllContigs.qual"), ">contig00001  length=60   numreads=3\n" + q60 +
                                                 "\n>contig00002  length=61   numreads=4\n" + q61 +
                                                 "\n7\n>contig00003  length=1   numreads=0\n0\n");
    // The longest contig here has 61 bases, far below the large limit of 500.
    EXPECT_EQ(f.file("JovLargeContigs.fna"), "");
}

// Both limits are inclusive: 100 bases are enough for the all-contigs file and 500 for the large
// one, while 99 and 499 fall short by one.
TEST(OutputPhaseContigs, Thresholds) {
    ContigFiles f;
    OutputPhase& p = f.start();
    p.outputContigSeq(1, std::string(99, 'A'), scoresOf(99, 40), 1);   // under allContigThresh
    p.outputContigSeq(2, std::string(100, 'A'), scoresOf(100, 40), 1);
    p.outputContigSeq(3, std::string(499, 'A'), scoresOf(499, 40), 1);
    p.outputContigSeq(4, std::string(500, 'A'), scoresOf(500, 40), 1);
    f.finish();
    const std::string all = f.file("JovAllContigs.fna"), large = f.file("JovLargeContigs.fna");
    EXPECT_EQ(all.find("contig00001"), std::string::npos);
    EXPECT_NE(all.find(">contig00002  length=100 "), std::string::npos);
    EXPECT_NE(all.find(">contig00004  length=500 "), std::string::npos);
    EXPECT_EQ(large.find("contig00003"), std::string::npos);
    // Position 0 shows that no smaller contig was written ahead of this one. The large file's
    // header has one space before length, the all-contigs header two.
    EXPECT_EQ(large.find(">contig00004 length=500   numreads=1\n"), 0u);
    // Every contig is measured, written or not.
    EXPECT_EQ(p.contigLengths.size(), 4u);
    EXPECT_EQ(p.contigLengths[1], 99);
    EXPECT_EQ(p.shortContigSeqs.count(3), 1u);
    EXPECT_EQ(p.shortContigSeqs.count(4), 0u);
}

// Each counter gets its own multiple of k, so a total fed from the wrong counter shows. Contigs 2
// and 3 add k = 1 and k = 10, which gives 11, 22, 33 and so on up to 66; had the 499-base contig
// counted, the first total would be 1011.
TEST(OutputPhaseContigs, LargeContigsAddTheirCountersToTheMetricsTotals) {
    ContigFiles f;
    OutputPhase& p = f.start();
    // The six per-contig counters as the section loop leaves them before each contig.
    auto counters = [&p](int k) {
        p.numQ40Bases = 1 * k, p.numLowQBases = 2 * k;
        p.numUndercalls = 3 * k, p.numOvercalls = 4 * k, p.numHCUndercalls = 5 * k, p.numHCOvercalls = 6 * k;
    };
    counters(1000);
    p.outputContigSeq(1, std::string(499, 'A'), scoresOf(499, 40), 1);  // not large: not counted
    counters(1);
    p.outputContigSeq(2, std::string(500, 'A'), scoresOf(500, 40), 1);
    counters(10);
    p.outputContigSeq(3, std::string(700, 'A'), scoresOf(700, 40), 1);
    f.finish();
    // Listed in the order of the multipliers in the lambda, so that entry i must be 11 * (i + 1).
    const int64_t totals[] = {p.largeQ40Bases, p.largeLowQBases, p.largeUndercalls,
                              p.largeOvercalls, p.largeHCUndercalls, p.largeHCOvercalls};
    for (int i = 0; i < 6; i++) EXPECT_EQ(totals[i], 11 * (i + 1)) << i;
}

TEST(OutputPhaseContigs, ScaffoldOnlyKeepsCountsWithoutFiles) {
    ContigFiles f;
    f.h.g.ctx->scaffoldFlag = true;
    // Has to be set before start(), because the test uses the phase's bamProxy right after it.
    f.h.g.ctx->bamFlag = true;
    // Indexed by contig number, so entry 0 is only a filler and contig 1 finds its two ends at
    // index 1.
    f.list.contigEndModes = {{"", ""}, {"NoEdges", "LargeRep"}};
    OutputPhase& p = f.start();
    ASSERT_TRUE(p.bamProxy->openAssyTmpFile(f.dir.file(".TempBamAssyMetadata"), f.dir.file("x.bam"), false));
    p.outputContigSeq(1, std::string(600, 'A'), scoresOf(600, 40), 1);
    f.finish();
    EXPECT_NE(access(f.dir.file("JovAllContigs.fna").c_str(), F_OK), 0);
    EXPECT_EQ(p.contigLengths[1], 600);
    // NoEdges is class 0 and LargeRep class 4, so each end adds one to its slot. At 600 bases the
    // contig passes both limits, and the two tallies agree.
    EXPECT_EQ(p.allEndCounts, (std::vector<int>{1, 0, 0, 0, 1}));
    EXPECT_EQ(p.largeEndCounts, (std::vector<int>{1, 0, 0, 0, 1}));
    const auto& refs = p.bamProxy->adaptor().references();
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0].RefName, "contig00001");
    EXPECT_EQ(refs[0].RefLength, 600);
    p.bamProxy->closeFile();
}

TEST(OutputPhaseContigs, EndAndGapClasses) {
    struct End {
        const char* name;
        int cls;
    };
    // A name without a class of its own falls into class 3, and so does the empty one.
    for (const End& e : {End{"NoEdges", 0}, End{"OneEdge", 1}, End{"TwoEdges", 2}, End{"LargeRep", 4},
                         End{"Other", 3}, End{"", 3}})
        EXPECT_EQ(OutputPhase::getEndModeValue(e.name), e.cls) << e.name;
    struct Gap {
        const char *a, *b;
        int cls;
    };
    // A single NoEdges gives class 1 on whichever side it stands. Without one, a LargeRep on
    // either side gives 5, two OneEdge ends give 2, and the remaining mixes give 4.
    const Gap gaps[] = {{"NoEdges", "NoEdges", 0}, {"NoEdges", "LargeRep", 1}, {"TwoEdges", "NoEdges", 1},
                        {"OneEdge", "OneEdge", 2}, {"OneEdge", "LargeRep", 5}, {"LargeRep", "TwoEdges", 5},
                        {"OneEdge", "TwoEdges", 4}, {"Other", "Other", 4}};
    std::vector<int> counts;
    OutputPhase::initGapCounts(counts);
    for (const Gap& g : gaps) {
        EXPECT_EQ(OutputPhase::getGapModeValue(g.a, g.b), g.cls) << g.a << " " << g.b;
        OutputPhase::addToGapCounts(counts, g.a, g.b);
    }
    // The eight pairs tallied by class; no pair above yields 3 or 6, so those slots stay 0.
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 0, 2, 2, 0}));
}

TEST(OutputPhaseContigs, ReverseEntries) {
    ContigFiles f;
    OutputPhase& p = f.start();
    const std::string fna = f.dir.file("r.fna"), qual = f.dir.file("r.qual");
    FILE* a = fopen(fna.c_str(), "w");
    FILE* b = fopen(qual.c_str(), "w");
    // The last argument asks for the reverse complement: AACGt read backwards is tGCAA, and its
    // complement is aCGTT, with each base keeping its case. The scores are only reversed, so they
    // stay with their bases.
    p.outputFormattedSeqQual(a, b, "AACGt", std::string("\x01\x02\x03\x04\x05", 5), true);
    fclose(a);
    fclose(b);
    EXPECT_EQ(readFileBytes(fna), "aCGTT\n");
    EXPECT_EQ(readFileBytes(qual), "5 4 3 2 1\n");
    f.finish();
}

// Consensus quality decides the case; gap columns add nothing.
TEST(OutputPhaseContigs, SectionsCollectTheConsensus) {
    ContigFiles f;
    Chord* c = f.h.chord(HandChordGraph::cycle(40));
    // One read covers columns 0 to 19 and forty cover 20 to 39, so that weak and strong support
    // give scores on both sides of 40.
    f.h.reads(1, {{c, 0, 20}});
    f.h.reads(40, {{c, 20, 20}});
    OutputPhase& p = f.start();
    ScaffoldIterJob job;
    ChordRegion r;
    r.chordId = c->getId();
    r.endCol = c->getLength();
    job.regions.assign(1, r);
    job.sectionEndCol = r.endCol;
    p.setupAlignmentObject(&job);
    const Alignment* a = job.alignment;
    // The chord is passed in two column ranges, [0, 25) and [25, 40), and both have to end up in
    // the same consensus.
    p.outputContigSection(true, false, 0, 5, job.alignment, 0, 25);
    p.outputContigSection(true, true, 0, 5, job.alignment, 25, 40);
    const std::string& s = p.curContig->consensus;
    ASSERT_EQ(s.size(), 40u);
    int lower = 0, upper = 0;
    for (int col = 0, k = 0; col < 40; col++) {
        // col counts alignment columns and k counts emitted bases; a gap column advances col
        // alone, which keeps the two in step.
        if (a->getConsensus(col) == '-') continue;
        // Scores below 40 give lower case, 40 and above upper case. The two base counters checked
        // at the end split at the same value.
        const bool low = a->getScore(col) < 40;
        EXPECT_EQ(bool(islower(static_cast<unsigned char>(s[size_t(k)]))), low) << col;
        EXPECT_EQ(int(static_cast<unsigned char>(p.curContig->quals[size_t(k)])), a->getScore(col));
        (low ? lower : upper)++;
        k++;
    }
    EXPECT_GT(lower, 0);  // the mapping walk meets high qualities too
    EXPECT_EQ(p.numLowQBases, lower);
    EXPECT_EQ(p.numQ40Bases, upper);
    EXPECT_EQ(p.curContig->number, 5);
    f.finish();
}
