#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "LogCapture.h"

namespace {

using P = HandChordGraph::Piece;
typedef ContigPhase::Isotig Isotig;
typedef ContigPhase::IsogroupEdge Edge;

struct CdnaFixture {
    HandChordGraph h;
    std::unique_ptr<ContigPhase> p;
    ~CdnaFixture() {
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    Context& ctx() { return *h.g.ctx; }
    /// A chord of n columns read whole by `copies` forward reads; seed 0: columns without runs.
    Chord* solid(int n, unsigned seed, int copies = 2) {
        Chord* c = h.chord(seed == 0 ? HandChordGraph::cycle(n) : HandChordGraph::randomBases(n, seed));
        if (copies > 0) h.reads(copies, {P{c, 0, n}});
        return c;
    }
    /// Links c's 3' end to d's 5' end with `copies` reads.
    void link(Chord* c, Chord* d, int copies = 1) {
        h.reads(copies, {P{c, c->getLength() - 10, 10}, P{d, 0, 10}});
    }
    void build() {
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
    }
    int sid(Chord* c) { return p->chordScaffolds.at(size_t(c->getId()))->id; }
    /// Node of the current isogroup that holds c's contig.
    const ContigPhase::IsogroupNode& node(Chord* c) {
        for (const ContigPhase::IsogroupNode& n : p->isogroupNodes)
            if (n.scaffoldIdx == sid(c)) return n;
        throw std::out_of_range("no node");
    }
    /// Lengths of the scaffolds' first regions, in list order.
    std::vector<int> pieceLengths() {
        std::vector<int> out;
        for (Scaffold* s : p->scaffoldList->scaffolds)
            if (s != nullptr) out.push_back(s->getLength());
        return out;
    }
};

/// n contigs of 50 columns, one hand-made isogroup node per contig and no edges yet.
struct WalkFixture : CdnaFixture {
    explicit WalkFixture(int n) {
        for (int i = 0; i < n; i++) solid(50, unsigned(i + 1));
        build();
        for (int i = 0; i < n; i++) {
            ContigPhase::IsogroupNode node;
            node.idx = i;
            node.scaffoldIdx = i;
            node.contigNum = i + 1;
            node.length = 50;
            node.status = isotigStatus::NONE;
            p->isogroupNodes.push_back(node);
        }
    }
    /// 3' end of a to 5' end of b, both ways.
    void edge(int a, int b, bool usable = true) {
        Edge e;
        e.node = b;
        e.end = 0;
        e.usable = usable;
        p->isogroupNodes[size_t(a)].edges[1].push_back(e);
        e.node = a;
        e.end = 1;
        p->isogroupNodes[size_t(b)].edges[0].push_back(e);
    }
    std::vector<std::pair<int, int>> path(const Isotig& iso) {
        std::vector<std::pair<int, int>> out;
        for (const auto& n : iso.nodes) out.emplace_back(n.first, n.second);
        return out;
    }
};

}  // namespace

// Components: scaffold ids of linked contigs, in the order of their first scaffold.
TEST(ContigPhaseCdnaTest, ConnectedComponents) {
    CdnaFixture f;
    Chord* a = f.solid(40, 1);
    Chord* d = f.solid(40, 2);
    Chord* c = f.solid(40, 3);
    Chord* b = f.solid(40, 4);
    f.link(a, b);
    f.link(c, b);  // A-B and C-B meet only through B
    f.build();
    ASSERT_EQ(f.p->scaffoldList->numScaffolds, 4);
    std::vector<std::set<int>> comps;
    f.p->getConnectedComponents(comps);
    ASSERT_EQ(comps.size(), 2u);
    EXPECT_EQ(comps[0], (std::set<int>{f.sid(a), f.sid(b), f.sid(c)}));
    EXPECT_EQ(comps[1], std::set<int>{f.sid(d)});
}

// Groups of four linked contigs, 4000 contigs: one component a group, in list order.
TEST(ContigPhaseCdnaTest, ManyComponents) {
    CdnaFixture f;
    const int n = 1000;
    std::vector<Chord*> chords;
    for (int i = 0; i < 4 * n; i++) chords.push_back(f.solid(20, unsigned(i + 1), 1));
    for (int i = 0; i < n; i++) {
        // x -> y and x -> z, w -> y: four contigs per group.
        Chord* x = chords[size_t(4 * i)];
        Chord* y = chords[size_t(4 * i + 1)];
        Chord* z = chords[size_t(4 * i + 2)];
        Chord* w = chords[size_t(4 * i + 3)];
        f.link(x, y);
        f.link(x, z);
        f.link(w, y);
    }
    f.build();
    std::vector<std::set<int>> comps;
    f.p->getConnectedComponents(comps);
    ASSERT_EQ(comps.size(), size_t(n));
    for (int i = 0; i < n; i++) {
        std::set<int> want;
        for (int k = 0; k < 4; k++) want.insert(f.sid(chords[size_t(4 * i + k)]));
        EXPECT_EQ(comps[size_t(i)], want) << i;
    }
}

TEST(ContigPhaseCdnaTest, SelfLoopAddsNoEdge) {
    CdnaFixture f;
    Chord* a = f.solid(40, 1);
    Chord* b = f.solid(40, 2);
    f.link(a, b);
    f.h.read({P{a, 30, 10}, P{a, 0, 10}});  // A's 3' end back to its own 5' end
    f.build();
    ASSERT_EQ(f.p->scaffoldList->numScaffolds, 2);
    std::vector<std::set<int>> comps;
    f.p->getConnectedComponents(comps);
    ASSERT_EQ(comps.size(), 1u);
    EXPECT_TRUE(f.p->buildIsogroup(comps[0]));
    const ContigPhase::IsogroupNode& na = f.node(a);
    EXPECT_TRUE(na.selfLoop);
    EXPECT_TRUE(na.edges[0].empty());
    ASSERT_EQ(na.edges[1].size(), 1u);
    EXPECT_EQ(na.edges[1][0].node, f.node(b).idx);
    EXPECT_FALSE(f.node(b).selfLoop);
}

// An edge of 4 reads between ends of depth 100 and 50 fails the 5% test when depth
// splitting is on; one of 5 reads passes.
TEST(ContigPhaseCdnaTest, EdgeDepthTest) {
    struct Case {
        int edgeReads;
        bool split;
        bool usable;
    };
    for (const Case& k : {Case{4, false, true}, Case{4, true, false}, Case{5, true, true}}) {
        CdnaFixture f;
        f.ctx().isotigDepthSplit = k.split;
        Chord* a = f.solid(40, 1, 100 - k.edgeReads);
        Chord* b = f.solid(40, 2, 50 - k.edgeReads);
        Chord* x = f.solid(40, 3);
        f.link(a, b, k.edgeReads);
        f.link(x, b);  // keeps A and B apart
        f.build();
        std::vector<std::set<int>> comps;
        f.p->getConnectedComponents(comps);
        ASSERT_EQ(comps.size(), 1u);
        f.p->buildIsogroup(comps[0]);
        const ContigPhase::IsogroupNode& na = f.node(a);
        EXPECT_EQ(na.depth[1], 100);
        EXPECT_EQ(f.node(b).depth[0], 50 + 1);
        ASSERT_EQ(na.edges[1].size(), 1u);
        EXPECT_EQ(na.edges[1][0].count, k.edgeReads);
        EXPECT_EQ(na.edges[1][0].usable, k.usable) << k.edgeReads << " " << k.split;
        // Pass 0 starts at A: an unusable edge stops it with status 8 at B.
        f.p->isotigs.clear();
        f.p->buildIsotigs();
        bool stopped = false;
        for (const Isotig& iso : f.p->isotigs)
            if (iso.status == isotigStatus::EDGE_THRESH && iso.nodes[0].first == f.node(a).idx) stopped = true;
        EXPECT_EQ(stopped, !k.usable);
    }
}

// 501 contigs in one component pass only when isogroupThresh allows them.
TEST(ContigPhaseCdnaTest, IsogroupThreshold) {
    CdnaFixture f;
    for (int i = 0; i < 501; i++) f.solid(20, unsigned(i + 1), 1);
    f.build();
    std::set<int> all;
    for (Scaffold* s : f.p->scaffoldList->scaffolds)
        if (s != nullptr) all.insert(s->id);
    ASSERT_EQ(all.size(), 501u);
    struct Case {
        int thresh;
        bool enumerated;
    };
    for (const Case& k : {Case{500, false}, Case{501, true}, Case{0, true}}) {
        f.ctx().isogroupThresh = k.thresh;
        EXPECT_EQ(f.p->buildIsogroup(all), k.enumerated) << k.thresh;
        ASSERT_EQ(f.p->isogroupNodes.size(), 501u);
        for (const ContigPhase::IsogroupNode& n : f.p->isogroupNodes)
            ASSERT_EQ(n.status, k.enumerated ? isotigStatus::NONE : isotigStatus::IG_THRESH);
    }
}

TEST(ContigPhaseCdnaTest, WalkLinearChainAndSingleContig) {
    WalkFixture f(4);
    f.edge(0, 1);
    f.edge(1, 2);  // node 3 stands alone
    f.p->buildIsotigs();
    ASSERT_EQ(f.p->isotigs.size(), 4u);
    typedef std::vector<std::pair<int, int>> Path;
    EXPECT_EQ(f.path(f.p->isotigs[0]), (Path{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(f.path(f.p->isotigs[1]), (Path{{3, 0}}));
    EXPECT_EQ(f.path(f.p->isotigs[2]), (Path{{2, 1}, {1, 1}, {0, 1}}));
    EXPECT_EQ(f.path(f.p->isotigs[3]), (Path{{3, 1}}));
    for (const Isotig& iso : f.p->isotigs) {
        EXPECT_EQ(iso.status, isotigStatus::OK);
        EXPECT_EQ(iso.stopNode, INTNULL);
    }
}

// S -> A -> B -> A: the walk meets A again and goes on with A's next edge.
TEST(ContigPhaseCdnaTest, WalkCycle) {
    WalkFixture f(4);
    f.edge(0, 1);
    f.edge(1, 2);
    f.edge(2, 1);
    f.edge(1, 3);
    f.p->buildIsotigs();
    typedef std::vector<std::pair<int, int>> Path;
    ASSERT_EQ(f.p->isotigs.size(), 4u);
    EXPECT_EQ(f.p->isotigs[0].status, isotigStatus::CYCLIC);
    EXPECT_EQ(f.p->isotigs[0].stopNode, 1);
    EXPECT_EQ(f.path(f.p->isotigs[0]), (Path{{0, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(f.p->isotigs[1].status, isotigStatus::OK);
    EXPECT_EQ(f.path(f.p->isotigs[1]), (Path{{0, 0}, {1, 0}, {3, 0}}));
    // From 3's free 3' end, backwards.
    EXPECT_EQ(f.p->isotigs[2].status, isotigStatus::OK);
    EXPECT_EQ(f.path(f.p->isotigs[2]), (Path{{3, 1}, {1, 1}, {0, 1}}));
    EXPECT_EQ(f.p->isotigs[3].status, isotigStatus::CYCLIC);
    EXPECT_EQ(f.p->isotigs[3].stopNode, 1);
    EXPECT_EQ(f.path(f.p->isotigs[3]), (Path{{3, 1}, {1, 1}, {2, 1}}));
}

// A contig of 2 columns (threshold 3) is never entered and starts only a one-node record.
TEST(ContigPhaseCdnaTest, WalkShortContig) {
    WalkFixture f(3);
    f.p->isogroupNodes[1].length = 2;
    f.edge(0, 1);
    f.edge(1, 2);
    f.p->buildIsotigs();
    int shortStops = 0, shortStarts = 0;
    for (const Isotig& iso : f.p->isotigs) {
        EXPECT_EQ(iso.status, isotigStatus::ICL_THRESH);
        for (const auto& n : iso.nodes)
            if (n.first == 1) shortStarts++;
        if (iso.stopNode == 1) shortStops++;
    }
    EXPECT_EQ(shortStops, 2);   // from 0 and, reversed, from 2
    EXPECT_EQ(shortStarts, 0);  // 1 has edges at both ends: no start point
    f.p->isotigs.clear();
    f.p->isogroupNodes[1].edges[0].clear();
    f.p->isogroupNodes[0].edges[1].clear();
    f.p->buildIsotigs();
    ASSERT_FALSE(f.p->isotigs.empty());
    EXPECT_EQ(f.path(f.p->isotigs[1]), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(f.p->isotigs[1].status, isotigStatus::ICL_THRESH);
    EXPECT_EQ(f.p->isotigs[1].stopNode, INTNULL);
}

// A chain of 205 contigs: the count limit (100) or, without soft limits, the fixed 200.
TEST(ContigPhaseCdnaTest, WalkLimits) {
    struct Case {
        int countThresh, isotigThresh, status, length;
    };
    for (const Case& k : {Case{100, 100, isotigStatus::ICC_THRESH, 101}, Case{0, 0, isotigStatus::LIMIT, 201}}) {
        WalkFixture f(205);
        f.ctx().isotigContigCountThresh = k.countThresh;
        f.ctx().isotigThresh = k.isotigThresh;
        for (int i = 0; i + 1 < 205; i++) f.edge(i, i + 1);
        f.p->buildIsotigs();
        ASSERT_EQ(f.p->isotigs.size(), 2u);  // one a pass
        for (const Isotig& iso : f.p->isotigs) {
            EXPECT_EQ(iso.status, k.status);
            EXPECT_EQ(int(iso.nodes.size()), k.length);
        }
    }
}

// Spikes on one contig of `len` columns: `fwd` forward and `rev` reverse reads start at
// column `col` and run to the end, over `full` reads of the whole contig and one read that
// ends just before `col`.
TEST(ContigPhaseCdnaTest, DepthSpikes) {
    struct Case {
        int len, full, fwd, rev, col;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        {300, 0, 4, 5, 100, {300}},            // depth 9
        {300, 0, 5, 5, 100, {100, 200}},       // depth 10
        {300, 10, 2, 8, 100, {100, 200}},      // 10 of 20 ends, 20% forward
        {300, 10, 1, 9, 100, {300}},           // 10% forward
        {300, 10, 0, 10, 100, {300}},
        {400, 0, 5, 5, 300, {300, 100}},       // cut at column 300
        {300, 0, 5, 5, 0, {300}},              // a left spike at the contig's start
    };
    for (const Case& k : cases) {
        CdnaFixture f;
        Chord* c = f.solid(k.len, 0, k.full);
        if (k.col > 0) f.h.read({P{c, 0, k.col}});  // columns before the spike keep a read
        if (k.fwd > 0) f.h.reads(k.fwd, {P{c, k.col, k.len - k.col}});
        if (k.rev > 0) f.h.reads(k.rev, {P{c, k.col, k.len - k.col, true}});
        f.build();
        f.p->splitScaffoldsByDepth();
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
        EXPECT_EQ(f.pieceLengths(), k.pieces) << k.full << " " << k.fwd << " " << k.rev << " " << k.col;
        const std::vector<Scaffold*>& ss = f.p->scaffoldList->scaffolds;
        for (size_t i = 0; i < ss.size(); i++) {
            ASSERT_NE(ss[i], nullptr);
            EXPECT_EQ(ss[i]->splitEnd[0], i > 0);
            EXPECT_FALSE(ss[i]->splitEnd[1]);
            for (const ChordRegion& r : ss[i]->regions) {
                EXPECT_EQ(r.contigNum, int(i) + 1);
                EXPECT_EQ(f.h.g.matrix->getChord(r.chordId)->contigId, int(i) + 1);
                EXPECT_EQ(f.p->chordScaffolds.at(size_t(r.chordId)), ss[i]);
            }
        }
    }
}

// Chords with runs, where reads may be placed a column off and splits trim: the pieces
// still cover whole chords and the graph stays sound.
TEST(ContigPhaseCdnaTest, SpikesOnChordsWithRuns) {
    struct Case {
        unsigned seed;
        int full;
        std::vector<int> cols;
        int pieces;
    };
    std::vector<Case> cases;
    for (unsigned seed = 1; seed <= 6; seed++) cases.push_back({seed, 10, {100, 200}, 3});
    cases.push_back({7, 0, {100}, 2});  // a read moved onto column 99, then a trimmed split
    for (const Case& k : cases) {
        const unsigned seed = k.seed;
        CdnaFixture f;
        Chord* c = f.solid(300, seed, k.full);
        f.h.read({P{c, 0, 100}});
        for (int col : k.cols) {
            const int n = col / 100;
            f.h.reads(k.full == 0 ? 5 : 3 * n, {P{c, col, 300 - col}});
            f.h.reads(k.full == 0 ? 5 : 7 * n, {P{c, col, 300 - col, true}});
        }
        f.build();
        f.p->splitScaffoldsByDepth();
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "") << seed;
        int total = 0;
        for (Scaffold* s : f.p->scaffoldList->scaffolds) {
            ASSERT_NE(s, nullptr);
            for (const ChordRegion& r : s->regions) {
                Chord* piece = f.h.g.matrix->getChord(r.chordId);
                EXPECT_EQ(r.startCol, 0);
                EXPECT_EQ(r.endCol, piece->getLength()) << seed;
                EXPECT_EQ(piece->contigId, s->id + 1);
                total += r.endCol;
            }
        }
        EXPECT_EQ(f.p->scaffoldList->numScaffolds, k.pieces) << seed;
        EXPECT_LE(total, 300);
        EXPECT_FALSE(f.p->scaffoldList->scaffolds.back()->splitEnd[1]) << seed;  // the contig's own end
    }
}

// Reads that all end at one column cut after it; a right spike at the last column does not.
TEST(ContigPhaseCdnaTest, RightSpikes) {
    for (int col : {199, 299}) {
        CdnaFixture f;
        Chord* c = f.solid(300, 0, 0);
        f.h.reads(5, {P{c, 0, col + 1}});
        f.h.reads(5, {P{c, 0, col + 1, true}});
        if (col < 299) f.h.read({P{c, col + 1, 299 - col}});
        f.build();
        f.p->splitScaffoldsByDepth();
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
        if (col == 299) {
            EXPECT_EQ(f.pieceLengths(), std::vector<int>{300});
            continue;
        }
        EXPECT_EQ(f.pieceLengths(), (std::vector<int>{200, 100}));
        EXPECT_TRUE(f.p->scaffoldList->scaffolds[0]->splitEnd[1]);
        EXPECT_FALSE(f.p->scaffoldList->scaffolds[1]->splitEnd[0]);
    }
}

// Left spikes 5 columns apart: only the first cuts; 11 apart: both cut.
TEST(ContigPhaseCdnaTest, CloseSpikesThinned) {
    for (int second : {105, 111}) {
        CdnaFixture f;
        Chord* c = f.solid(300, 0, 0);
        f.h.read({P{c, 0, 100}});
        for (int col : {100, second}) {
            f.h.reads(5, {P{c, col, 300 - col}});
            f.h.reads(5, {P{c, col, 300 - col, true}});
        }
        f.build();
        f.p->splitScaffoldsByDepth();
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
        if (second == 105) EXPECT_EQ(f.pieceLengths(), (std::vector<int>{100, 200}));
        else EXPECT_EQ(f.pieceLengths(), (std::vector<int>{100, 11, 189}));
    }
}

// A contig used reverse-complemented is cut in its own order: the reads' start is then its
// pieces' 3' end, and the pieces stay joined 3' to 5'.
TEST(ContigPhaseCdnaTest, ReversedContigCut) {
    CdnaFixture f;
    Chord* c = f.solid(300, 0, 10);
    f.h.reads(2, {P{c, 100, 200}});
    f.h.reads(8, {P{c, 100, 200, true}});
    f.build();
    Scaffold* s = f.p->chordScaffolds[size_t(c->getId())];
    if (s->regions[0].flipFlag == 0) f.p->flipScaffold(s);
    f.p->splitScaffoldsByDepth();
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    EXPECT_EQ(f.pieceLengths(), (std::vector<int>{200, 100}));
    Scaffold* first = f.p->scaffoldList->scaffolds[0];
    Scaffold* second = f.p->scaffoldList->scaffolds[1];
    EXPECT_TRUE(first->splitEnd[1]);
    EXPECT_FALSE(second->splitEnd[0]);
    std::vector<std::pair<int, int>> edges;
    f.p->getScaffoldEdges(first, 1, edges);
    EXPECT_EQ(edges, (std::vector<std::pair<int, int>>{{second->id, 0}}));
}

// A cut contig's pieces form one isogroup; the cut end starts isotigs of its own.
TEST(ContigPhaseCdnaTest, SplitEndStartsIsotigs) {
    CdnaFixture f;
    f.ctx().isotigDepthSplit = true;
    Chord* c = f.solid(300, 0, 10);
    f.h.reads(2, {P{c, 100, 200}});
    f.h.reads(8, {P{c, 100, 200, true}});
    f.build();
    LogCapture log;
    f.ctx().logger = &log.log;
    f.p->buildAsmCdnaScaffolds();
    f.ctx().logger = nullptr;
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    EXPECT_EQ(log.text(), "   -> 0 large contigs, 2 all contigs\n   -> 1 isogroups, 2 isotigs\n");
    std::vector<int> lengths;
    for (Scaffold* s : f.p->scaffoldList->scaffolds) {
        EXPECT_EQ(s->isogroupNum, 1);
        EXPECT_EQ(s->isotigStatus, isotigStatus::OK);
        lengths.push_back(s->getLength());
    }
    EXPECT_EQ(lengths, (std::vector<int>{300, 200}));
}

TEST(ContigPhaseCdnaTest, OneContigProject) {
    CdnaFixture f;
    f.solid(600, 3, 2);
    f.build();
    LogCapture log;
    f.ctx().logger = &log.log;
    f.p->buildAsmCdnaScaffolds();
    f.ctx().logger = nullptr;
    EXPECT_EQ(log.text(), "   -> 1 large contigs, 1 all contigs\n   -> 1 isogroups, 1 isotigs\n");
    ASSERT_EQ(f.p->scaffoldList->numScaffolds, 1);
    const Scaffold* s = f.p->scaffoldList->scaffolds[0];
    EXPECT_EQ(s->isotigNum, 1);
    EXPECT_EQ(s->regions[0].contigNum, 1);
}

namespace {

/// An isotig scaffold (isotig number or INTNULL) of the given contigs, each of `len` bases.
Scaffold* isotigScaffold(ChordMatrix& m, int group, int isotig, const std::vector<int>& contigs, int len) {
    Scaffold* s = new Scaffold();
    s->isogroupNum = group;
    s->isotigNum = isotig;
    for (int c : contigs) {
        ChordRegion r;
        r.chordId = c - 1;  // contig n is chord n - 1
        r.endCol = m.getChord(c - 1)->getLength();
        r.contigNum = c;
        r.seqLen = len;
        s->regions.push_back(r);
        s->secondRegions.push_back(ChordRegion());
    }
    return s;
}

}  // namespace

// Isogroups by contig count, then isotig count, then length; numbers without gaps.
TEST(ContigPhaseCdnaTest, FinishOrderAndNumbers) {
    CdnaFixture f;
    for (int i = 0; i < 14; i++) f.solid(50, unsigned(i + 1));
    f.build();
    ChordMatrix& m = *f.h.g.matrix;
    ScaffoldList* list = new ScaffoldList();
    // Group 1: 3 contigs, one isotig. Group 2: 5 contigs; contig 5 in three isotigs.
    // Groups 3 and 4: 2 contigs each, 3 has two isotigs. Groups 5 and 6: 1 contig, 6 longer.
    list->addScaffold(isotigScaffold(m, 1, 1, {1, 2, 3}, 100));
    list->addScaffold(isotigScaffold(m, 2, 2, {4, 5}, 500));
    list->addScaffold(isotigScaffold(m, 2, 3, {5, 6}, 100));
    list->addScaffold(isotigScaffold(m, 2, 4, {7, 5}, 100));
    list->addScaffold(isotigScaffold(m, 2, INTNULL, {8}, 100));
    list->addScaffold(isotigScaffold(m, 3, 5, {9}, 100));
    list->addScaffold(isotigScaffold(m, 3, 6, {10}, 100));
    list->addScaffold(isotigScaffold(m, 4, 7, {11, 12}, 100));
    list->addScaffold(isotigScaffold(m, 5, 8, {13}, 100));
    list->addScaffold(isotigScaffold(m, 6, 9, {14}, 499));
    const std::vector<std::set<int>> comps = {{0, 1, 2}, {3, 4, 5, 6, 7}, {8, 9}, {10, 11}, {12}, {13}};
    int large = 0, small = 0;
    f.p->finishAsmCdnaScaffolds(list, comps, large, small);
    EXPECT_EQ(large, 2);   // contigs 4 and 5 of exactly 500 bases; 5 counted once
    EXPECT_EQ(small, 12);  // 499 is below 500

    struct Want {
        int group, isotig;
        std::vector<int> contigs;
    };
    const std::vector<Want> want = {
        {1, 1, {1, 2}}, {1, 2, {2, 3}}, {1, 3, {4, 2}}, {1, INTNULL, {5}},  // old group 2
        {2, 4, {6, 7, 8}},                                                   // old group 1
        {3, 5, {9}}, {3, 6, {10}},                                           // old group 3
        {4, 7, {11, 12}},                                                    // old group 4
        {5, 8, {13}},                                                        // old group 6
        {6, 9, {14}},                                                        // old group 5
    };
    const std::vector<Scaffold*>& ss = f.p->scaffoldList->scaffolds;
    ASSERT_EQ(ss.size(), want.size());
    for (size_t i = 0; i < ss.size(); i++) {
        EXPECT_EQ(ss[i]->id, int(i));
        EXPECT_EQ(ss[i]->isogroupNum, want[i].group) << i;
        EXPECT_EQ(ss[i]->isotigNum, want[i].isotig) << i;
        std::vector<int> nums;
        for (const ChordRegion& r : ss[i]->regions) {
            nums.push_back(r.contigNum);
            EXPECT_EQ(r.scaffoldId, int(i));
            EXPECT_EQ(m.getChord(r.chordId)->contigId, r.contigNum);
        }
        EXPECT_EQ(nums, want[i].contigs) << i;
    }
    EXPECT_EQ(f.p->contigIdMap.at(5), 2);
    EXPECT_EQ(f.p->contigIdMap.at(1), 6);
    EXPECT_EQ(f.p->contigIdMap.at(14), 13);
}
