#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HandChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"

namespace {

/// De novo: one chord with `depth` reads over columns [from, from + n), walked as one section.
struct DenovoDepth {
    HandChordGraph h;
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    Chord* chord;
    ScaffoldIterJob job;

    explicit DenovoDepth(int length) {
        chord = h.chord(HandChordGraph::cycle(length));
        h.g.ctx->sqoFlag = true;  // reads without files: no signals are loaded
        h.g.ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
        h.g.ctx->npoFlag = true;
    }
    void reads(int copies, int from, int n) { h.reads(copies, {{chord, from, n}}); }
    OutputPhase& start(const std::string& tablePath) {
        h.g.ctx->alignmentInfoPath = tablePath;
        phase.reset(new OutputPhase(h.g.ctx.get(), h.g.matrix, &list, &thr, nullptr));
        phase->openDepthFile();
        return *phase;
    }
    /// Sets up the chord as one section and walks columns [b, e).
    void walk(int b, int e, int offset, bool ends) {
        ChordRegion r;
        r.chordId = chord->getId();
        r.endCol = chord->getLength();
        job.regions.assign(1, r);
        job.sectionStartCol = 0;
        job.sectionEndCol = r.endCol;
        phase->setupAlignmentObject(&job);
        phase->curContig->number = 7;
        phase->outputDepthSection(true, ends, false, phase->curContig, job.alignment, b, e, offset, job.gcContent);
    }
};

}  // namespace

TEST(OutputPhaseDepth, DenovoHeadersAndPositions) {
    TempDir dir("depth");
    DenovoDepth d(30);
    d.reads(2, 0, 10);
    d.reads(3, 15, 15);  // columns 10..14 have no read
    OutputPhase& p = d.start(dir.file("JovAlignmentInfo.tsv"));
    d.walk(0, 20, 0, false);
    d.walk(20, 30, 20, true);  // the contig goes on: its offset continues
    p.closeDepthFile();
    p.commitResultFiles();
    const std::string t = readFileBytes(dir.file("JovAlignmentInfo.tsv"));
    std::vector<std::string> l;
    for (size_t b = 0, e; (e = t.find('\n', b)) != std::string::npos; b = e + 1) l.push_back(t.substr(b, e - b));
    ASSERT_EQ(l.size(), 1u + 1 + 10 + 1 + 15);
    EXPECT_EQ(l[0], "Position\tConsensus\tQuality Score\tUnique Depth\tAlign Depth\tSignal\tStdDeviation");
    EXPECT_EQ(l[1], ">contig00007 \t1");
    EXPECT_EQ(l[2].substr(0, 4), "1\tA\t");
    EXPECT_EQ(l[12], ">contig00007 \t1");  // depth 0 restarts at 1 under a new header
    EXPECT_EQ(l[13].substr(0, 2), "1\t");
    EXPECT_EQ(l[17].substr(0, 2), "5\t");
    EXPECT_EQ(l[18].substr(0, 3), "21\t");  // the next section: its offset plus n
    EXPECT_EQ(l.back().substr(0, 3), "30\t");
    EXPECT_EQ(p.depthHistogram[0], 5);
    EXPECT_EQ(p.depthHistogram[2], 10);
    EXPECT_EQ(p.depthHistogram[3], 15);
    EXPECT_TRUE(p.prevDepthZero);  // the contig ended
}

TEST(OutputPhaseDepth, DeepColumnsCountInTheLastBin) {
    TempDir dir("depth");
    DenovoDepth d(12);
    d.reads(1001, 0, 6);
    d.reads(1, 6, 6);
    OutputPhase& p = d.start(dir.file("JovAlignmentInfo.tsv"));
    d.walk(0, 12, 0, true);
    p.closeDepthFile();
    EXPECT_EQ(p.depthHistogram[1001], 6);
    EXPECT_EQ(p.depthHistogram[1], 6);
}
