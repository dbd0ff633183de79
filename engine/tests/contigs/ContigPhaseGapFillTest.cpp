#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;

/// Chords of given lengths, each covered by two reads of its own; links between chord ends
/// are reads of 10 bases on each side. Contigs are built from the graph, then joined into
/// scaffolds with gaps.
struct FillFixture {
    HandChordGraph h;
    std::vector<Chord*> c;
    std::unique_ptr<ContigPhase> p;

    explicit FillFixture(const std::vector<int>& lengths) {
        for (size_t i = 0; i < lengths.size(); i++) {
            c.push_back(h.chord(HandChordGraph::randomBases(lengths[i], unsigned(i + 1))));
            h.reads(2, {P{c.back(), 0, lengths[i]}});
        }
    }
    ~FillFixture() {
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    int len(int i) const { return c[size_t(i)]->getLength(); }
    /// 3' end of chord a to 5' end of chord b.
    void link(int a, int b, int copies = 1) { h.reads(copies, {P{c[size_t(a)], len(a) - 10, 10}, P{c[size_t(b)], 0, 10}}); }
    /// Reads from a's 3' end through the whole of m into b.
    void span(int a, int m, int b) {
        h.reads(2, {P{c[size_t(a)], len(a) - 10, 10}, P{c[size_t(m)], 0, len(m)}, P{c[size_t(b)], 0, 10}});
    }
    void build() {
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
    }
    Scaffold* contig(int i) { return p->chordScaffolds.at(size_t(c[size_t(i)]->getId())); }
    /// The contig of chord i followed by gaps and the contigs of the other chords, as chaining leaves them.
    Scaffold* chain(int first, const std::vector<std::pair<int, int>>& gapsAndChords) {
        Scaffold* s = contig(first);
        for (const std::pair<int, int>& g : gapsAndChords) p->concatScaffolds(s, contig(g.second), nullptr, g.first);
        return s;
    }
    /// Chord ids of the scaffold's regions (INTNULL for gaps).
    static std::vector<int> chords(const Scaffold* s) {
        std::vector<int> ids;
        for (const ChordRegion& r : s->regions) ids.push_back(r.chordId);
        return ids;
    }
    int id(int i) const { return c[size_t(i)]->getId(); }
};

}  // namespace

TEST(ContigPhaseGapFillTest, ReadPathFillsWithContigsOrClosesTheGap) {
    // x(0) -> m(1) -> y(2); w(3) and z(4) also lead into m and y, so all stay contigs of their own.
    for (bool through : {false, true}) {
        SCOPED_TRACE(through ? "through m" : "x joined to y directly");
        FillFixture f({60, 60, 60, 60, 60});
        if (through) {
            f.span(0, 1, 2);
            f.link(3, 1);
            f.link(4, 2);
        } else {
            f.link(0, 2, 2);
            f.link(4, 2);
        }
        f.build();
        Scaffold* host = f.chain(0, {{200, 2}});
        ASSERT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), INTNULL, f.id(2)}));
        std::vector<std::pair<int, bool>> path;
        EXPECT_TRUE(f.p->fillSeqPath(host, 1, 500, ChordEnd(f.id(0), 1), ChordEnd(f.id(2), 0), path, false));
        const int mid = f.contig(1)->id;
        if (through) {
            EXPECT_EQ(path, (std::vector<std::pair<int, bool>>{{mid, false}}));
        } else {
            EXPECT_TRUE(path.empty());
        }
        f.p->fillGaps();
        if (through) {
            EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(1), f.id(2)}));
            EXPECT_EQ(host->regions[1].otherId, 1);  // a copy
            EXPECT_EQ(f.p->scaffoldList->getScaffold(mid)->useCount, 1);
        } else {
            EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(2)}));
        }
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

TEST(ContigPhaseGapFillTest, ReadPathRejectedWhenItEntersAScaffoldInTheMiddle) {
    // m1(1) and m2(2) are chained into one scaffold; the reads from x enter it at m2 and go on
    // into y. z(4) into y and w(5) into m2 keep the contigs apart.
    FillFixture f({60, 60, 60, 60, 60, 60});
    f.span(0, 2, 3);
    f.link(4, 3);
    f.link(5, 2);
    f.build();
    f.chain(1, {{100, 2}});
    Scaffold* host = f.chain(0, {{200, 3}});
    std::vector<std::pair<int, bool>> path;
    EXPECT_FALSE(f.p->fillSeqPath(host, 1, 500, ChordEnd(f.id(0), 1), ChordEnd(f.id(3), 0), path, false));
    EXPECT_TRUE(path.empty());
    // The edge walk from x meets the scaffold in its middle too; the gap stays.
    f.p->fillGaps();
    EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), INTNULL, f.id(3)}));
}

TEST(ContigPhaseGapFillTest, EdgeWalkDistanceGrowsWithTheGap) {
    // x(0) -> [m1(1) m2(2)] -> y(3), a contig of 1100 bases between them; w(4) into m1 and
    // z(5) into y keep the contigs apart, and the walk from y's side stops at once.
    struct Case {
        int gap;
        bool filled;
    };
    const Case cases[] = {{200, false}, {450, false}, {550, true}, {800, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gap);
        FillFixture f({60, 550, 550, 60, 60, 60});
        f.link(0, 1, 2);
        f.link(1, 2, 2);
        f.link(2, 3, 2);
        f.link(4, 1);
        f.link(5, 3);
        f.build();
        ASSERT_EQ(f.contig(1), f.contig(2));
        ASSERT_EQ(f.contig(1)->getSeqLen(), 1100);
        Scaffold* host = f.chain(0, {{k.gap, 3}});
        f.p->fillGaps();
        if (k.filled) {
            EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(1), f.id(2), f.id(3)}));
        } else {
            EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), INTNULL, f.id(3)}));
        }
    }
}

TEST(ContigPhaseGapFillTest, WalkFromTheRightSideIsReversed) {
    // y(3) <- m2(2) <- m1(1) <- x(0) by single edges seen from y; x's 3' end also leads to
    // w(4), m1's 3' end to z1(5) and m2's to z2(6), so the walk from x stops at once.
    FillFixture f({60, 60, 60, 60, 60, 60, 60});
    f.link(0, 1, 2);
    f.link(1, 2, 2);
    f.link(2, 3, 2);
    f.link(0, 4);
    f.link(1, 5);
    f.link(2, 6);
    f.build();
    ASSERT_NE(f.contig(1), f.contig(2));
    Scaffold* host = f.chain(0, {{300, 3}});
    const int m1 = f.contig(1)->id, m2 = f.contig(2)->id;
    std::vector<std::pair<int, int>> walk;
    ChordEnd stop;
    ASSERT_TRUE(f.p->fillPath(ChordEnd(f.id(3), 0), walk, stop, 1000, 10, false));
    EXPECT_EQ(walk, (std::vector<std::pair<int, int>>{{m2, 1}, {m1, 1}}));
    f.p->fillGaps();
    EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(1), f.id(2), f.id(3)}));
    for (int j : {1, 2}) EXPECT_EQ(host->regions[size_t(j)].flipFlag, 0);
    EXPECT_EQ(f.p->scaffoldList->getScaffold(m1)->useCount, 1);
    EXPECT_EQ(f.p->scaffoldList->getScaffold(m2)->useCount, 1);
}

TEST(ContigPhaseGapFillTest, SeveralGapsOfOneScaffoldInOneCall) {
    // x(0) -> y(1) -> v(2) joined directly, each also entered from another chord (3, 4).
    FillFixture f({60, 60, 60, 60, 60});
    f.link(0, 1, 2);
    f.link(1, 2, 2);
    f.link(3, 1);
    f.link(4, 2);
    f.build();
    Scaffold* host = f.chain(0, {{200, 1}, {800, 2}});
    ASSERT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), INTNULL, f.id(1), INTNULL, f.id(2)}));
    f.p->fillGaps();
    EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(1), f.id(2)}));
}

TEST(ContigPhaseGapFillTest, ReversedContigInThePath) {
    // x(0) -> m(1) reverse-complemented -> y(2): the reads run through m backwards.
    FillFixture f({60, 60, 60, 60, 60});
    f.h.reads(2, {P{f.c[0], 50, 10}, P{f.c[1], 0, 60, true}, P{f.c[2], 0, 10}});
    f.link(3, 2);
    f.h.reads(1, {P{f.c[4], 50, 10}, P{f.c[1], 50, 10, true}});
    f.build();
    Scaffold* host = f.chain(0, {{200, 2}});
    std::vector<std::pair<int, bool>> path;
    ASSERT_TRUE(f.p->fillSeqPath(host, 1, 500, ChordEnd(f.id(0), 1), ChordEnd(f.id(2), 0), path, false));
    EXPECT_EQ(path, (std::vector<std::pair<int, bool>>{{f.contig(1)->id, true}}));
    f.p->fillGaps();
    ASSERT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(1), f.id(2)}));
    EXPECT_EQ(host->regions[1].flipFlag, 1);
}

TEST(ContigPhaseGapFillTest, WalksMeetingInsideOneContigUnlessItLoops) {
    // x(0) -> m(1) -> y(2) by single edges from x and y; m's other ends branch (w(3) into m,
    // m into z = [z1(4) z2(5)], 1550 bases, which leads back into m), and the reads disagree
    // on both sides, so only the two walks can meet inside m. The loop through z counts when
    // it is shorter than max(1500, 2 x gap).
    struct Case {
        int gap;
        bool filled;
    };
    const Case cases[] = {{200, true}, {800, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.gap);
        FillFixture f({60, 60, 60, 60, 775, 775});
        f.h.reads(1, {P{f.c[3], 50, 10}, P{f.c[1], 0, 60}, P{f.c[2], 0, 10}});
        f.h.reads(1, {P{f.c[0], 50, 10}, P{f.c[1], 0, 60}, P{f.c[2], 0, 10}});
        f.h.reads(1, {P{f.c[0], 50, 10}, P{f.c[1], 0, 60}, P{f.c[4], 0, 10}});
        f.link(4, 5, 2);
        f.link(5, 1);
        f.build();
        ASSERT_EQ(f.contig(4), f.contig(5));
        ASSERT_EQ(f.contig(4)->getSeqLen(), 1550);
        Scaffold* host = f.chain(0, {{k.gap, 2}});
        f.p->fillGaps();
        if (k.filled) {
            EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), f.id(1), f.id(2)}));
        } else {
            EXPECT_EQ(FillFixture::chords(host), (std::vector<int>{f.id(0), INTNULL, f.id(2)}));
        }
    }
}
