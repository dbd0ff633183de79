#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "phases/MapFillStamp.h"
#include "reads/Sequence.h"
#include "util/stringbuffer.h"

namespace {

bool sameRecords(const std::vector<CHAR>& a, const std::vector<CHAR>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); k++) {
        const CHAR &x = a[k], &y = b[k];
        if (x.chord != y.chord || x.node != y.node || x.c != y.c || x.base != y.base || x.marks1 != y.marks1 ||
            x.marks2 != y.marks2 || x.marks20 != y.marks20 || x.col != y.col || x.mark != y.mark ||
            x.strong != y.strong || x.free != y.free || x.run != y.run || x.pos != y.pos)
            return false;
    }
    return true;
}

// A reference over three chords and a read of 60 bases outside chords, aligned to reference
// positions [start, start + 59] on either strand.
struct Graph {
    ChordGraphSetup g{false};
    std::string ref;
    int refId, readId, piece = ChordMatrix::REF_PIECE;
    AlignUpdate u{g.matrix, nullptr};
    Sequence read;
    DiffAlign align;

    Graph(int start, bool reversed) {
        uint32_t x = 11;
        while (int(ref.size()) < 3 * piece) {
            x = x * 1103515245u + 12345u;
            ref.append(size_t(1 + (x >> 16) % 3), "ACGT"[(x >> 8) % 4]);
        }
        ref.resize(size_t(3 * piece));
        refId = g.addReference(ref);
        readId = g.addRead(60);
        read.setSequence(ref.substr(size_t(start - 1), 60).c_str());
        read.setClipPoints(1, 60);
        read.id = readId;
        align.queryId = readId;
        align.subjId = refId;
        align.queryStart = reversed ? 60 : 1;
        align.queryEnd = reversed ? 1 : 60;
        align.subjStart = start;
        align.subjEnd = start + 59;
        align.isLeftTrimmed = align.isRightTrimmed = false;
    }
    Chord* chordAt(int pos) { return g.matrix->getChord(g.matrix->getSeqListAtPos(refId, pos)->getChordId()); }
    void fresh(std::vector<CHAR>& q, std::vector<CHAR>& s) {
        q.clear();
        s.clear();
        MapFillStamp other;
        other.fill(u, &read, align, q, s);
    }
    // Another read laid over the chord's columns [col, col + n) with one substitution.
    void addRead(Chord* c, int col, int n) {
        std::string text;
        for (int k = 0; k < n; k++) text += c->getColChar(col + k);
        text[size_t(n / 2)] = text[size_t(n / 2)] == 'A' ? 'C' : 'A';
        const int id = g.addRead(n);
        ASSERT_TRUE(g.matrix->addSeqToChord(c, col, n, id, 1, n + 1, stringbuffer(text.c_str())));
    }
};

}  // namespace

// The fills are the same while nothing they read changed; any change to a chord they visited,
// to the alignment's ends or to the read's own place in the graph calls for a rebuild, and one
// to a chord they did not visit does not.
TEST(MapFillStamp, UnchangedOnlyWhileWhatTheFillsReadStays) {
    struct Case {
        const char* name;
        int start;  ///< reference start of the alignment
        bool reversed;
        bool same;  ///< the stamp holds after the change
        std::function<void(Graph&)> change;
    };
    const int P = ChordMatrix::REF_PIECE;
    const std::vector<Case> cases = {
        {"nothing", 100, false, true, [](Graph&) {}},
        {"nothing, reverse read", 100, true, true, [](Graph&) {}},
        {"a read in a chord not visited", 100, false, true,
         [P](Graph& t) { t.addRead(t.chordAt(2 * P + 10), 5, 40); }},
        {"a read in the visited chord, away from the range", 100, false, false,
         [P](Graph& t) { t.addRead(t.chordAt(100), P - 60, 40); }},
        {"a read over the range", 100, true, false, [](Graph& t) { t.addRead(t.chordAt(100), 120, 30); }},
        {"columns inserted", 100, false, false,
         [](Graph& t) { t.chordAt(100)->addColumns(400, stringbuffer("AC")); }},
        {"a column letter", 100, false, false, [](Graph& t) { t.chordAt(100)->setColChar(130, 'N'); }},
        {"the second chord of a range across two", P - 29, false, false,
         [P](Graph& t) { t.addRead(t.chordAt(P + 1), 200, 30); }},
        // The fill of a range at a chord's first base starts at the node before it.
        {"the chord before a range's first chord", P + 1, false, false,
         [](Graph& t) { t.addRead(t.chordAt(10), 5, 30); }},
        {"a chord destroyed", 100, false, false, [](Graph&) { delete new Chord(false); }},
        {"the read placed", 100, false, false,
         [](Graph& t) {
             Chord* c = t.chordAt(1000);
             std::string text;
             for (int k = 0; k < 20; k++) text += c->getColChar(300 + k);
             ASSERT_TRUE(t.g.matrix->addSeqToChord(c, 300, 20, t.readId, 40, 60, stringbuffer(text.c_str())));
         }},
        {"the alignment's reference end", 100, false, false, [](Graph& t) { t.align.subjEnd--; }},
        {"the alignment's read start", 100, false, false, [](Graph& t) { t.align.queryStart++; }},
        {"the read's end kept", 100, false, false, [](Graph& t) { t.align.isRightTrimmed = true; }},
        {"the reference", 100, false, false, [](Graph& t) { t.align.subjId = t.readId; }},
    };
    for (const Case& c : cases) {
        Graph t(c.start, c.reversed);
        MapFillStamp stamp;
        std::vector<CHAR> q, s, q2, s2;
        stamp.fill(t.u, &t.read, t.align, q, s);
        ASSERT_FALSE(q.empty());
        ASSERT_FALSE(s.empty());
        c.change(t);
        EXPECT_EQ(stamp.unchanged(t.u, &t.read, t.align, q, s), c.same) << c.name;
        if (c.same) {
            t.fresh(q2, s2);
            EXPECT_TRUE(sameRecords(q, q2) && sameRecords(s, s2)) << c.name;
        }
    }
}

// Another read object, even with the same id, is not the one the fills read.
TEST(MapFillStamp, AnotherReadObjectIsAChange) {
    Graph t(300, false);
    MapFillStamp stamp;
    std::vector<CHAR> q, s;
    stamp.fill(t.u, &t.read, t.align, q, s);
    Sequence copy;
    copy.setSequence(t.ref.substr(299, 60).c_str());
    copy.setClipPoints(1, 60);
    copy.id = t.readId;
    EXPECT_TRUE(stamp.unchanged(t.u, &t.read, t.align, q, s));
    EXPECT_FALSE(stamp.unchanged(t.u, &copy, t.align, q, s));
    MapFillStamp never;
    EXPECT_FALSE(never.unchanged(t.u, &t.read, t.align, q, s));
}
