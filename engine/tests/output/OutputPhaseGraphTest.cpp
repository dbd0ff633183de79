/*
 * Builds small chord graphs and scaffold lists by hand, has OutputPhase write its contig graph
 * file from them and checks the tab-separated lines, sorted by their first character.
 * writeContigGraph is called on its own here, so the tests themselves fill in the contig lengths,
 * short sequences and scaffold numbers it reads from the phase. The last test opens the scaffold
 * files and starts two scaffolds in a row to see that nothing of the first stays behind. Result
 * files are looked at only after commitResultFiles.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HandChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "scaffold/PairFlow.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"

namespace {

// Picks the lines of one kind. Contig lines start with their number, so '0' selects any line that
// begins with a digit; other kinds match the first character itself. Text after the last newline
// is not returned.
std::vector<std::string> linesOf(const std::string& t, char kind) {
    std::vector<std::string> v;
    for (size_t b = 0, e; (e = t.find('\n', b)) != std::string::npos; b = e + 1) {
        const std::string l = t.substr(b, e - b);
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can have.
        const bool contigLine = !l.empty() && isdigit(static_cast<unsigned char>(l[0]));
        if ((kind == '0' && contigLine) || (!l.empty() && l[0] == kind)) v.push_back(l);
    }
    return v;
}

// With a null chord this makes a gap: INTNULL as chord id, a fixed 50 columns and inContig false.
// Those 50 columns are what the S line later shows as gapOther:50.
ChordRegion region(const Chord* c, int contig, int scaffold, bool flip = false, int otherId = 0) {
    ChordRegion r;
    r.chordId = c != nullptr ? c->getId() : INTNULL;
    r.endCol = c != nullptr ? c->getLength() : 50;
    r.contigNum = contig;
    r.scaffoldId = scaffold;
    r.flipFlag = flip;
    r.otherId = otherId;
    r.inContig = c != nullptr;
    return r;
}

}  // namespace

TEST(OutputPhaseGraph, GraphFileLines) {
    TempDir dir("graph");
    HandChordGraph h;
    h.g.ctx->typeDir = dir.path();
    Chord* z = h.chord(HandChordGraph::cycle(40, 3));
    Chord* a = h.chord(HandChordGraph::cycle(40));
    Chord* b = h.chord(HandChordGraph::cycle(40, 1));
    Chord* c = h.chord(HandChordGraph::cycle(40, 2));
    Chord* d = h.chord(HandChordGraph::randomBases(40, 5));
    h.reads(3, {{z, 20, 20}, {a, 0, 40}, {b, 0, 20}});  // z 3' - a 5', a 3' - b 5'
    h.reads(1, {{b, 20, 20}, {c, 0, 20}});              // inside contig 2: no C line
    // These ids agree with the contig numbers given to the regions below. b and c share contig 2,
    // so the read that joins them stays inside one contig.
    z->contigId = 4;
    a->contigId = 1;
    b->contigId = 2;
    c->contigId = 2;
    d->contigId = 3;

    ScaffoldList list;
    Scaffold* s1 = new Scaffold();
    s1->regions = {region(a, 1, 0), region(nullptr, INTNULL, 0), region(b, 2, 0, true), region(c, 2, 0, true)};
    // Runs parallel to regions and gets one default entry for each of them.
    s1->secondRegions.assign(s1->regions.size(), ChordRegion());
    s1->seqLen = 900;
    list.addScaffold(s1);
    Scaffold* s2 = new Scaffold();
    s2->regions = {region(d, 3, 1, false, 1)};  // a copy placed into a gap elsewhere
    s2->secondRegions.assign(1, ChordRegion());
    s2->seqLen = 40;
    list.addScaffold(s2);
    Scaffold* s3 = new Scaffold();
    s3->regions = {region(z, 4, 2)};
    s3->secondRegions.assign(1, ChordRegion());
    s3->seqLen = 30;
    list.addScaffold(s3);
    // The second field chooses the column of the line: 0 goes to the first list and 1 to the
    // second. The two entries with 0 come out in the opposite order, 4/1/5.0 before 3/2/10.0.
    list.pairFlows[0] = {{1, 0, 3, 2, 10.0f}, {1, 1, 2, 5, -3.5f}, {1, 0, 4, 1, 5.0f}};
    list.pairFlows[1] = {{2, 1, 5, 4, 120.0f}};

    Threshold thr;
    OutputPhase p(h.g.ctx.get(), h.g.matrix, &list, &thr, nullptr);
    // Contig 3, which occurs only as a copy, has no length here.
    p.contigLengths = {{1, 120}, {2, 600}, {4, 40}};
    p.shortContigSeqs = {{1, "ACGTA"}, {4, "GGG"}};
    // s1 alone gets a scaffold number, and it is the one scaffold with an S line.
    p.scaffoldNumbers = {{s1->id, 1}};
    p.scaffoldLengths = {{1, 900}};
    p.writeContigGraph();
    p.commitResultFiles();
    const std::string t = readFileBytes(dir.file("JovContigGraph.txt"));

    const std::vector<std::string> contigs = linesOf(t, '0');
    ASSERT_EQ(contigs.size(), 3u) << t;  // contig 3 is a copy: no line
    EXPECT_EQ(contigs[0].substr(0, 18), "1\tcontig00001\t120\t");
    EXPECT_EQ(contigs[1].substr(0, 18), "2\tcontig00002\t600\t");
    EXPECT_EQ(contigs[2].substr(0, 17), "4\tcontig00004\t40\t");

    const std::vector<std::string> links = linesOf(t, 'C');
    ASSERT_EQ(links.size(), 2u) << t;
    // A link may be written from either of its ends, so both spellings pass. The closing 3 is the
    // number of reads laid across the join.
    for (const std::string& l : links)
        EXPECT_TRUE(l == "C\t4\t3'\t1\t5'\t3" || l == "C\t1\t5'\t4\t3'\t3" || l == "C\t1\t3'\t2\t5'\t3" ||
                    l == "C\t2\t5'\t1\t3'\t3")
            << l;

    // b and c are neighbouring regions of contig 2 and merge into one entry; their flip flag gives
    // the minus sign.
    EXPECT_EQ(linesOf(t, 'S'), std::vector<std::string>{"S\t1\t900\t1:+;gapOther:50;2:-"});

    // Contigs of one region get I lines; contig 2 has two regions.
    const std::vector<std::string> paths = linesOf(t, 'I');
    ASSERT_EQ(paths.size(), 2u) << t;
    // Three reads cross contig 1 on the way from the 3' end of contig 4 to the 5' end of contig 2.
    // Contig 4 has no read that passes through it from one side to the other, so its path field is
    // empty.
    EXPECT_EQ(paths[0], "I\t1\tACGTA\t3:4-3'..2-5'");
    EXPECT_EQ(paths[1], "I\t4\tGGG\t");

    EXPECT_EQ(linesOf(t, 'F'), std::vector<std::string>{"F\t1\t4/1/5.0;3/2/10.0\t2/5/-3.5"});
    // A side without entries is shown as a dash.
    EXPECT_EQ(linesOf(t, 'P'), std::vector<std::string>{"P\t2\t-\t5/4/120.0"});
}

TEST(OutputPhaseGraph, LongSingleChordContigHasNoSequence) {
    TempDir dir("graph");
    HandChordGraph h;
    h.g.ctx->typeDir = dir.path();
    Chord* a = h.chord(HandChordGraph::cycle(40));
    a->contigId = 1;
    ScaffoldList list;
    Scaffold* s = new Scaffold();
    s->regions = {region(a, 1, 0)};
    s->secondRegions.assign(1, ChordRegion());
    list.addScaffold(s);
    Threshold thr;
    OutputPhase p(h.g.ctx.get(), h.g.matrix, &list, &thr, nullptr);
    p.contigLengths = {{1, 500}};
    p.writeContigGraph();
    p.commitResultFiles();
    EXPECT_EQ(linesOf(readFileBytes(dir.file("JovContigGraph.txt")), 'I'), std::vector<std::string>{"I\t1\t\t"});
}

TEST(OutputPhaseScaffolds, OpenAndStart) {
    for (bool scaffoldOnly : {false, true}) {
        SCOPED_TRACE(scaffoldOnly ? "scaffold-only" : "plain");
        TempDir dir("scaffolds");
        HandChordGraph h;
        h.g.ctx->typeDir = dir.path();
        h.g.ctx->scaffoldFlag = scaffoldOnly;
        ScaffoldList list;
        Threshold thr;
        OutputPhase p(h.g.ctx.get(), h.g.matrix, &list, &thr, nullptr);
        p.openScaffoldFiles();
        EXPECT_EQ(p.scaffoldInfo.scaffoldIdx, INTNULL);
        EXPECT_EQ(p.scaffoldGapCounts, std::vector<int>(7, 0));
        p.startScaffold();
        // Leaves marks in the state of the first scaffold, so that whatever the second
        // startScaffold fails to reset shows up below.
        p.scaffoldInfo.seqBuf.assign(30000, 'A');
        p.scaffoldInfo.endCounts[2] = 4;
        p.scaffoldInfo.gapCounts[6] = 1;
        p.scaffoldInfo.contigEnds.emplace_back(3, 1);
        p.startScaffold();
        // The number rises by one with each startScaffold.
        EXPECT_EQ(p.scaffoldInfo.scaffoldNum, 2);
        EXPECT_TRUE(p.scaffoldInfo.seqBuf.empty());
        // The buffer is emptied but has room for at least 10000 bases.
        EXPECT_GE(p.scaffoldInfo.seqBuf.capacity(), 10000u);
        EXPECT_EQ(p.scaffoldInfo.endCounts, std::vector<int>(5, 0));
        EXPECT_EQ(p.scaffoldInfo.gapCounts, std::vector<int>(7, 0));
        EXPECT_TRUE(p.scaffoldInfo.contigEnds.empty());
        // Unlike contigEnds, this list begins with one entry rather than none.
        EXPECT_EQ(p.scaffoldInfo.sctgSeqs.size(), 1u);
        p.commitResultFiles();
        for (const char* n : {"JovScaffolds.fna", "JovScaffolds.qual", "JovScaffolds.txt"})
            EXPECT_EQ(access(dir.file(n).c_str(), F_OK), 0) << n;
        // These three files appear in scaffold-only mode alone; the three above appear in both
        // modes.
        for (const char* n : {"JovScaffoldContigs.fna", "JovScaffoldContigs.qual", "JovContigScaffolds.txt"})
            EXPECT_EQ(access(dir.file(n).c_str(), F_OK) == 0, scaffoldOnly) << n;
    }
}
