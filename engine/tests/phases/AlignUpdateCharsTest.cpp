/*
 * Checks the CHAR records that AlignUpdate fills for a range of a read or a reference, in assembly
 * and mapping graphs. The fill tests build a graph, add reads or a reference, run a fill and
 * compare letters, positions, marks, run numbers and the returned ends, which can lie outside the
 * requested range when equal bases adjoin it. Small cases are written out; larger ones draw from
 * generators with fixed seeds and are compared with records built here, in the last test by a walk
 * over single columns. Fills append to the vector, so it is cleared or renewed between calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "StoredReads.h"
#include "chords/Chord.h"
#include "chords/ChordCNSpaceIter.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "phases/AlignUpdate.h"
#include "reads/Sequence.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

// Joins the column letters, not the read's own bases, so a record whose base is '-' still adds a
// letter.
std::string letters(const std::vector<CHAR>& v) {
    std::string s;
    for (const CHAR& r : v) s += r.c;
    return s;
}
std::vector<int> positions(const std::vector<CHAR>& v) {
    std::vector<int> p;
    for (const CHAR& r : v) p.push_back(r.pos);
    return p;
}

// An assembly graph over reads with stored bases; read k has id first + k.
struct AsmReads {
    // Members are built in this order: the graph must exist before reads are stored in it and
    // before AlignUpdate takes its matrix.
    ChordGraphSetup g{true};
    int first;
    AlignUpdate u{g.matrix, nullptr};
    explicit AsmReads(const std::vector<std::string>& reads) : first(addStoredReads(g, reads)) {}
    // Lays a read without gaps from column 0 of a new chord. The end is one past the last base in
    // the node's direction: 3, 11 covers bases 3 to 10, and 8, 0 covers 8 down to 1. A failed
    // assertion leaves only this function; the calling test runs on.
    void lay(const std::string& cols, int read, int start, int end) {
        Chord* c = g.addChord(cols);
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, int(cols.size()), first + read, start, end, stringbuffer(cols.c_str())));
    }
};

}  // namespace

TEST(AlignUpdateChars, MaskComplementTable) {
    ChordGraphSetup g(true);
    AlignUpdate u(g.matrix, nullptr);
    // Marks are bit sets with A = 1, C = 2, G = 4, T = 8, so complementing reverses the four bits:
    // 3 (A, C) becomes 12 (G, T), while 6 (C, G) stays 6.
    const uint8_t want[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; i++) EXPECT_EQ(u.maskComplement[i], want[i]) << i;
    CHAR r{};
    r.c = 'A';
    r.base = '-';
    r.marks1 = 1 | 2;   // A, C
    r.marks2 = 8;       // T
    r.marks20 = 15;
    u.complementCHAR(r);
    EXPECT_EQ(r.c, 'T');
    EXPECT_EQ(r.base, '-');
    EXPECT_EQ(r.marks1, 8 | 4);
    EXPECT_EQ(r.marks2, 1);
    EXPECT_EQ(r.marks20, 15);
    EXPECT_EQ(r.mark, 1);
}

TEST(AlignUpdateChars, AssemblyReadAroundAForwardNode) {
    AsmReads f({"TTACGTACGTAA"});
    f.lay("ACGTACGT", 0, 3, 11);
    std::vector<CHAR> out;
    EXPECT_EQ(f.u.asmFillSeqCHAR(f.first, 1, 12, 0, out, true, true), std::make_pair(1, 12));
    EXPECT_EQ(letters(out), "TTACGTACGTAA");
    EXPECT_EQ(positions(out), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    // The bases outside the node: their run numbers and own base marks.
    const struct {
        // Runs count from 1 over TT, A, C, G, T, A, C, G, T, AA, which makes the closing AA run
        // 10.
        int k, run;
        uint8_t marks;
    } outside[] = {{0, 1, 8}, {1, 1, 8}, {10, 10, 1}, {11, 10, 1}};
    for (const auto& o : outside) {
        SCOPED_TRACE(o.k);
        const CHAR& r = out[size_t(o.k)];
        EXPECT_EQ(r.chord, nullptr);
        EXPECT_EQ(r.node, INTNULL);
        EXPECT_EQ(r.free, 0);
        EXPECT_EQ(r.strong, 0);
        EXPECT_EQ(r.run, o.run);
        // With no chord column to count, all three masks hold the base's own bit. In the node's
        // single-read column below, marks2 is 0 instead.
        EXPECT_EQ(r.marks1, o.marks);
        EXPECT_EQ(r.marks2, o.marks);
        EXPECT_EQ(r.marks20, o.marks);
        EXPECT_EQ(r.mark, 0);
    }
    EXPECT_NE(out[2].chord, nullptr);
    EXPECT_EQ(out[2].col, 0);
    EXPECT_EQ(out[9].col, 7);
    EXPECT_EQ(out[2].marks1, 1);  // one read with A
    EXPECT_EQ(out[2].marks2, 0);
    // Equal bases beyond the range ends join it unless kept.
    out.clear();
    // Base 2 is the second T of TT and base 11 the first A of AA, so each end moves out by one.
    EXPECT_EQ(f.u.asmFillSeqCHAR(f.first, 2, 11, 0, out, false, false), std::make_pair(1, 12));
    EXPECT_EQ(out.size(), 12u);
    out.clear();
    EXPECT_EQ(f.u.asmFillSeqCHAR(f.first, 2, 11, 0, out, true, true), std::make_pair(2, 11));
    EXPECT_EQ(out.size(), 10u);
}

TEST(AlignUpdateChars, ReverseNodeReadsInReadOrder) {
    const std::string cols = "GATTACAG";
    AsmReads f({FlowSim::reverseComplement(cols)});
    // Read base 8 lies in column 0 and base 1 in column 7, so a fill from 1 to 8 walks the chord
    // from right to left with complemented records.
    f.lay(cols, 0, 8, 0);
    std::vector<CHAR> out;
    f.u.asmFillSeqCHAR(f.first, 1, 8, 0, out, true, true);
    EXPECT_EQ(letters(out), FlowSim::reverseComplement(cols));
    EXPECT_EQ(positions(out), std::vector<int>({1, 2, 3, 4, 5, 6, 7, 8}));
    for (const CHAR& r : out) EXPECT_EQ(r.mark, 1);
    EXPECT_EQ(out[0].col, 7);
    // The reverse-complemented range turns the array back to chord order.
    out.clear();
    f.u.asmFillSeqCHAR(f.first, 8, 1, 1, out, true, true);
    EXPECT_EQ(letters(out), cols);
    EXPECT_EQ(positions(out), std::vector<int>({8, 7, 6, 5, 4, 3, 2, 1}));
    for (const CHAR& r : out) EXPECT_EQ(r.mark, 0);
}

TEST(AlignUpdateChars, ReferenceRangeInsideAHomopolymer) {
    ChordGraphSetup g(false);
    const std::string ref = "CATTTGCAGGTACCAGTA";
    const int refId = g.addReference(ref);
    AlignUpdate u(g.matrix, nullptr);
    struct Case {
        const char* what;
        int start, end;
        int wantFirst, wantEnd;
    };
    // Bases 3 to 5 are TTT. The range 4..10 moves back to 3, while its end, a G followed by T,
    // stays. The range 2..4 runs on to 5.
    const Case cases[] = {{"starts inside TTT", 4, 10, 3, 10}, {"ends inside TTT", 2, 4, 2, 5}, {"plain", 6, 8, 6, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CHAR> out;
        EXPECT_EQ(u.mapFillRefCHAR(refId, c.start, c.end, 0, out), std::make_pair(c.wantFirst, c.wantEnd));
        EXPECT_EQ(letters(out), ref.substr(size_t(c.wantFirst - 1), size_t(c.wantEnd - c.wantFirst + 1)));
        EXPECT_EQ(out.front().pos, c.wantFirst);
        EXPECT_EQ(out.back().pos, c.wantEnd);
    }
}

TEST(AlignUpdateChars, MappingReadOutsideChordsTakesFlows) {
    ChordGraphSetup g(false);
    g.addReference("ACGTACGTACGT");
    const int id = g.addRead(6);
    AlignUpdate u(g.matrix, nullptr);
    Sequence seq;
    seq.setSequence("GGATCC");
    seq.setClipPoints(1, 6);
    seq.id = id;
    // One flow index per base, shared within GG and within CC. The fill takes these as run numbers
    // instead of counting runs from 1.
    const uint16_t flows[6] = {3, 3, 5, 8, 10, 10};
    seq.setFlowIndex(6, flows);
    std::vector<CHAR> out;
    EXPECT_EQ(u.mapFillSeqCHAR(&seq, 2, 5, 0, out, false, false), std::make_pair(1, 6));
    ASSERT_EQ(out.size(), 6u);
    for (size_t k = 0; k < 6; k++) {
        EXPECT_EQ(out[k].run, flows[k]);
        EXPECT_EQ(out[k].chord, nullptr);
    }
    out.clear();
    u.mapFillSeqCHAR(&seq, 6, 1, 1, out, true, true);
    EXPECT_EQ(letters(out), "GGATCC");  // reverse complement of GGATCC
    // GGATCC is its own reverse complement, so the letters cannot show the turn; the position and
    // the mark do.
    EXPECT_EQ(out.front().pos, 6);
    EXPECT_EQ(out.front().mark, 1);
}

// A read outside chords, forward and reversed, against records written by hand (reversed:
// the forward records reversed and complemented): random reads with 'N's, clipped or not,
// with and without flows, every kind of end.
TEST(AlignUpdateChars, ReadOutsideChordsAsRecordsByHand) {
    ChordGraphSetup g(false);
    g.addReference("ACGTACGTACGT");
    AlignUpdate u(g.matrix, nullptr);
    uint32_t x = 5;
    auto next = [&x](uint32_t n) {
        // Unsigned overflow wraps, so the fixed seed repeats the same numbers. The lowest bits of
        // such a generator have short periods, hence the shift.
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    std::vector<CHAR> got, want;
    // The round number picks direction, flows and clipping by 2, 3 and 5, which share no factor,
    // so 30 rounds meet every combination of them.
    for (int round = 0; round < 600; round++) {
        const int reversed = round % 2;
        const int len = 1 + int(next(60)), clip = round % 5 == 1 ? int(next(4)) : 0;
        std::string bases;
        while (int(bases.size()) < clip + len) bases.append(size_t(1 + next(3)), "ACGTN"[next(5)]);
        bases.resize(size_t(clip + len));
        Sequence seq;
        seq.setSequence(bases);
        // Clip points are 1-based and inclusive, while record positions count from the first
        // unclipped base: with clip = 2, position 1 is bases[2].
        seq.setClipPoints(clip + 1, clip + len);
        seq.id = g.addRead(len);
        std::vector<uint16_t> flows;
        if (round % 3 != 0) {
            for (int k = 0; k < clip + len; k++) flows.push_back(uint16_t(k == 0 ? 1 : flows.back() + next(3)));
            seq.setFlowIndex(clip + len, flows.data());
        }
        const int a = 1 + int(next(uint32_t(len))), b = 1 + int(next(uint32_t(len)));
        const bool keepStart = next(2) == 1, keepEnd = next(2) == 1;
        got.assign(2, CHAR{});  // records before the fill stay
        const auto ends = reversed ? u.mapFillSeqCHAR(&seq, std::max(a, b), std::min(a, b), 1, got, keepStart, keepEnd)
                                   : u.mapFillSeqCHAR(&seq, std::min(a, b), std::max(a, b), 0, got, keepStart, keepEnd);
        want.assign(2, CHAR{});
        // The expected records span the returned ends, so this comparison covers their contents
        // and not how far the range was widened.
        for (int p = std::min(ends.first, ends.second); p <= std::max(ends.first, ends.second); p++) {
            CHAR& r = want.emplace_back();
            r.chord = nullptr;
            r.node = INTNULL;
            r.c = r.base = bases[size_t(clip + p - 1)];
            // An 'N' sets all four bits in marks1 but none in marks2 and marks20. A known base
            // sets one: G has index 2, giving 1 << 2 = 4.
            r.marks1 = r.c == 'N' ? 15 : uint8_t(1 << std::string("ACGT").find(r.c));
            r.marks2 = r.marks20 = r.marks1 == 15 ? 0 : r.marks1;
            r.run = flows.empty() ? 0 : flows[size_t(clip + p - 1)];
            r.pos = p;
        }
        if (reversed) {
            // Both steps skip the two leading records, which the fill must leave as they were.
            std::reverse(want.begin() + 2, want.end());
            for (size_t k = 2; k < want.size(); k++) u.complementCHAR(want[k]);
        }
        ASSERT_EQ(got.size(), want.size()) << round;
        for (size_t k = 0; k < got.size(); k++) {
            const CHAR &r = got[k], &w = want[k];
            ASSERT_TRUE(r.chord == w.chord && r.node == w.node && r.c == w.c && r.base == w.base &&
                        r.marks1 == w.marks1 && r.marks2 == w.marks2 && r.marks20 == w.marks20 && r.col == w.col &&
                        r.mark == w.mark && r.weight == w.weight && r.strong == w.strong && r.free == w.free &&
                        r.run == w.run && r.pos == w.pos)
                << round << " record " << k;
        }
    }
}

// Every range of a reference laid over three chords, with runs that cross the chord borders:
// the start moves back and the end forward over equal bases, but never into another chord.
TEST(AlignUpdateChars, ReferenceRangesAcrossChords) {
    ChordGraphSetup g(false);
    std::string ref;
    uint32_t x = 7;
    while (ref.size() < 2000) {
        x = x * 1103515245u + 12345u;
        ref.append(size_t(1 + (x >> 16) % 4), "ACGT"[(x >> 8) % 4]);
    }
    ref.resize(2000);
    ref.replace(795, 10, "GGGGGGGGGG");   // crosses 800/801
    ref.replace(1598, 4, "TTTT");         // crosses 1600/1601
    ref[0] = ref[1] = 'C';
    const int refId = g.addReference(ref);
    AlignUpdate u(g.matrix, nullptr);
    const int piece = ChordMatrix::REF_PIECE;
    // First position of the chord that holds p. With pieces of 800, 800 gives 799 / 800 * 800 + 1
    // = 1 and 801 gives 801.
    auto chordFirst = [piece](int p) { return (p - 1) / piece * piece + 1; };
    auto bit = [](char c) { return 1 << std::string("ACGT").find(c); };
    std::vector<CHAR> out;
    for (int start = 1; start <= 2000; start++) {
        for (int len : {1, 4, 41, 900}) {
            const int end = std::min(2000, start + len - 1);
            // The expected ends are found on the plain string, within the chord of each end: a
            // start at 803 goes back to 801, not to 796 where the G run begins, and an end at 798
            // goes on to 800.
            int first = start, last = end;
            while (first > chordFirst(start) && ref[size_t(first - 2)] == ref[size_t(start - 1)]) first--;
            while (last < std::min(2000, chordFirst(end) + piece - 1) && ref[size_t(last)] == ref[size_t(end - 1)])
                last++;
            out.clear();
            ASSERT_EQ(u.mapFillRefCHAR(refId, start, end, 0, out), std::make_pair(first, last))
                << start << ".." << end;
            ASSERT_EQ(letters(out), ref.substr(size_t(first - 1), size_t(last - first + 1))) << start;
            // Runs are counted by letter alone, so one that crosses a chord border inside the
            // range keeps a single number.
            int run = 0;
            for (size_t k = 0; k < out.size(); k++) {
                const CHAR& r = out[k];
                ASSERT_EQ(r.pos, first + int(k)) << start;
                ASSERT_EQ(r.base, r.c);
                ASSERT_EQ(r.col, (r.pos - 1) % piece);
                ASSERT_EQ(r.marks1, bit(r.c));
                ASSERT_EQ(r.strong, 1);
                if (k == 0 || r.c != out[k - 1].c) run++;
                ASSERT_EQ(r.run, run);
            }
        }
    }
}

namespace {

/// The reference fill as written with a column-by-column gap walk (ChordCNSpaceIter): records
/// with their marks, then the run numbers over the consensus columns.
std::pair<int, int> referenceFillByColumnWalk(ChordMatrix* matrix, int refId, int start, int end, std::vector<CHAR>& out) {
    std::vector<char> m1(MAX_CHORD_LEN), m2(MAX_CHORD_LEN), m20(MAX_CHORD_LEN);
    int i = start, firstPos = INTNULL;
    if (start > end) return std::make_pair(firstPos, end);
    // The search begins one position early, so it can land on the preceding chord when start opens
    // a new one; the check against getSeqAbsEnd then steps on.
    ChordNodePtr node = matrix->getSeqListAtPos(refId, start > 1 ? start - 1 : 1);
    const size_t first = out.size();
    // Adds a record with what the column alone tells; callers set base and pos. The returned
    // reference holds only until the next push, which may move the vector's storage.
    auto push = [&out](Chord* chord, ChordNodePtr n, int c) -> CHAR& {
        CHAR& r = out.emplace_back();
        r.chord = chord;
        r.node = int(n.val);
        r.c = chord->getColChar(c);
        r.col = uint16_t(c);
        r.strong = chord->isColConsensus(c) ? 1 : 0;
        r.pos = -1;
        return r;
    };
    while (i <= end) {
        Chord* chord = matrix->getChord(node->getChordId());
        const size_t stretch = out.size();
        ChordCNSpaceIter gaps(chord, node);
        std::string prev;
        char endChar = 0;
        // j is the position of the next base at column c, while i is the next position to record.
        // They differ only until the walk reaches start.
        int j = node->getSeqAbsStart();
        const int off = node->getChordOffset(), spanEnd = node->getChordEndOffset();
        int c = 0;
        if (i == start) {
            if (start > node->getSeqAbsEnd()) {
                node = node->getSeqNext();
                continue;
            }
            // Column of start if the node had no gaps; each gap at or before it pushes it one
            // right. With offset 0, node start 1, start 3 and a gap in column 1, cs goes from 2 to
            // 3.
            int cs = off + (start - j);
            while (!gaps.atEnd() && gaps.col <= cs) {
                cs++;
                ++gaps;
            }
            // Steps back over columns with the same letter, ignoring case: setting bit 0x20 turns
            // an ASCII capital into its small letter.
            c = cs;
            while (c > 0 && (chord->getColChar(c - 1) | 0x20) == (chord->getColChar(c) | 0x20)) c--;
            // The iterator has already passed the earlier gaps, so a new one counts those before
            // c. Columns from the offset to c, less these gaps, are the bases that j must skip.
            gaps = ChordCNSpaceIter(chord, node);
            int gapsBefore = 0;
            while (!gaps.atEnd() && gaps.col < c) {
                gapsBefore++;
                ++gaps;
            }
            if (c > off) j += c - off - gapsBefore;
        }
        for (; c < chord->getLength(); c++) {
            const bool inSpan = c >= off && c < spanEnd;
            const bool isBase = inSpan && !(!gaps.atEnd() && gaps.col == c);
            const char colChar = chord->getColChar(c);
            // A base past the end joins only if it equals the letter at the end. This cannot reach
            // into the next chord, since the outer loop stops once i has passed end.
            if (isBase && j > end) {
                if (colChar != endChar) break;
                end++;
            }
            // Until start is recorded, prev keeps the letters walked over: capitals for bases,
            // small letters for columns without one.
            if (i == start) prev += isBase ? colChar : char(tolower((unsigned char)colChar));
            // The first record waits for a base. After that, columns without a base are recorded
            // too, including those after the last base until a base that does not join.
            if (i == j && !(i == start && !isBase)) {
                if (i == start) {
                    const int k = int(prev.size()) - 1;
                    auto same = [](char a, char b) { return (a | 0x20) == (b | 0x20); };
                    int from = k;
                    while (from - 1 >= 0 && same(prev[size_t(from - 1)], prev[size_t(from)])) from--;
                    int cnt = 0;
                    for (int e = from; e < k; e++) cnt += isupper((unsigned char)prev[size_t(e)]) ? 1 : 0;
                    // Records the part of the run before start, now that its bases are counted.
                    // For start 5 and prev "TtT", cnt is 1: the T gets position 4, and the 't'
                    // column gets base '-' and position -1.
                    for (int e = from; e < k; e++) {
                        CHAR& r = push(chord, node, c - (k - e));
                        const bool up = isupper((unsigned char)prev[size_t(e)]) != 0;
                        r.base = up ? r.c : '-';
                        if (up) {
                            r.pos = start - cnt--;
                            if (firstPos == INTNULL) firstPos = r.pos;
                        }
                    }
                }
                CHAR& r = push(chord, node, c);
                r.base = isBase ? r.c : '-';
                r.pos = isBase ? i : -1;
                if (isBase) {
                    if (firstPos == INTNULL) firstPos = i;
                    if (i == end) endChar = colChar;
                    i++;
                }
            }
            if (isBase) {
                j++;
            } else if (inSpan) {
                ++gaps;
            }
        }
        if (out.size() > stretch) {
            // Marks are fetched once per chord, as columns are numbered within it. The buffers are
            // read only at columns of this stretch.
            chord->markColAllCharPcts(out[stretch].col, out.back().col + 1, m1, m2, m20);
            for (size_t k = stretch; k < out.size(); k++) {
                out[k].marks1 = uint8_t(m1[out[k].col]);
                out[k].marks2 = uint8_t(m2[out[k].col]);
                out[k].marks20 = uint8_t(m20[out[k].col]);
            }
        }
        node = node->getSeqNext();
    }
    // Numbering waits until all chords are done, so runs can continue across borders, and begins
    // at first to leave earlier records alone.
    AlignUpdate::numberRuns(out, first);
    return std::make_pair(firstPos, end);
}

}  // namespace

// A reference whose chords hold inserted space columns (runs of them, some 16-column words
// apart, at chord ends), gap differences of the reference on plain columns and bases on space
// columns: every range fills the records the column-by-column walk gives.
TEST(AlignUpdateChars, ReferenceFillOverGapColumns) {
    ChordGraphSetup g(false);
    std::string ref;
    uint32_t x = 11;
    auto rnd = [&x](int n) {
        x = x * 1103515245u + 12345u;
        return int((x >> 8) % unsigned(n));
    };
    while (ref.size() < 1700) ref.append(size_t(1 + rnd(4)), "ACGT"[rnd(4)]);
    ref.resize(1700);
    const int refId = g.addReference(ref);
    for (ChordNodePtr cn = g.matrix->getSeqListAtPos(refId, 1); cn != nullptr; cn = cn->getSeqNext()) {
        Chord* chord = g.matrix->getChord(cn->getChordId());
        for (int k = 0; k < 40; k++) {
            // The first two inserts aim at column 0 and the last column, so both chord ends get
            // tried.
            const int at = k == 0 ? 0 : k == 1 ? chord->getLength() - 1 : rnd(chord->getLength());
            stringbuffer ins;
            ins.append(rnd(3) + 1, "ACGT"[rnd(4)]);
            if (chord->addColumnCheck(ins.getLen())) chord->addColumns(at, ins);
        }
        // Swap a gap and a base of the node now and then: '-' differences on plain columns
        // and bases on space columns, the node's length in bases unchanged.
        stringbuffer text;
        chord->getNodeSequence(cn, text, true);
        std::string t = text.c_str();
        for (int k = 0; k < 12; k++) {
            const int a = rnd(int(t.size()) - 1);
            if ((t[size_t(a)] == '-') != (t[size_t(a + 1)] == '-')) std::swap(t[size_t(a)], t[size_t(a + 1)]);
        }
        // After the swaps, each base takes the letter of the column it now stands on.
        for (char& ch : t)
            if (ch != '-') ch = chord->getColChar(int(&ch - &t[0]) + cn->getChordOffset());
        stringbuffer seq;
        seq.append(t.c_str());
        chord->resetNodeSequence(cn, seq, false);
    }
    AlignUpdate u(g.matrix, nullptr);
    std::vector<CHAR> got, want;
    // Each start near the two ends of the reference is tried; between them, steps of 1 to 5 keep
    // the number of ranges down.
    for (int start = 1; start <= 1700; start += 1 + (start > 40 && start < 1660 ? rnd(5) : 0)) {
        for (int len : {1, 3, 120, 700}) {
            const int end = std::min(1700, start + len - 1);
            got.clear();
            want.clear();
            const auto r = u.mapFillRefCHAR(refId, start, end, 0, got);
            ASSERT_EQ(r, referenceFillByColumnWalk(g.matrix, refId, start, end, want)) << start << ".." << end;
            ASSERT_EQ(got.size(), want.size()) << start;
            for (size_t k = 0; k < got.size(); k++) {
                const CHAR &a = got[k], &b = want[k];
                ASSERT_TRUE(a.chord == b.chord && a.node == b.node && a.c == b.c && a.base == b.base &&
                            a.col == b.col && a.strong == b.strong && a.pos == b.pos && a.marks1 == b.marks1 &&
                            a.marks2 == b.marks2 && a.marks20 == b.marks20 && a.run == b.run)
                    << start << ".." << end << " record " << k;
            }
        }
    }
}
