/*
 * Lays chords and reads by hand and checks which scaffolds asmBuildSupercontigs joins, and on
 * which track and in which order their chords end up. SuperFixture covers each chord with two
 * whole reads, link() adds a read across two chord ends, and build() turns the graph into contig
 * scaffolds. Links therefore have to be laid before build(), while sc() and depth() need the phase
 * that build() creates.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;

struct SuperFixture {
    HandChordGraph h;
    std::vector<Chord*> c;
    std::unique_ptr<ContigPhase> p;

    explicit SuperFixture(const std::vector<int>& lens) {
        for (size_t i = 0; i < lens.size(); i++) {
            c.push_back(h.chord(HandChordGraph::randomBases(lens[i], unsigned(i + 1))));
            h.reads(2, {P{c.back(), 0, lens[i]}});
        }
    }
    // p is still null if a test stops before build().
    ~SuperFixture() {
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    // The read covers the last 10 columns of one chord and the first 10 of the other; from a chord
    // of 60 it takes columns 50 to 59.
    void link(int from, int to) {
        const int lf = c[size_t(from)]->getLength();
        h.read({P{c[size_t(from)], lf - 10, 10}, P{c[size_t(to)], 0, 10}});
    }
    void build() {
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
    }
    // Looks the scaffold up anew on each call, since a join makes the chord's entry point to the
    // joined scaffold.
    Scaffold* sc(int i) { return p->chordScaffolds[size_t(c[size_t(i)]->getId())]; }
    // Sets the sum to d times the bases, so the region's mean depth becomes d. It touches
    // regions[0] only and so fits scaffolds of one region, before any join.
    void depth(int i, int d) {
        ChordRegion& r = sc(i)->regions[0];
        r.depthSum = d * r.depthBases;
        sc(i)->statsDirty = true;
    }
    std::vector<int> track(Scaffold* s, int t) {
        std::vector<int> out;
        for (const ChordRegion& r : t == 0 ? s->regions : s->secondRegions) out.push_back(r.chordId);
        return out;
    }
    int id(int i) { return c[size_t(i)]->getId(); }
};

}  // namespace

// At depths 30 and 14 A is primary, as 30 is more than twice 14. At 30 and 15 it is exactly twice,
// and the longer B wins with 80 against 50.
TEST(ContigPhaseSupercontigsTest, BubblePrimaryByDepthThenLength) {
    struct Case {
        int depthA, depthB;
        bool aPrimary;
    };
    // A, the first edge of S's 3' end, is shorter than B.
    for (const Case& k : {Case{30, 14, true}, Case{30, 15, false}}) {
        SuperFixture f({60, 60, 60, 60});
        f.link(0, 1);
        f.link(0, 2);
        f.link(1, 3);
        f.link(2, 3);
        f.build();
        ASSERT_EQ(f.p->scaffoldList->numScaffolds, 4);
        std::vector<std::pair<int, int>> e;
        f.p->getScaffoldEdges(f.sc(0), 1, e);
        ASSERT_EQ(e.size(), 2u);
        // The edge order is not assumed: ia is whichever of chords 1 and 2 comes first, and 3 - ia
        // is the other.
        const int ia = f.sc(1)->id == e[0].first ? 1 : 2, ib = 3 - ia;
        f.depth(ia, k.depthA);
        f.depth(ib, k.depthB);
        f.sc(ia)->regions[0].seqLen = 50;
        f.sc(ib)->regions[0].seqLen = 80;
        f.p->asmBuildSupercontigs();
        ASSERT_EQ(f.p->scaffoldList->numScaffolds, 1) << k.depthB;
        Scaffold* s = f.sc(0);
        const int pri = k.aPrimary ? f.id(ia) : f.id(ib), alt = k.aPrimary ? f.id(ib) : f.id(ia);
        EXPECT_EQ(f.track(s, 0), (std::vector<int>{f.id(0), pri, f.id(3)})) << k.depthB;
        // The second track is as long as the first and holds INTNULL where there is no
        // alternative.
        EXPECT_EQ(f.track(s, 1), (std::vector<int>{INTNULL, alt, INTNULL})) << k.depthB;
        for (int i = 0; i < 4; i++) EXPECT_EQ(f.sc(i), s);
        EXPECT_EQ(f.p->chordMarks[size_t(f.id(3))], 2);
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

// Chord 0 links to 2 both directly and through 1, so 1 goes onto the main track between them
// instead of becoming an alternative.
TEST(ContigPhaseSupercontigsTest, InsertionPlacedBetween) {
    SuperFixture f({60, 50, 70});
    f.link(0, 1);
    f.link(0, 2);
    f.link(1, 2);
    f.build();
    f.p->asmBuildSupercontigs();
    ASSERT_EQ(f.p->scaffoldList->numScaffolds, 1);
    EXPECT_EQ(f.track(f.sc(0), 0), (std::vector<int>{f.id(0), f.id(1), f.id(2)}));
}

TEST(ContigPhaseSupercontigsTest, NotJoined) {
    struct Case {
        const char* what;
        int chords;
        std::vector<std::pair<int, int>> links;
        int useCountOf;  // chord whose scaffold served as gap filler, or -1
    };
    // The last two graphs do have two edges at S, but in one both branches lead back to chord 0,
    // and in the other only chord 1 leads on to chord 3.
    const Case cases[] = {
        {"one edge", 2, {{0, 1}}, -1},
        {"three edges", 4, {{0, 1}, {0, 2}, {0, 3}}, -1},
        {"bubble back onto S", 3, {{0, 1}, {0, 2}, {1, 0}, {2, 0}}, -1},
        {"bubble without an exit", 4, {{0, 1}, {0, 2}, {1, 3}}, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SuperFixture f(std::vector<int>(size_t(k.chords), 60));
        for (const auto& l : k.links) f.link(l.first, l.second);
        f.build();
        const int before = f.p->scaffoldList->numScaffolds;
        f.p->asmBuildSupercontigs();
        EXPECT_EQ(f.p->scaffoldList->numScaffolds, before);
    }
    // A gap filler is never the S of a join.
    SuperFixture f({60, 50, 80, 60});
    f.link(0, 1);
    f.link(0, 2);
    f.link(1, 3);
    f.link(2, 3);
    f.build();
    // This bubble has the same links as the one joined in BubblePrimaryByDepthThenLength; the use
    // counts are what keep all four scaffolds apart.
    for (int i = 0; i < 4; i++) f.sc(i)->useCount = 1;
    f.p->asmBuildSupercontigs();
    EXPECT_EQ(f.p->scaffoldList->numScaffolds, 4);
}
