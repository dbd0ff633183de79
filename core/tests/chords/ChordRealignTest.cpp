/*
 * Checks how reads inside one chord are realigned: single bases that move to a better column,
 * whole runs that shift left or right, and the end of repeated passes. RealignFixture turns gapped
 * rows into reads and nodes of a small graph, a test calls realignChord or mapRealignChord, and
 * the reported moves are compared with the expected ones. Since a realignment may change the
 * alignment but not the reads, the tests also read the sequences back and run checkChordGraph on
 * the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "util/IntNull.h"

namespace {

// One entry per moved base: the read's id, then the column it left and the column it went to.
typedef std::vector<std::pair<int, std::pair<int, int>>> Moves;

/// A chord of the given columns holding one read per gapped row (all rows span every column).
struct RealignFixture {
    ChordGraphSetup g;
    Chord* c = nullptr;
    // In the order of the rows, so ids[k] belongs to rows[k].
    std::vector<int> ids;

    RealignFixture(const std::string& cols, const std::vector<std::string>& rows, const std::vector<int>& spaces = {},
                   bool assembly = true)
        : g(assembly) {
        c = g.addChord(cols, spaces);
        for (const std::string& row : rows) {
            // '.' marks columns outside the node.
            const size_t from = row.find_first_not_of('.');
            // Cuts the dots off both ends: "..CGT" gives column 2 and the text CGT, with three
            // bases.
            const std::string r = row.substr(from, row.find_last_not_of('.') + 1 - from);
            int bases = 0;
            for (char ch : r) bases += ch != '-';
            const int id = g.addRead(bases);
            const stringbuffer text(r.c_str());
            EXPECT_TRUE(g.matrix->addSeqToChord(c, int(from), int(r.size()), id, 1, bases + 1, text));
            ids.push_back(id);
        }
        // Without this flag realignChord returns before it looks at a column.
        c->modified = true;
    }

    std::string read(int k) {
        stringbuffer out;
        g.matrix->getSeqFromChords(ids[size_t(k)], out);
        return out.c_str();
    }
};

TEST(ChordRealign, ClearFlagReturnsAtOnce) {
    RealignFixture f("ACGTACGTAC", {"ACGTACGTAC", "AC-GACGTAC"});
    f.c->modified = false;
    Moves m;
    EXPECT_FALSE(f.g.matrix->realignChord(f.c, m));
    EXPECT_TRUE(m.empty());
}

TEST(ChordRealign, SingleBaseMovesToItsColumnThenNothingMoves) {
    RealignFixture f("ACGTACGTAC", {"ACGTACGTAC", "ACGTACGTAC", "ACGTACGTAC", "AC-GACGTAC"});
    Moves m;
    EXPECT_TRUE(f.g.matrix->realignChord(f.c, m));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0], std::make_pair(f.ids[3], std::make_pair(3, 2)));
    EXPECT_EQ(f.read(3), "ACGACGTAC");
    EXPECT_EQ(checkChordGraph(*f.g.matrix), "");
    m.clear();
    // A pass that moves nothing clears the flag, so the third call below returns at once.
    EXPECT_FALSE(f.g.matrix->realignChord(f.c, m));
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(f.c->modified);
    EXPECT_FALSE(f.g.matrix->realignChord(f.c, m));
}

TEST(ChordRealign, BaseBetweenTwoGapRunsTakesTheStrongerSide) {
    struct Case {
        std::vector<std::string> rows;
        int to;
    };
    const Case cases[] = {
        {{"ACTCA", "ACTCA", "A-C-A"}, 1},           // equal percentages: left
        {{"ACTCA", "ACTCA", "AT-CA", "A-C-A"}, 3},  // more 'C' on the right
    };
    for (const Case& k : cases) {
        RealignFixture f("ACTCA", k.rows);
        Moves m;
        EXPECT_TRUE(f.g.matrix->realignChord(f.c, m));
        const int x = f.ids.back();
        int found = 0;
        // Other reads may move in the same pass, so just the entries of the last row are looked
        // at.
        for (const auto& mv : m)
            if (mv.first == x) {
                EXPECT_EQ(mv.second, std::make_pair(2, k.to));
                found++;
            }
        EXPECT_EQ(found, 1);
        EXPECT_EQ(f.read(int(f.ids.size()) - 1), "ACA");
        EXPECT_EQ(checkChordGraph(*f.g.matrix), "");
    }
}

TEST(ChordRealign, NBaseNeverMovesAlone) {
    // The N has a gap on its left, as the G in the single base test has, but must stay.
    RealignFixture f("ACGTACGTAC", {"ACGTACGTAC", "ACGTACGTAC", "AC-NACGTAC"});
    Moves m;
    f.g.matrix->realignChord(f.c, m);
    for (const auto& mv : m) EXPECT_NE(mv.first, f.ids[2]);
    EXPECT_EQ(checkChordGraph(*f.g.matrix), "");
}

TEST(ChordRealign, LeftRunShiftMovesEveryNodeAndTrims) {
    RealignFixture f("ACTGTA", {"AC-GTA", "AC-GTA", "AC-GTA"}, {2});
    Moves m;
    EXPECT_TRUE(f.g.matrix->realignChord(f.c, m));
    ASSERT_EQ(m.size(), 3u);
    for (const auto& mv : m) EXPECT_EQ(mv.second, std::make_pair(3, 2));
    EXPECT_EQ(f.c->getLength(), 5);
    for (int k = 0; k < 3; k++) EXPECT_EQ(f.read(k), "ACGTA");
    EXPECT_EQ(checkChordGraph(*f.g.matrix), "");
}

TEST(ChordRealign, RightRunShiftWhenLeftIsBlockedGrowsANodeEnd) {
    // The last row holds a C in column 2, so its G cannot go left. The T of the other three goes
    // from column 1 to 2 instead, and the second node, which ended at column 1, grows by a column.
    // Column 1 is then empty and is dropped: length 4.
    RealignFixture f("ATCGT", {"AT-GT", "AT...", "AT-GT", "..CGT"});
    Moves m;
    EXPECT_TRUE(f.g.matrix->realignChord(f.c, m));
    ASSERT_EQ(m.size(), 3u);
    for (const auto& mv : m) EXPECT_EQ(mv.second, std::make_pair(1, 2));
    EXPECT_EQ(f.c->getLength(), 4);
    EXPECT_EQ(f.read(0), "ATGT");
    EXPECT_EQ(f.read(1), "AT");
    EXPECT_EQ(f.read(3), "CGT");
    EXPECT_EQ(checkChordGraph(*f.g.matrix), "");
}

TEST(ChordRealign, MappingChordsMoveSingleBasesOnly) {
    RealignFixture f("ACTCA", {"ACTCA", "ACTCA", "A-C-A"}, {}, false);
    Moves m;
    EXPECT_TRUE(f.g.matrix->mapRealignChord(f.c, m));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].second, std::make_pair(2, 1));
    m.clear();
    EXPECT_FALSE(f.g.matrix->mapRealignChord(f.c, m));
    EXPECT_FALSE(f.c->modified);
    EXPECT_EQ(checkChordGraph(*f.g.matrix), "");
}

TEST(ChordRealign, RepeatedCallsSettle) {
    RealignFixture f("ACTGTA", {"AC-GTA", "AC-GTA", "ACG-TA"}, {2});
    Moves m;
    int calls = 0;
    // The bound keeps two passes that undo each other from looping for ever. The moves of all
    // passes gather in m.
    while (calls < 6 && f.g.matrix->realignChord(f.c, m)) {
        calls++;
        f.c->trim();
        ASSERT_EQ(checkChordGraph(*f.g.matrix), "");
    }
    EXPECT_LT(calls, 6);
    EXPECT_GE(m.size(), 1u);
    for (int k = 0; k < 3; k++) EXPECT_EQ(f.read(k), "ACGTA");
}

}  // namespace
