/*
 * Tests AlignUpdate::simpleUpdateChords, which lays one read onto a range of chord columns and
 * adds columns where the read needs them. SimpleFixture stores the reads, puts read 0 on a new
 * chord and offers add() for the others; problems() checks the graph and the reads afterwards. The
 * tests look at the return value, the list of added columns and the columns that bases of both
 * reads share.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "ReadColumns.h"
#include "StoredReads.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "util/stringbuffer.h"

namespace {

const std::string kCols = "AACCGGTTAGCATCGA";

// A chord holding read 0 over its whole length; the other reads are added by the tests.
struct SimpleFixture {
    ChordGraphSetup g{true};
    std::vector<std::string> reads;
    int first = 0;
    Chord* chord = nullptr;
    AlignUpdate u{g.matrix, nullptr};
    std::vector<std::pair<int, int>> added;

    explicit SimpleFixture(std::vector<std::string> more, const std::string& cols = kCols) {
        reads.push_back(cols);
        for (auto& r : more) reads.push_back(r);
        first = addStoredReads(g, reads);
        chord = g.addChord(cols);
        // Both ranges are half open, with columns counted from 0 and positions from 1: 16 letters
        // give columns 0 to 16 and positions 1 to 17.
        EXPECT_TRUE(g.matrix->addSeqToChord(chord, 0, int(cols.size()), first, 1, int(cols.size()) + 1,
                                            stringbuffer(cols.c_str())));
    }
    // Here start and end are both included, unlike in the call for read 0, and a reversed read
    // runs from high to low with dir 1. colEnd is still one past the last column.
    bool add(int read, int start, int end, int dir, int colStart, int colEnd, bool gapEndsOnly = false) {
        return u.simpleUpdateChords(first + read, start, end, dir, chord->getId(), colStart, colEnd, added, nullptr,
                                    gapEndsOnly);
    }
    std::string problems() { return checkGraphAndReads(*g.matrix, first, reads); }
};

}  // namespace

TEST(AlignUpdateSimple, InsertedBaseGetsAColumn) {
    SimpleFixture f({"AACCGGTTAGCAATCGA"});
    ASSERT_TRUE(f.add(1, 1, 17, 0, 0, 16));
    ASSERT_EQ(f.added.size(), 1u);
    EXPECT_EQ(f.added[0].second, 1);
    EXPECT_EQ(f.chord->getLength(), 17);
    EXPECT_EQ(f.problems(), "");
    const auto a = readColumns(*f.g.matrix, f.first, 16), b = readColumns(*f.g.matrix, f.first + 1, 17);
    EXPECT_EQ(a[0], b[0]);
    // Behind the extra base the indexes differ by one, so base 15 of read 0 and base 16 of read 1
    // must share a column.
    EXPECT_EQ(a[15], b[16]);
}

TEST(AlignUpdateSimple, ReverseComplementedRead) {
    SimpleFixture f({FlowSim::reverseComplement(kCols)});
    ASSERT_TRUE(f.add(1, 16, 1, 1, 0, 16));
    EXPECT_TRUE(f.added.empty());
    EXPECT_EQ(f.problems(), "");
    ChordNodePtr cn = f.g.matrix->getSeqList(f.first + 1);
    ASSERT_NE(cn, nullptr);
    EXPECT_LT(cn->getSeqStart(), 0);
    const auto a = readColumns(*f.g.matrix, f.first, 16), b = readColumns(*f.g.matrix, f.first + 1, 16);
    EXPECT_EQ(a[0], b[15]);
}

TEST(AlignUpdateSimple, BasesBeforeTheFirstColumnGetNewColumns) {
    SimpleFixture f({"TTT" + kCols.substr(0, 8)});
    ASSERT_TRUE(f.add(1, 1, 11, 0, 0, 8));
    ASSERT_EQ(f.added.size(), 1u);
    // Three new columns at column 0, one for each T in front of the eight matching letters.
    EXPECT_EQ(f.added[0], std::make_pair(0, 3));
    EXPECT_EQ(f.g.matrix->getSeqList(f.first + 1)->getChordOffset(), 0);
    EXPECT_EQ(f.problems(), "");
}

TEST(AlignUpdateSimple, RefusalsChangeNothing) {
    SimpleFixture f({"AACCGG"});
    EXPECT_FALSE(f.add(1, 7, 9, 0, 0, 16));  // positions beyond the read
    EXPECT_EQ(f.g.matrix->getSeqList(f.first + 1), nullptr);
    EXPECT_EQ(f.chord->getLength(), 16);
}

TEST(AlignUpdateSimple, NoRoomSplitsTheChord) {
    const std::string cols = FlowSim(5).randomSequence(986);
    // The read carries four extra bases after column 500, so the chord would grow from 986 to 990
    // columns. The call is expected to split the chord, return false and leave the read unplaced.
    std::string read = cols.substr(0, 500) + "ACGT" + cols.substr(500, 100);
    SimpleFixture f({read}, cols);
    const int before = f.g.matrix->getNumChords();
    EXPECT_FALSE(f.add(1, 1, int(read.size()), 0, 0, 600));
    EXPECT_EQ(f.g.matrix->getNumChords(), before + 1);
    EXPECT_EQ(f.g.matrix->getSeqList(f.first + 1), nullptr);
    EXPECT_EQ(f.problems(), "");
}
