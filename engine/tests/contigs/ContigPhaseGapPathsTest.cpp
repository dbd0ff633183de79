/*
 * Checks the steps of gap filling one by one on small hand-made graphs: walking contig by contig
 * from a chord end, following the reads that leave an end, and replacing a gap by copies of
 * contigs. Links have to be laid before build(), which makes the contigs from the graph and fills
 * the tables the walks look up. Some tests then rewrite scaffolds and tables by hand to reach
 * states that the small graphs do not give by themselves.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "scaffold/ScaffoldList.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;

// Chords 0..n-1 of 60 columns; links from 3' ends to 5' ends by reads.
struct PathFixture {
    HandChordGraph h;
    std::vector<Chord*> c;
    std::unique_ptr<ContigPhase> p;
    explicit PathFixture(int n) {
        for (int i = 0; i < n; i++) {
            c.push_back(h.chord(HandChordGraph::randomBases(60, unsigned(i + 1))));
            h.reads(2, {P{c.back(), 0, 60}});
        }
    }
    // The phase's scaffold list and threshold are deleted here by hand; p is null when build() was
    // not called.
    ~PathFixture() {
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    // The read takes the last 10 of the 60 columns of one chord and the first 10 of the other.
    void link(int from, int to) { h.read({P{c[size_t(from)], 50, 10}, P{c[size_t(to)], 0, 10}}); }
    void build() {
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
    }
    // Looks the chord up in the current table, so the answer changes once a test points
    // chordScaffolds elsewhere.
    int sid(int i) { return p->chordScaffolds[size_t(c[size_t(i)]->getId())]->id; }
    ChordEnd end3(int i) { return ChordEnd(c[size_t(i)]->getId(), 1); }
};

}  // namespace

TEST(ContigPhaseGapPathsTest, FillPathStops) {
    // x(0) -> a(1) <- z(2); a -> b(3) <- w(4); b -> d(5), b -> e(6) when branching.
    for (bool branch : {false, true}) {
        PathFixture f(7);
        f.link(0, 1);
        // The second chord leading into a keeps x and a from becoming one contig; the link from w
        // does the same for b.
        f.link(2, 1);
        f.link(1, 3);
        f.link(4, 3);
        if (branch) {
            f.link(3, 5);
            f.link(3, 6);
        }
        f.build();
        std::vector<std::pair<int, int>> path;
        // Starts as a real chord end, so the INTNULL check below shows that fillPath resets it.
        ChordEnd stop(0, 0);
        const bool ok = f.p->fillPath(f.end3(0), path, stop, 100000, 10, false);
        // Both runs walk over a and b; the result is true only when b's 3' end branches, yet the
        // path is kept also when b is a dead end.
        EXPECT_EQ(ok, branch);
        EXPECT_EQ(path, (std::vector<std::pair<int, int>>{{f.sid(1), 0}, {f.sid(3), 0}}));
        EXPECT_EQ(stop.first, INTNULL);
        // With a's own length as maxDist, a still fits and b does not, and the path already
        // gathered is dropped.
        const int la = f.p->scaffoldList->getScaffold(f.sid(1))->getSeqLen();
        EXPECT_FALSE(f.p->fillPath(f.end3(0), path, stop, la, 10, false));  // b passes maxDist
        EXPECT_TRUE(path.empty());
        EXPECT_FALSE(f.p->fillPath(f.end3(0), path, stop, 100000, 1, false));
        EXPECT_TRUE(path.empty());
        EXPECT_FALSE(f.p->fillPath(f.end3(5), path, stop, 100000, 10, false));  // dead end
        EXPECT_TRUE(path.empty());
    }
}

TEST(ContigPhaseGapPathsTest, FillPathIntoScaffoldMiddleAndMultiContig) {
    PathFixture f(4);
    f.link(0, 1);
    f.link(3, 1);
    f.build();
    // Put a and c into one scaffold (a in the middle): walking from x reaches a mid-scaffold.
    Scaffold* host = f.p->scaffoldList->getScaffold(f.sid(2));
    Scaffold* a = f.p->scaffoldList->getScaffold(f.sid(1));
    host->regions.push_back(host->regions[0]);
    host->regions.push_back(a->regions[0]);
    host->regions.push_back(host->regions[0]);
    host->secondRegions.resize(3);
    // The walk finds a contig through this table, so a's entry has to name the host for the walk
    // to land inside it.
    f.p->chordScaffolds[size_t(f.c[1]->getId())] = host;
    std::vector<std::pair<int, int>> path;
    ChordEnd stop;
    EXPECT_TRUE(f.p->fillPath(f.end3(0), path, stop, 100000, 10, false));
    // The walk reports the 5' end of a, where it ran into the host, and leaves the path empty
    // since no whole contig was passed.
    EXPECT_EQ(stop, ChordEnd(f.c[1]->getId(), 0));
    EXPECT_TRUE(path.empty());
    // A scaffold of two contigs at the end: the walk gives up.
    host->regions = {a->regions[0], host->regions[0]};
    host->secondRegions.resize(2);
    EXPECT_FALSE(f.p->fillPath(f.end3(0), path, stop, 100000, 10, false));
    EXPECT_TRUE(path.empty());
}

TEST(ContigPhaseGapPathsTest, GetSeqPath) {
    for (bool diverge : {false, true}) {
        PathFixture f(4);
        f.h.read({P{f.c[0], 50, 10}, P{f.c[1], 0, 60}, P{f.c[2], 0, 10}});
        // Starts and ends elsewhere than the first read but takes the same chords, unless diverge
        // sends it to chord 3 after the middle one.
        f.h.read({P{f.c[0], 55, 5}, P{f.c[1], 0, 60}, P{f.c[diverge ? 3 : 2], 0, 20}});
        // Ends inside the middle chord, so it says nothing about what follows and must not count
        // as disagreeing.
        f.h.read({P{f.c[0], 50, 10}, P{f.c[1], 0, 30}});
        f.build();
        std::vector<std::pair<int, int>> path;
        EXPECT_EQ(f.p->getSeqPath(f.end3(0), path), !diverge);
        if (!diverge) {
            // These pairs hold chord ids with 1 for a chord read forward, whereas fillPath gives
            // scaffold ids with 0 for a forward contig.
            EXPECT_EQ(path, (std::vector<std::pair<int, int>>{{f.c[1]->getId(), 1}, {f.c[2]->getId(), 1}}));
        } else {
            EXPECT_TRUE(path.empty());
        }
        path.clear();
        EXPECT_EQ(f.p->getSeqPath(ChordEnd(f.c[1]->getId(), 1), path), !diverge);  // two edges: false
    }
}

TEST(ContigPhaseGapPathsTest, FillScaffoldGapWithCopies) {
    PathFixture f(4);
    f.build();
    Scaffold* t = f.p->scaffoldList->getScaffold(f.sid(0));
    ChordRegion gap;
    gap.endCol = 40;
    gap.scaffoldId = t->id;
    // The scaffold becomes chord 0, gap, chord 3, with region 1 as the one to be replaced.
    t->regions.push_back(gap);
    t->regions.push_back(f.p->scaffoldList->getScaffold(f.sid(3))->regions[0]);
    t->secondRegions.resize(3);
    Scaffold* b = f.p->scaffoldList->getScaffold(f.sid(2));
    b->regions.push_back(b->regions[0]);
    // Different flip flags on the two regions of the same chord make their order visible after the
    // reversal.
    b->regions[1].flipFlag = 1;
    b->secondRegions.resize(2);
    f.p->fillScaffoldGap(t, 1, {{f.sid(1), false}, {f.sid(2), true}});
    // Three regions less the gap, plus one from the first contig and two from the second, make 5.
    ASSERT_EQ(t->getNumRegions(), 5);
    EXPECT_EQ(t->secondRegions.size(), 5u);
    EXPECT_EQ(t->regions[1].chordId, f.c[1]->getId());
    EXPECT_EQ(t->regions[1].otherId, 1);
    EXPECT_EQ(t->regions[2].flipFlag, 0);  // b's last region, reversed back
    // Reversal swaps the regions and turns each flag: flags 0, 1 in b become 0, 1 here, the first
    // coming from b's second region.
    EXPECT_EQ(t->regions[3].flipFlag, 1);
    EXPECT_EQ(t->regions[3].otherId, 1);
    EXPECT_EQ(t->regions[2].scaffoldId, t->id);
    EXPECT_EQ(b->useCount, 1);
    EXPECT_EQ(f.p->chordScaffolds[size_t(f.c[1]->getId())]->id, f.sid(1));  // tables keep own placements
    // The mark follows chord 3 from index 2 to index 4, its new place at the end of the scaffold.
    EXPECT_EQ(f.p->chordMarks[size_t(f.c[3]->getId())], 4);
    // Region 1 is now the copy placed before, so this call swaps one copy for another and the
    // region count stays at 5.
    f.p->fillScaffoldGap(t, 1, {{f.sid(1), false}});
    EXPECT_EQ(t->regions[1].otherId, 2);  // second copy
    // An empty list closes a gap.
    t->regions.insert(t->regions.begin() + 1, gap);
    t->secondRegions.insert(t->secondRegions.begin() + 1, ChordRegion());
    const int n = t->getNumRegions();
    f.p->fillScaffoldGap(t, 1, {});
    EXPECT_EQ(t->getNumRegions(), n - 1);
    EXPECT_EQ(t->secondRegions.size(), size_t(n - 1));
    // With n = 6 the closed scaffold has 5 regions, and chord 3 is back at index 4.
    EXPECT_EQ(f.p->chordMarks[size_t(f.c[3]->getId())], n - 2);
}
