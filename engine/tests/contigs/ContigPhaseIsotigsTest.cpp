/*
 * Checks how isotigs, which are paths over isogroup nodes, are filtered, sorted, turned and
 * written out as scaffolds. Each test sets the isotigs by hand, calls filterIsotigs, which changes
 * them and the node statuses in place, and mostly then buildIsotigScaffolds, which reads that
 * result. Limits in the context have to be set before the filter runs.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;
typedef ContigPhase::Isotig Isotig;

// Every node gets orientation 0, so a 1 seen after filtering was put there by the filter.
Isotig isotig(std::vector<int> nodes, int stop = INTNULL, int status = 0) {
    Isotig iso;
    for (int n : nodes) iso.nodes.emplace_back(n, uint8_t(0));
    iso.stopNode = stop;
    iso.status = uint8_t(status);
    return iso;
}

// n contigs of 50 columns each, one isogroup node per contig.
struct IsoFixture {
    HandChordGraph h;
    std::unique_ptr<ContigPhase> p;
    explicit IsoFixture(int n) {
        for (int i = 0; i < n; i++) {
            Chord* c = h.chord(HandChordGraph::randomBases(50, unsigned(i + 1)));
            h.reads(2, {P{c, 0, 50}});
        }
        // No reads link the chords, so each becomes a contig of its own and node i can refer to
        // scaffold i.
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
        for (int i = 0; i < n; i++) {
            ContigPhase::IsogroupNode node;
            node.scaffoldIdx = i;
            node.contigNum = i + 1;
            node.length = 50;
            p->isogroupNodes.push_back(node);
        }
    }
    ~IsoFixture() {
        delete p->scaffoldList;
        delete p->threshold;
    }
    std::vector<int> nodesOf(size_t i) {
        std::vector<int> out;
        for (const auto& n : p->isotigs[i].nodes) out.push_back(n.first);
        return out;
    }
};

}  // namespace

TEST(ContigPhaseIsotigsTest, ReversedDuplicates) {
    for (bool sameStop : {true, false}) {
        IsoFixture f(3);
        // The second list is the first one backwards; it counts as a duplicate only if stopNode
        // agrees as well.
        f.p->isotigs = {isotig({0, 1, 2}, 1), isotig({2, 1, 0}, sameStop ? 1 : 2)};
        f.p->filterIsotigs();
        int left = 0;
        // Counts the isotigs that still have nodes, since a dropped one may stay in the vector
        // with its list emptied.
        for (const Isotig& iso : f.p->isotigs) left += !iso.nodes.empty();
        EXPECT_EQ(left, sameStop ? 1 : 2);
    }
}

TEST(ContigPhaseIsotigsTest, TooManyIsotigsOrContigs) {
    {
        IsoFixture f(2);
        f.h.g.ctx->isotigThresh = 100;
        // One more than the limit of 100; the differing stop nodes keep the equal node lists from
        // being taken for duplicates.
        for (int i = 0; i < 101; i++) f.p->isotigs.push_back(isotig({0, 1}, i));
        f.p->filterIsotigs();
        EXPECT_TRUE(f.p->isotigs.empty());
        ScaffoldList out;
        f.p->buildIsotigScaffolds(&out);
        // With no isotig left, both contigs are written singly, with status 4 and no isotig
        // number, but still under isogroup 1.
        ASSERT_EQ(out.numScaffolds, 2);
        for (Scaffold* s : out.scaffolds) {
            EXPECT_EQ(s->isotigStatus, 4);
            EXPECT_EQ(s->isotigNum, INTNULL);
            EXPECT_EQ(s->isogroupNum, 1);
        }
    }
    {
        IsoFixture f(3);
        f.h.g.ctx->isotigContigCountThresh = 2;
        // The first isotig has 3 contigs against a limit of 2 and is dropped; the second has
        // exactly 2 and stays.
        f.p->isotigs = {isotig({0, 1, 2}), isotig({1, 2})};
        f.p->filterIsotigs();
        // Node 0 was only in the dropped isotig, so it takes status 5 and is written as a scaffold
        // of its own after the isotig.
        EXPECT_EQ(f.p->isogroupNodes[0].status, 5);
        EXPECT_EQ(f.p->isogroupNodes[1].status, 0);  // used by an OK isotig
        ScaffoldList out;
        f.p->buildIsotigScaffolds(&out);
        ASSERT_EQ(out.numScaffolds, 2);
        EXPECT_EQ(out.scaffolds[0]->isotigNum, 1);
        EXPECT_EQ(out.scaffolds[0]->getNumRegions(), 2);
        EXPECT_EQ(out.scaffolds[1]->isotigStatus, 5);
        // The contig written singly does not count as an isotig.
        EXPECT_EQ(f.p->numIsotigs, 1);
        EXPECT_EQ(f.p->numIsogroups, 1);
    }
}

TEST(ContigPhaseIsotigsTest, SortAndOrientation) {
    IsoFixture f(6);
    // Makes {5, 0} 100 + 50 = 150 long, level with the three contigs of 50, so that the number of
    // contigs decides; {3, 4} has 100 and comes last.
    f.p->isogroupNodes[5].length = 100;
    // Equal lengths (150): three contigs before two. The last isotig starts with the first's
    // last contig: it is turned around.
    f.p->isotigs = {isotig({5, 0}), isotig({1, 2, 3}), isotig({3, 4})};
    f.p->filterIsotigs();
    EXPECT_EQ(f.nodesOf(0), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(f.nodesOf(1), (std::vector<int>{5, 0}));
    EXPECT_EQ(f.nodesOf(2), (std::vector<int>{4, 3}));
    // Turning an isotig around reverses the node order and also sets the orientation of its nodes.
    EXPECT_EQ(f.p->isotigs[2].nodes[0].second, 1);
    ScaffoldList out;
    f.p->buildIsotigScaffolds(&out);
    ASSERT_EQ(out.numScaffolds, 3);
    const Scaffold* rev = out.scaffolds[2];
    // Isotig numbers start at 1 and scaffold ids at 0, so the third isotig has number 3 and its
    // regions carry id 2.
    EXPECT_EQ(rev->isotigNum, 3);
    for (const ChordRegion& r : rev->regions) {
        EXPECT_EQ(r.flipFlag, 1);
        EXPECT_EQ(r.scaffoldId, 2);
    }
}
