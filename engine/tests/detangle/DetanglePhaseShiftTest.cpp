/*
 * Tests moving the piece of a read from one neighbour of a fork to another that it matches better.
 * ShiftFork builds two nearly equal branches and places one read by hand whose bases in the first
 * branch differ from the chord, and the tests then call shift() and look at the result, the log
 * and the read's next chord. The fork must be complete before shift() runs, since the choice
 * depends on comparing the piece with both branches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "util/stringbuffer.h"

namespace {

using P = HandChordGraph::Piece;

std::string changed(std::string s, const std::vector<int>& at) {
    // Each listed base becomes a different one: A turns into C, anything else into A. Equal inputs
    // change equally, so a position changed in both n1 and the piece still agrees.
    for (int i : at) s[size_t(i)] = s[size_t(i)] == 'A' ? 'C' : 'A';
    return s;
}

/// x's 3' end forks into n1 and n2 (n1 being n2 with bases changed); one read reaches ten
/// bases into n1 with its own bases there.
struct ShiftFork : DetangleFixture {
    Chord* x = chord(HandChordGraph::randomBases(40, 1));
    Chord* n1;
    Chord* n2;
    int piece;
    ShiftFork(const std::vector<int>& n1Changes, const std::vector<int>& pieceChanges) {
        const std::string base = HandChordGraph::randomBases(40, 2);
        n1 = chord(changed(base, n1Changes));
        n2 = chord(base);
        reads(4, {P{x, 0, 40}, P{n1, 0, 40}});
        reads(4, {P{x, 0, 40}, P{n2, 0, 40}});
        // This read is placed by hand because its bases must differ from the columns it lies on.
        // Its positions start at 1 and the end is exclusive: 1 to 41 in x, 41 to 51 in n1.
        piece = h.g.addRead(50);
        stringbuffer t1, t2(changed(base, pieceChanges).substr(0, 10).c_str());
        x->getColChars(t1, 0, 40);
        EXPECT_TRUE(matrix().addSeqToChord(x, 0, 40, piece, 1, 41, t1));
        EXPECT_TRUE(matrix().addSeqToChord(n1, 0, 10, piece, 41, 51, t2));
    }
};

TEST(DetanglePhaseShift, PieceMovesOnlyToABetterNeighbour) {
    struct Case { const char* what; std::vector<int> n1Changes, pieceChanges; bool moves; };
    // In the first case the piece differs from n1 at 2 and 8 but from n2 just at 8, so it moves.
    // In the second it differs from n1 at 2 and 3, as 8 was changed alike in both, and from n2 at
    // 3 and 8: a tie of 2 to 2, so it stays.
    const Case cases[] = {
        {"2 differences at home, 1 elsewhere", {2}, {8}, true},
        {"2 differences against both", {2, 8}, {3, 8}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShiftFork f(c.n1Changes, c.pieceChanges);
        const int n1 = f.n1->getId();
        EXPECT_EQ(f.phase.shift(f.x, 3), c.moves);
        EXPECT_EQ(f.log.text().find("Shift seq " + std::to_string(f.piece) + ":41..51 from chord " +
                                    std::to_string(n1) + "-5' (10 align, ") != std::string::npos,
                  c.moves)
            << f.log.text();
        if (c.moves) {
            EXPECT_NE(f.nodeIn(f.piece, f.x)->getSeqNext()->getChordId(), n1);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseShift, ShortNeighboursAreNotInspected) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::randomBases(40, 1));
    // With a just five columns long, the two-base piece in b stays put and not even a comparison
    // is logged.
    Chord* a = f.chord(HandChordGraph::randomBases(5, 2));
    Chord* b = f.chord(HandChordGraph::randomBases(30, 3));
    f.reads(3, {P{x, 0, 40}, P{a, 0, 5}});
    f.reads(3, {P{x, 0, 40}, P{b, 0, 30}});
    f.read({P{x, 30, 10}, P{b, 0, 2}});
    EXPECT_FALSE(f.phase.shift(x, 3));
    EXPECT_EQ(f.log.text(), "");
}

}  // namespace
