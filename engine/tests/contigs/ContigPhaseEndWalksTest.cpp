/*
 * Checks how ContigPhase walks from scaffold to scaffold along graph edges: which scaffold ends an
 * end leads to, and whether a target is reached within a length and a depth bound. The first test
 * lets asmBuildContigs make the scaffolds and then changes their lengths, while the second places
 * chords in scaffolds by hand so that one chord end lies inside a scaffold.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "scaffold/ScaffoldList.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;

// Different seeds give chords with different bases; two full-length reads support the chord.
Chord* solid(HandChordGraph& h, unsigned seed) {
    Chord* c = h.chord(HandChordGraph::randomBases(40, seed));
    h.reads(2, {P{c, 0, 40}});
    return c;
}

}  // namespace

// x -> a -> y and x -> b -> y: four contigs; a is given 1000 bases.
TEST(ContigPhaseEndWalksTest, PathCheckBounds) {
    HandChordGraph h;
    Chord* x = solid(h, 1);
    Chord* a = solid(h, 2);
    Chord* b = solid(h, 3);
    Chord* y = solid(h, 4);
    // The read covers the last 10 of x's 40 columns and then the first 10 of a, which makes an
    // edge from x's 3' end to a's 5' end.
    h.read({P{x, 30, 10}, P{a, 0, 10}});
    h.read({P{x, 30, 10}, P{b, 0, 10}});
    h.read({P{a, 30, 10}, P{y, 0, 10}});
    h.read({P{b, 30, 10}, P{y, 0, 10}});
    ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
    p.asmBuildContigs();
    // x's 3' end and y's 5' end have two edges apiece, so no two chords join into one contig.
    ASSERT_EQ(p.scaffoldList->numScaffolds, 4);
    auto sid = [&](Chord* c) { return p.chordScaffolds[size_t(c->getId())]->id; };
    Scaffold* sa = p.chordScaffolds[size_t(a->getId())];
    sa->regions[0].seqLen = 1000;
    // The length is changed behind the scaffold's back, so its stats are marked stale to be worked
    // out again.
    sa->statsDirty = true;
    Scaffold* sb = p.chordScaffolds[size_t(b->getId())];
    sb->regions[0].seqLen = 5000;
    sb->statsDirty = true;

    std::vector<std::pair<int, int>> edges;
    p.getScaffoldEdges(p.chordScaffolds[size_t(x->getId())], 1, edges);
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<std::pair<int, int>>{{sid(a), 0}, {sid(b), 0}}));

    struct Case {
        int lengthBound, depthBound;
        bool found;
    };
    // A length bound must be larger than the bases walked through: a uses up 1000 completely,
    // while 1001 leaves one base and the walk goes on to y. With -1 length does not limit the
    // walk, and a depth of 0 stops it before its first step.
    for (const Case& c : {Case{-1, 5, true}, Case{1000, 5, false}, Case{1001, 5, true}, Case{-1, 0, false}}) {
        EXPECT_EQ(p.pathCheck({sid(a), 0}, sid(y), c.lengthBound, c.depthBound), c.found)
            << c.lengthBound << " " << c.depthBound;
    }
    // From x: the bound left after x is 1000, so a (1000 bases) and b (5000) both stop the walk.
    const int lx = p.chordScaffolds[size_t(x->getId())]->getSeqLen();
    EXPECT_FALSE(p.pathCheck({sid(x), 0}, sid(y), lx + 1000, 5));
    EXPECT_TRUE(p.pathCheck({sid(x), 0}, sid(y), lx + 1001, 5));
    // Going x to a to y takes two steps, so depth 2 reaches y and depth 1 ends at a or b.
    EXPECT_TRUE(p.pathCheck({sid(x), 0}, sid(y), -1, 2));
    EXPECT_FALSE(p.pathCheck({sid(x), 0}, sid(y), -1, 1));
    // No edge leads back to x, so no loop is found.
    EXPECT_FALSE(p.loopCheck(sid(x), 1000, 20));
    delete p.scaffoldList;
    delete p.threshold;
}

// An edge into the middle of a scaffold is passed over.
TEST(ContigPhaseEndWalksTest, EdgesIntoScaffoldMiddlesSkipped) {
    HandChordGraph h;
    Chord* x = solid(h, 1);
    Chord* a = solid(h, 2);
    Chord* b = solid(h, 3);
    Chord* w = solid(h, 4);
    h.read({P{x, 30, 10}, P{a, 0, 10}});
    h.read({P{b, 30, 10}, P{a, 0, 10}});  // b's 3' end: into a's 5' end, inside x-a below
    h.read({P{b, 30, 10}, P{w, 30, 10, true}});  // and to w's 3' end
    ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
    // asmBuildContigs is not run here, so the table from chord to scaffold gets its four slots by
    // hand.
    p.chordScaffolds.assign(4, nullptr);
    // Makes one scaffold of the chords in the given order, keeps secondRegions as long as regions,
    // and points the chords back at the scaffold.
    auto place = [&](std::vector<Chord*> cs) {
        Scaffold* s = new Scaffold();
        p.scaffoldList->addScaffold(s);
        for (Chord* c : cs) {
            ChordRegion r;
            r.chordId = c->getId();
            r.endCol = 40;
            s->regions.push_back(r);
            s->secondRegions.push_back(ChordRegion());
            p.chordScaffolds[size_t(c->getId())] = s;
        }
        return s;
    };
    place({x, a});
    Scaffold* sb = place({b});
    Scaffold* sw = place({w});
    std::vector<std::pair<int, int>> edges;
    p.getScaffoldEdges(sb, 1, edges);
    // Side 1 is expected because the reversed piece joins b to w's 3' end. The edge to a is left
    // out since a's 5' end faces x within their scaffold.
    EXPECT_EQ(edges, (std::vector<std::pair<int, int>>{{sw->id, 1}}));
    delete p.scaffoldList;
    delete p.threshold;
}
