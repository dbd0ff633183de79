#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/SVfalsePairMgr.h"
#include "structvar/SVmgr.h"
#include "structvar/SVpoint.h"
#include "structvar/SVpointCluster.h"
#include "structvar/SVpointMgr.h"
#include "util/stringbuffer.h"

namespace {

/// A mapping project over a 400-base reference (one chord) and a 100-base second reference,
/// reads laid on the first by hand, and clusters built in code. Column c is reference
/// position c + 1.
struct SvFixture {
    ChordGraphSetup g{false};
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    Chord* chord = nullptr;
    int ref = 0, ref2 = 0;
    Alignment a;

    SvFixture() {
        mkdir(g.ctx->typeDir.c_str(), 0777);
        ref = g.addReference(HandChordGraph::randomBases(400, 5));
        ref2 = g.addReference(HandChordGraph::randomBases(100, 6));
        chord = g.matrix->getChord(g.matrix->getSeqList(ref)->getChordId());
        g.ctx->overlapMinMatchLength = 40;
        g.ctx->overlapMinMatchLengthIsPercent = false;
        g.ctx->overlapMinMatchIdentity = 0;  // no consensus is called here
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
    }
    /// A read of the given length aligned over columns [from, from + n) from read position rp.
    int read(int from, int n, int length, int rp = 1) {
        const int id = g.addRead(length);
        stringbuffer text;
        chord->getColChars(text, from, n);
        EXPECT_TRUE(g.matrix->addSeqToChord(chord, from, n, id, rp, rp + n, text));
        return id;
    }
    /// k reads clipped at column c: aligned up to c (their rest of 39 bases runs on), or
    /// from c on (after 39 unaligned bases).
    std::vector<int> clipped(int k, int c, bool endAtC) {
        std::vector<int> ids;
        for (int i = 0; i < k; i++) ids.push_back(endAtC ? read(c - 60, 61, 100) : read(c, 61, 100, 40));
        return ids;
    }
    /// k reads that span column c by 80 columns on each side.
    void spanning(int k, int c) {
        for (int i = 0; i < k; i++) read(c - 80, 161, 161);
    }
    void breakpoints(const std::vector<int>& ids, int pos, bool forward) {
        for (int id : ids) phase->svMgr->pointMgr.points.push_back(SVpoint{ref, pos, forward, false, id});
    }
    /// Split-read pairs from (ref, pos, forward) to the second reference.
    void splitPairs(const std::vector<int>& ids, int pos, bool forward) {
        for (int id : ids) phase->svMgr->splitPairMgr.addFP(ref, pos, forward, ref2, 50, false, id, stringbuffer(), false, 0);
    }
    void cluster() {
        SVmgr& m = *phase->svMgr;
        m.splitPairMgr.makeClusters(nullptr);
        m.splitPairMgr.setEffectiveCoords();
        m.splitPairMgr.buildInfoIndex();
        m.pointMgr.makeClusters();
    }
    /// Sets the alignment; then hook(a) may change it before the section is written.
    template <class F>
    void section(F&& hook) {
        a.set(g.matrix, chord, false, 0);
        hook(a);
        std::vector<int> positions;
        for (int c = 0; c < a.getNumCols(); c++) positions.push_back(c + 1);
        phase->outputStructVarsSection(true, 0, 1, &a, 0, a.getNumCols(), ref, positions);
    }
    void section() {
        section([](Alignment&) {});
    }
    SVpointCluster* point(size_t i) { return phase->svMgr->pointMgr.clusters.at(i).get(); }
    SVfalsePairCluster* pair(size_t i) { return phase->svMgr->splitPairMgr.clusters.at(i).get(); }
};

int columns(const std::string& line) { return int(std::count(line.begin(), line.end(), '\t')) + 1; }

}  // namespace

TEST(OutputPhaseStructVars, HeadersHaveTwelveOrSixteenColumns) {
    for (bool fd : {false, true}) {
        SCOPED_TRACE(fd);
        SvFixture f;
        f.g.ctx->fdFlag = fd;
        TempDir dir("svheader");
        const std::string path = dir.file("h.txt");
        FILE* out = fopen(path.c_str(), "w");
        f.phase->outputStructVarHeader(out, true);
        fclose(out);
        const std::string text = readFileBytes(path);
        const size_t nl = text.find('\n');
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(columns(text.substr(0, nl)), fd ? 16 : 12);
        // The second line has no title under "Type" unless counts follow.
        EXPECT_EQ(columns(text.substr(nl + 1, text.size() - nl - 2)), fd ? 16 : 11);
        EXPECT_EQ(text.substr(0, 4), "Ref\t");
    }
    SvFixture f;
    TempDir dir("svmeta");
    const std::string path = dir.file("m.txt");
    FILE* out = fopen(path.c_str(), "w");
    f.phase->outputStructVarHeader(out, false);
    fclose(out);
    const std::string text = readFileBytes(path);
    EXPECT_EQ(columns(text), 30);
    EXPECT_EQ(text.substr(text.size() - 26), "High Frequency Side\tVarID\n");
}

// A breakpoint cluster needs two supporting representatives, whatever its coverage: here two
// reads of one duplicate group.
TEST(OutputPhaseStructVars, OneRepresentativeIsKilledAtFullCoverage) {
    SvFixture f;
    const std::vector<int> ids = f.clipped(2, 200, true);
    f.breakpoints(ids, 201, true);
    f.cluster();
    ASSERT_NE(f.point(0), nullptr);
    float coverage = 0;
    size_t reps = 0;
    f.section([&](Alignment& a) {
        for (int r = 0; r < a.getNumRows(); r++) a.rows[size_t(r)].dupRow = r;
        const int first = a.getRowNum(ids[0]);
        a.rows[size_t(a.getRowNum(ids[1]))].dupRow = first;
        std::vector<int> seqIds = ids, sup, supReps, other, otherReps;
        int endPos = 201, endCol = 0, depth = 0;
        coverage = f.phase->determineRPcoverage(seqIds, true, sup, supReps, other, otherReps, &a, endPos, endCol,
                                                200, depth);
        reps = supReps.size();
        EXPECT_EQ(sup.size(), 2u);
        EXPECT_EQ(depth, 1);
    });
    EXPECT_FLOAT_EQ(coverage, 100.0f);
    EXPECT_EQ(reps, 1u);
    EXPECT_EQ(f.point(0), nullptr);
}

// Arbitration between a split-read pair cluster and a breakpoint cluster at one position.
TEST(OutputPhaseStructVars, PairClusterArbitratesTheBreakpointCluster) {
    struct Case {
        const char* what;
        int pairReads, pointReads, spanning;
        int pairDepth;
        bool pointKept;
    };
    const Case cases[] = {
        {"2 representatives at 40%: the breakpoint at 40% stays", 2, 2, 3, 5, true},
        {"3 representatives at 25%: the breakpoint at 25% goes", 3, 3, 9, 12, false},
        {"2 representatives at 22%: the breakpoint at 22% goes", 2, 2, 7, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SvFixture f;
        f.splitPairs(f.clipped(c.pairReads, 200, true), 201, true);
        f.breakpoints(f.clipped(c.pointReads, 200, true), 201, true);
        f.spanning(c.spanning, 200);
        f.cluster();
        f.section();
        SVfalsePairCluster* p = f.pair(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->varCount1, c.pairReads);
        EXPECT_EQ(p->depth1, c.pairDepth);
        EXPECT_EQ(p->strandCounts1[0], c.pairReads);  // supporting forward
        EXPECT_EQ(p->strandCounts1[2], c.pairDepth);  // total forward: the reference not counted
        ASSERT_NE(p->detailText, nullptr);
        EXPECT_FALSE(p->context1.empty());
        EXPECT_TRUE(p->context2.empty());
        SVpointCluster* b = f.point(0);
        EXPECT_EQ(b != nullptr, c.pointKept);
        if (b != nullptr) {
            EXPECT_EQ(b->varCount, c.pointReads);
            EXPECT_EQ(b->depth, c.pairDepth);
            EXPECT_NE(b->summaryText, nullptr);
            EXPECT_NE(b->detailText, nullptr);
            EXPECT_FALSE(b->contextText.empty());
        }
    }
}

TEST(OutputPhaseStructVars, TwoBreakpointClustersAtOnePositionInSuccessivePasses) {
    SvFixture f;
    f.breakpoints(f.clipped(2, 200, true), 201, true);
    f.breakpoints(f.clipped(2, 200, false), 201, false);
    f.spanning(1, 200);
    f.cluster();
    ASSERT_EQ(f.phase->svMgr->pointMgr.clusters.size(), 2u);
    f.section();
    for (size_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ASSERT_NE(f.point(i), nullptr);
        EXPECT_EQ(f.point(i)->varCount, 2);
        EXPECT_EQ(f.point(i)->depth, 3);  // the other cluster's reads end at the column: not counted
        EXPECT_NE(f.point(i)->detailText, nullptr);
    }
}

TEST(OutputPhaseStructVars, AReferenceGapIsNeverAnAnchor) {
    SvFixture f;
    f.breakpoints(f.clipped(2, 200, true), 201, true);
    f.spanning(1, 200);
    f.cluster();
    f.a.set(f.g.matrix, f.chord, false, 0);
    f.a.cells[0][200].base = '-';
    std::vector<int> positions(size_t(f.a.getNumCols()), 0);
    f.phase->outputStructVarsSection(true, 0, 1, &f.a, 0, f.a.getNumCols(), f.ref, positions);
    ASSERT_NE(f.point(0), nullptr);
    EXPECT_EQ(f.point(0)->detailText, nullptr);
    EXPECT_EQ(f.point(0)->depth, 0);
}

TEST(OutputPhaseStructVars, NothingWithoutTheSwitch) {
    SvFixture f;
    f.phase->svEnabled = false;
    f.breakpoints(f.clipped(2, 200, true), 201, true);
    f.cluster();
    f.section();
    EXPECT_EQ(f.point(0)->detailText, nullptr);
    f.phase->closeStructVarsFile();
    EXPECT_EQ(f.phase->results.size(), 0u);
}

// Without evidence the three files hold their headers only.
TEST(OutputPhaseStructVars, ClosingWithoutClustersLeavesTheHeaders) {
    SvFixture f;
    OutputPhase& p = *f.phase;
    p.structVarAllFile = p.results.open(f.g.ctx->allStructVarsPath);
    p.structVarHCFile = p.results.open(f.g.ctx->hcStructVarsPath);
    p.structVarMetadataFile = p.results.open(f.g.ctx->hcStructVarsMetadataPath);
    p.outputStructVarHeader(p.structVarHCFile, true);
    p.outputStructVarHeader(p.structVarAllFile, true);
    p.outputStructVarHeader(p.structVarMetadataFile, false);
    p.closeStructVarsFile();
    EXPECT_EQ(p.structVarAllFile, nullptr);
    p.commitResultFiles();
    const std::string all = readFileBytes(f.g.ctx->allStructVarsPath);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
    EXPECT_EQ(readFileBytes(f.g.ctx->hcStructVarsPath), all);
    const std::string meta = readFileBytes(f.g.ctx->hcStructVarsMetadataPath);
    EXPECT_EQ(std::count(meta.begin(), meta.end(), '\n'), 1);
}

// Other rows follow the overlap settings: a spanning row's flanks must match the consensus as
// closely as an overlap must (k of n as a percentage), and a percentage minimum match length
// is that share of the read.
TEST(OutputPhaseStructVars, OtherRowsFollowTheOverlapSettings) {
    struct Case {
        const char* what;
        bool spanning;  ///< else a read aligned from read position 40, 5 columns before
        int identity, minLength;
        bool percent;
        int depth;
    };
    const Case cases[] = {
        {"flanks at 18 of 20 against 90%", true, 90, 40, false, 3},
        {"flanks at 18 of 20 against 95%", true, 95, 40, false, 2},
        {"clipped start of 40 bases against 40", false, 0, 40, false, 3},
        {"clipped start of 40 bases against 50% of 100", false, 0, 50, true, 2},
        {"clipped start of 40 bases against 40% of 100", false, 0, 40, true, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SvFixture f;
        f.g.ctx->overlapMinMatchIdentity = k.identity;
        f.g.ctx->overlapMinMatchLength = k.minLength;
        f.g.ctx->overlapMinMatchLengthIsPercent = k.percent;
        f.breakpoints(f.clipped(2, 200, true), 201, true);
        if (k.spanning)
            f.spanning(1, 200);
        else
            f.read(195, 61, 100, 40);
        f.cluster();
        f.section([&](Alignment& a) {
            // The consensus is the reference but at two flank columns.
            for (int c = 0; c < a.getNumCols(); c++) a.cols[size_t(c)].consensus = a.getReference(c);
            a.cols[195].consensus = a.cols[205].consensus = 'N';
        });
        ASSERT_NE(f.point(0), nullptr);
        EXPECT_EQ(f.point(0)->depth, k.depth);
    }
}

// A cluster killed at its first side leaves an empty slot behind its second side's index
// entry; another cluster anchored at that same place is still measured.
TEST(OutputPhaseStructVars, AKilledClusterDoesNotHideTheNextAtItsPlace) {
    SvFixture f;
    SVfalsePairMgr& m = f.phase->svMgr->splitPairMgr;
    // Killed at 151: its reads have no rows. Its second side is indexed at 301..301.
    for (int i = 0; i < 2; i++) m.addFP(f.ref, 150 + i, true, f.ref, 301, false, f.g.addRead(100), stringbuffer(), false, 0);
    // Anchored at 301 too (301..302), after it in the index.
    const std::vector<int> ids = f.clipped(2, 300, true);
    for (int i = 0; i < 2; i++) m.addFP(f.ref, 301 + i, true, f.ref2, 50, false, ids[size_t(i)], stringbuffer(), false, 0);
    f.spanning(1, 300);
    f.cluster();
    ASSERT_EQ(m.clusterIndex.size(), 4u);
    f.section();
    int live = 0;
    for (const auto& c : m.clusters)
        if (c) {
            live++;
            EXPECT_EQ(c->refId2, f.ref2);
            EXPECT_EQ(c->varCount1, 2);
            EXPECT_NE(c->detailText, nullptr);
        }
    EXPECT_EQ(live, 1);
}
