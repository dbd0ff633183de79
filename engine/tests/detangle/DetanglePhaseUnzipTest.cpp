/*
 * Tests splitting a chord whose reads go on into different branches and also differ within the
 * chord. Fork gives two groups of five reads the same chord x, with one group matching the columns
 * and the other carrying changed bases, and unzip() must then decide whether the differences weigh
 * enough to separate them. The outcome depends on the level, the length of x and where the changes
 * lie.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "util/stringbuffer.h"

namespace {

using P = HandChordGraph::Piece;

/// x's 3' end forks into b1 and b2; five reads through each, those into b2 reading x's columns
/// with some bases changed.
struct Fork : DetangleFixture {
    Chord* x;
    Chord* b1 = nullptr;
    Chord* b2 = nullptr;
    int first2 = -1;
    Fork(const std::string& cols, const std::vector<int>& changed) {
        x = chord(cols);
        b1 = chord(HandChordGraph::randomBases(30, 2));
        b2 = chord(HandChordGraph::randomBases(30, 3));
        reads(5, {P{x, 0, int(cols.size())}, P{b1, 0, 30}});
        std::string other = cols;
        // C becomes G and any other base becomes C, so each listed position really differs.
        for (int c : changed) other[size_t(c)] = other[size_t(c)] == 'C' ? 'G' : 'C';
        for (int i = 0; i < 5; i++) {
            const int len = int(cols.size());
            const int id = h.g.addRead(len + 30);
            // Keeps the first read into b2, through which a test can see whether that group has
            // left x.
            if (first2 < 0) first2 = id;
            stringbuffer t1(other.c_str()), t2;
            b2->getColChars(t2, 0, 30);
            // These reads are added by hand because reads() would give them x's own bases. The
            // read positions start at 1 and the two stretches join without a gap: for 40 columns,
            // 1 to 41 in x and 41 to 71 in b2.
            EXPECT_TRUE(matrix().addSeqToChord(x, 0, len, id, 1, len + 1, t1));
            EXPECT_TRUE(matrix().addSeqToChord(b2, 0, 30, id, len + 1, len + 31, t2));
        }
    }
};

TEST(DetanglePhaseUnzip, DifferenceWeightByLevelAndLength) {
    // One changed base weighs 2.
    struct Case { const char* what; int len; std::vector<int> changed; int level; bool unzipped; };
    // At level 2 a weight of 2 is enough for 8 columns but not for 9, while two bases, weight 4,
    // are enough for 40. Level 3 accepts a weight of 2 even over 40 columns.
    const Case cases[] = {
        {"level 2, 8 columns, one base", 8, {3}, 2, true},
        {"level 2, 9 columns, one base", 9, {3}, 2, false},
        {"level 2, 40 columns, two bases", 40, {20, 25}, 2, true},
        {"level 3, 40 columns, one base", 40, {25}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fork f(HandChordGraph::cycle(c.len, 1), c.changed);
        const int before = f.matrix().getNumChords();
        EXPECT_EQ(f.phase.unzip(f.x, c.level, true, false), c.unzipped);
        if (c.unzipped) {
            EXPECT_NE(f.log.text().find("\nunzip edge differences for chord 0-3':"), std::string::npos) << f.log.text();
            EXPECT_GT(f.matrix().getNumChords(), before);
            // The reads into b2 have a chord of their own before it.
            EXPECT_NE(f.matrix().getSeqList(f.first2)->getChordId(), f.x->getId());
        } else {
            EXPECT_EQ(f.matrix().getNumChords(), before);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseUnzip, HomopolymerAtTheEndIsSkipped) {
    const std::string cols = HandChordGraph::cycle(36, 1) + "TTTT";
    // Position 38 lies inside the run of T at 36 to 39. The preceding test splits a chord of the
    // same length at the same level for one changed base, so the place of the difference is what
    // prevents it here.
    Fork f(cols, {38});
    EXPECT_FALSE(f.phase.unzip(f.x, 3, true, false));
    EXPECT_NE(f.log.text().find("\nSingle homopolymer unzip, skipping.\n"), std::string::npos) << f.log.text();
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseUnzip, SingleEdgeEndsAndTheTracer) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::cycle(40));
    Chord* y = f.chord(HandChordGraph::cycle(40, 1));
    // All six reads take the same route, so x has no fork and there are no groups to compare, for
    // unzip() or unzip2().
    f.reads(6, {P{x, 0, 40}, P{y, 0, 40}});
    EXPECT_FALSE(f.phase.unzip(x, 3, true, false));
    EXPECT_FALSE(f.phase.unzip2(x, 2));
    EXPECT_EQ(f.check(), "");
}

}  // namespace
