/*
 * Tests how AlignUpdate::getRegions divides an alignment into typed regions, using alignments
 * built by hand, column by column. RegionFixture keeps for each side a list of CHAR records and an
 * index list with one entry per column; base(), gap() and in() describe a side, col() and cols()
 * append it, and regions() runs the division. The tests then compare region types, bounds and skip
 * flags, or the text in the captured log. Both index lists grow together, so entry k is the same
 * column on either side.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "LogCapture.h"
#include "chords/Chord.h"
#include "phases/AlignUpdate.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

typedef AlignUpdate::AlignRegion Region;

// One alignment column: a side is absent ('-'), outside chords (a base), or in chord k at
// column col with node n.
struct Side {
    char c = '-';
    int chord = -1;   ///< index into the fixture's chords; -1 outside chords
    int col = 0;
    int node = INTNULL;
};

// Members are initialised in the order written, so g and lc must stay above u, which takes the
// matrix and the log from them.
struct RegionFixture {
    ChordGraphSetup g{true};
    std::vector<Chord*> chords;
    LogCapture lc;
    AlignUpdate u{g.matrix, &lc.log};
    std::vector<CHAR> q, s;
    std::vector<int> qi, si;

    RegionFixture() {
        for (int k = 0; k < 3; k++) chords.push_back(g.addChord(std::string(100, 'A')));
    }
    // A gap adds -1 to the index list and no record, so pos counts bases and not columns: base,
    // gap, base gives indexes 0, -1, 1 and positions 1 and 2.
    void add(std::vector<CHAR>& v, std::vector<int>& idx, const Side& x) {
        if (x.c == '-') {
            idx.push_back(-1);
            return;
        }
        CHAR r{};
        r.chord = x.chord < 0 ? nullptr : chords[size_t(x.chord)];
        r.node = x.chord < 0 ? INTNULL : x.node;
        r.c = r.base = x.c;
        r.col = uint16_t(x.col);
        r.pos = int(v.size()) + 1;
        idx.push_back(int(v.size()));
        v.push_back(r);
    }
    void col(const Side& a, const Side& b) {
        add(q, qi, a);
        add(s, si, b);
    }
    /// n columns of the same relation, chord columns counting up from the given ones.
    void cols(int n, Side a, Side b) {
        for (int k = 0; k < n; k++) {
            col(a, b);
            a.col++;
            b.col++;
        }
    }
    std::vector<Region> regions(bool* removal = nullptr) {
        std::vector<Region> r;
        const bool rm = u.getRegions(q, qi, s, si, r);
        if (removal) *removal = rm;
        return r;
    }
    std::string logText() { return lc.text(); }
};

Side base(char c = 'A') { return Side{c, -1, 0, INTNULL}; }
Side gap() { return Side{}; }
Side in(int chord, int col, int node, char c = 'A') { return Side{c, chord, col, node}; }

}  // namespace

TEST(AlignUpdateRegions, NoChordsGiveOneNewRegion) {
    RegionFixture f;
    f.col(gap(), base());
    f.cols(5, base(), base());
    f.col(base(), gap());
    // Columns 0 and 6 have a base on one side alone, yet the seven columns must come back as one
    // region.
    const auto r = f.regions();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, AlignUpdate::QnewS);
    EXPECT_EQ(r[0].apos, 0);
    EXPECT_EQ(r[0].aend, 6);
    EXPECT_FALSE(r[0].skip);
}

TEST(AlignUpdateRegions, ShortDifferenceRegionsAtTheEndsAreSkipped) {
    struct Case {
        const char* what;
        bool shift;
        int n;
        bool skipped;
    };
    // The cases stand on both sides of each limit: 6 and 7 columns for different chords, 10 and 11
    // for shifted columns of one chord.
    const Case cases[] = {{"diff of 6", false, 6, true},
                          {"diff of 7", false, 7, false},
                          {"shift of 10", true, 10, true},
                          {"shift of 11", true, 11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegionFixture f;
        f.cols(20, in(0, 0, 1), in(0, 0, 2));
        if (c.shift)
            f.cols(c.n, in(0, 20, 1), in(0, 40, 2));
        else
            f.cols(c.n, in(0, 20, 1), in(1, 0, 3));
        const auto r = f.regions();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].type, AlignUpdate::QeqS);
        EXPECT_EQ(r[1].type, c.shift ? AlignUpdate::QshiftS : AlignUpdate::QdiffS);
        EXPECT_EQ(r[1].skip != 0, c.skipped);
        // Offsets are half open. In the case of 6 the query lies on columns 20 to 25 behind the 20
        // equal ones, so qeoffset is 26.
        EXPECT_EQ(r[1].qsoffset, 20);
        EXPECT_EQ(r[1].qeoffset, 20 + c.n);
    }
}

TEST(AlignUpdateRegions, PoorMatchSkipsEverything) {
    RegionFixture f;
    // Four difference regions; the long one agrees in 50% of its columns.
    f.cols(5, in(0, 0, 1), in(0, 0, 2));
    // The subject letters alternate between C and A against a constant A, so 6 of these 12 columns
    // agree.
    for (int k = 0; k < 12; k++) f.col(in(0, 5 + k, 1, 'A'), in(1, k, 3, k % 2 ? 'A' : 'C'));
    for (int d = 0; d < 3; d++) {
        // Three rounds of five equal columns and two in another chord take the query from column
        // 17 to 37, short of the closing run at 40.
        f.cols(5, in(0, 17 + 7 * d, 1), in(0, 17 + 7 * d, 2));
        f.cols(2, in(0, 22 + 7 * d, 1), in(1, 20 + 2 * d, 3));
    }
    f.cols(5, in(0, 40, 1), in(0, 40, 2));
    // Preset to true, so the false expected below has to come from getRegions.
    bool removal = true;
    const auto r = f.regions(&removal);
    EXPECT_FALSE(removal);
    ASSERT_GE(r.size(), 8u);
    for (const Region& g : r) EXPECT_TRUE(g.skip);
    EXPECT_NE(f.logText().find("***PoorMatchSkip***\n"), std::string::npos);
}

TEST(AlignUpdateRegions, SubjectGapBetweenAdditionsFoldsByLetters) {
    struct Case {
        const char* what;
        char before, gapc, after;
        int firstEnd;  ///< aend of the first region after folding
    };
    // c1 = the letter before the gap, c2 = c3 = the gap's, c4 = the letter after it.
    const Case cases[] = {{"left letters match", 'C', 'C', 'G', 5}, {"only right letters match", 'T', 'G', 'G', 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegionFixture f;
        // The subject is in chord 0 up to column 4, absent at 5 and in chord 1 from 6 on. Column 5
        // goes left when its letter equals the one at 4 (C and C, first region ends at 5) and
        // right when it equals just the one at 6 (G and G, ends at 4).
        f.cols(4, base(), in(0, 0, 1));
        f.col(base(c.before), in(0, 4, 1, c.before));
        f.col(base(c.gapc), gap());
        f.col(base(c.after), in(1, 0, 2, c.after));
        f.cols(4, base(), in(1, 1, 2));
        const auto r = f.regions();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].type, AlignUpdate::QtoS);
        EXPECT_EQ(r[1].type, AlignUpdate::QtoS);
        EXPECT_EQ(r[0].aend, c.firstEnd);
        EXPECT_EQ(r[1].apos, c.firstEnd + 1);
    }
}

TEST(AlignUpdateRegions, QueryGapAmongChordsDisappears) {
    RegionFixture f;
    f.cols(5, in(0, 0, 1), in(0, 0, 2));
    f.col(gap(), in(0, 5, 2));
    f.cols(5, in(0, 6, 1), in(0, 6, 2));
    const auto r = f.regions();
    // Column 5 of the alignment gets no region of its own, and the equal runs around it are not
    // joined into one.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, AlignUpdate::QeqS);
    EXPECT_EQ(r[1].type, AlignUpdate::QeqS);
}

TEST(AlignUpdateRegions, GapNextToChordlessNeighbourIsForced) {
    RegionFixture f;
    // Query gap with unaligned subject bases after an equal region: forced into its query chord.
    f.cols(5, in(0, 0, 1), in(0, 0, 2));
    f.cols(3, gap(), base());
    const auto r = f.regions();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].type, AlignUpdate::QgapPrev);
}

TEST(AlignUpdateRegions, LogLines) {
    RegionFixture f;
    f.cols(5, in(0, 0, 1), in(0, 0, 2));
    std::vector<Region> r = f.regions();
    r[0].queryCn = r[0].subjCn = ChordNodePtr();  // the nodes here are not real ones
    f.u.logRegions(nullptr, r, 7, 9, true);       // no file: nothing
    f.u.logRegions(f.lc.file, r, 7, 9, true);
    // The whole captured text is compared, so neither getRegions nor the call with a null file may
    // have added to it. The bounds 0..4 include both ends.
    EXPECT_EQ(f.logText(), "   *** StoQ Only ***\n0..4:  Query 7 and subject 9 aligned in same chord -1\n");
}
