/*
 * Checks how ContigPhase turns scaffolds around: doFinalFlip reverses a scaffold when more than
 * half of its regions are reversed, then turns the chords that still read reversed in the graph
 * itself. The tests place chords by hand, so the tables chordScaffolds and chordMarks, which lead
 * from a chord to its scaffold and region index, are filled by the fixture. They must still be
 * right after a flip, as must copies of a chord in other scaffolds.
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

// Chords with reads but no edges, placed by hand into scaffolds.
struct FlipFixture {
    // Declared before p and so destroyed after it, since p works on this graph and its context.
    HandChordGraph h;
    std::vector<Chord*> chords;
    std::unique_ptr<ContigPhase> p;

    explicit FlipFixture(int n) {
        for (int i = 0; i < n; i++) {
            Chord* c = h.chord(HandChordGraph::randomBases(30, unsigned(i + 1)));
            h.reads(2, {P{c, 0, 30}});
            chords.push_back(c);
        }
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->chordScaffolds.assign(size_t(n), nullptr);
        p->chordMarks.assign(size_t(n), 0);
    }
    ~FlipFixture() {
        delete p->scaffoldList;
        delete p->threshold;
    }
    // A copy number of 0 makes this the chord's own placement; another number marks a further copy
    // of a chord that is placed elsewhere.
    ChordRegion region(int i, bool flip, int contig, int copy = 0) {
        ChordRegion r;
        r.chordId = chords[size_t(i)]->getId();
        r.endCol = 30;
        r.contigNum = contig;
        r.otherId = copy;
        r.flipFlag = flip;
        r.inContig = r.inTargetRegion = 1;
        return r;
    }
    // The chord id keeps its default, INTNULL, which is what marks a region as a gap; endCol gives
    // it 50 columns.
    static ChordRegion gap() {
        ChordRegion r;
        r.endCol = 50;
        r.inTargetRegion = 1;
        return r;
    }
    // Regions are taken by value so that the new scaffold's id can be stamped on them. Copies are
    // skipped when the tables are filled, so a chord keeps pointing at its own placement even if a
    // later scaffold holds a copy of it.
    Scaffold* add(const std::vector<ChordRegion>& regs) {
        Scaffold* s = new Scaffold();
        const int id = p->scaffoldList->addScaffold(s);
        for (ChordRegion r : regs) {
            r.scaffoldId = id;
            s->regions.push_back(r);
            s->secondRegions.push_back(ChordRegion());
        }
        for (size_t i = 0; i < s->regions.size(); i++) {
            const ChordRegion& r = s->regions[i];
            if (r.chordId != INTNULL && r.otherId == 0) {
                p->chordScaffolds[size_t(r.chordId)] = s;
                p->chordMarks[size_t(r.chordId)] = int(i);
            }
        }
        return s;
    }
};

}  // namespace

TEST(ContigPhaseFlipTest, VoteOfOwnPlacements) {
    struct Case {
        const char* what;
        std::vector<int> flips;  // 1 reversed, 0 forward, -1 a gap
        bool flipped;
    };
    // Two reversed regions of four are no majority, three are. The gap counts as a forward region:
    // with it the vote is 2 of 4, without it 2 of 3 would flip the scaffold.
    const Case cases[] = {
        {"2 of 4 reversed", {1, 0, 1, 0}, false},
        {"3 of 4 reversed", {1, 1, 0, 1}, true},
        {"a gap votes forward", {1, -1, 1, 0}, false},
        {"2 of 3 reversed", {1, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlipFixture f(4);
        std::vector<ChordRegion> regs;
        for (size_t i = 0; i < c.flips.size(); i++)
            regs.push_back(c.flips[i] < 0 ? FlipFixture::gap() : f.region(int(i), c.flips[i] == 1, 1));
        Scaffold* s = f.add(regs);
        const std::string firstCols = HandChordGraph::cols(f.chords[0]);
        f.p->doFinalFlip();
        // A flip reverses the order of the regions, so chord 0 moves from first to last.
        EXPECT_EQ(s->regions.back().chordId == f.chords[0]->getId(), c.flipped);
        // Regions that are still reversed after the vote lose their flag because the chord itself
        // is turned in the graph.
        for (const ChordRegion& r : s->regions) EXPECT_EQ(r.flipFlag, 0);
        // Chord 0 reads reversed in the scaffold in every case unless the scaffold flipped.
        EXPECT_EQ(HandChordGraph::cols(f.chords[0]) == firstCols, c.flipped);
        for (size_t i = 0; i < s->regions.size(); i++) {
            if (s->regions[i].chordId != INTNULL) {
                EXPECT_EQ(f.p->chordMarks[size_t(s->regions[i].chordId)], int(i));
            }
        }
        const std::vector<ChordRegion> after = s->regions;
        f.p->doFinalFlip();
        // With the flags all 0 there is nothing left to vote for, so a second run must change
        // nothing.
        EXPECT_EQ(s->regions, after);
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

TEST(ContigPhaseFlipTest, TwoFlipsRestoreEverything) {
    FlipFixture f(3);
    // Chord 0 stands at both ends, first as its own placement and last as copy 1, both in contig
    // 1.
    Scaffold* s = f.add({f.region(0, false, 1), FlipFixture::gap(), f.region(1, true, 2), f.region(0, false, 1, 1)});
    s->addPair(0, 4, 5);
    s->chainEnd[1] = {3, 0};
    f.p->contigFlipped.assign(3, false);
    const std::vector<ChordRegion> regs = s->regions;
    const std::vector<int> marks = f.p->chordMarks;
    f.p->flipScaffold(s);
    // Toggling once per region would cancel out for contig 1 and leave it unflipped.
    EXPECT_TRUE(f.p->contigFlipped[1]);  // contig 1 appears twice: toggled once
    EXPECT_TRUE(f.p->contigFlipped[2]);
    // Region i of 4 moves to 3 - i: chord 1 goes from 2 to 1, and chord 0's own placement from 0
    // to 3.
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[1]->getId())], 1);
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[0]->getId())], 3);
    f.p->flipScaffold(s);
    EXPECT_EQ(s->regions, regs);
    EXPECT_EQ(f.p->chordMarks, marks);
    EXPECT_FALSE(f.p->contigFlipped[1] || f.p->contigFlipped[2]);
    // Pair links and chain ends must also come back as they were after two flips.
    EXPECT_EQ((*s->pairLinks[0])[0], std::make_pair(4, 5));
    EXPECT_EQ(s->chainEnd[1], std::make_pair(3, 0));

    f.p->contigFlipped.clear();  // flips not recorded; marks still kept
    f.p->flipScaffold(s);
    EXPECT_TRUE(f.p->contigFlipped.empty());
    EXPECT_EQ(f.p->chordMarks[size_t(f.chords[0]->getId())], 3);
}

TEST(ContigPhaseFlipTest, GapFillerChordFlipsOnceAndItsCopiesFollow) {
    FlipFixture f(3);
    // Two of three own placements are reversed, so this scaffold flips. Its order becomes chords
    // 2, 1, 0 and chord 2 is the one left reversed.
    Scaffold* filler = f.add({f.region(0, true, 1), f.region(1, true, 1), f.region(2, false, 1)});
    filler->useCount = 1;
    Scaffold* host = f.add({f.region(2, false, 1, 1), f.region(0, false, 1, 1), f.region(1, true, 1, 1)});
    // The host holds copies only: no own placement votes, it stays as it is.
    const std::string cols0 = HandChordGraph::cols(f.chords[0]);
    f.p->doFinalFlip();
    // The filler flipped (2 of 3 reversed): chord 2 now reads reversed and is turned in the graph.
    EXPECT_EQ(filler->regions[0].chordId, f.chords[2]->getId());
    // Chord 0 was reversed before the flip and reads forward after it, so its columns in the graph
    // stay untouched.
    EXPECT_EQ(HandChordGraph::cols(f.chords[0]), cols0);
    EXPECT_EQ(host->regions[0].flipFlag, 1);  // copy of the turned chord 2
    // Chords 0 and 1 were not turned, so the flags of their copies keep the values 0 and 1.
    EXPECT_EQ(host->regions[1].flipFlag, 0);
    EXPECT_EQ(host->regions[2].flipFlag, 1);
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
}
