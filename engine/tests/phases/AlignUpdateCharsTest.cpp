#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "StoredReads.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "reads/Sequence.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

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
    ChordGraphSetup g{true};
    int first;
    AlignUpdate u{g.matrix, nullptr};
    explicit AsmReads(const std::vector<std::string>& reads) : first(addStoredReads(g, reads)) {}
    void lay(const std::string& cols, int read, int start, int end) {
        Chord* c = g.addChord(cols);
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, int(cols.size()), first + read, start, end, stringbuffer(cols.c_str())));
    }
};

}  // namespace

TEST(AlignUpdateChars, MaskComplementTable) {
    ChordGraphSetup g(true);
    AlignUpdate u(g.matrix, nullptr);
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
    for (int k : {0, 1, 10, 11}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out[size_t(k)].chord, nullptr);
        EXPECT_EQ(out[size_t(k)].node, INTNULL);
        EXPECT_EQ(out[size_t(k)].free, 0);
        EXPECT_EQ(out[size_t(k)].strong, 0);
    }
    EXPECT_NE(out[2].chord, nullptr);
    EXPECT_EQ(out[2].col, 0);
    EXPECT_EQ(out[9].col, 7);
    EXPECT_EQ(out[2].marks1, 1);  // one read with A
    EXPECT_EQ(out[2].marks2, 0);
    // Equal bases beyond the range ends join it unless kept.
    out.clear();
    EXPECT_EQ(f.u.asmFillSeqCHAR(f.first, 2, 11, 0, out, false, false), std::make_pair(1, 12));
    EXPECT_EQ(out.size(), 12u);
    out.clear();
    EXPECT_EQ(f.u.asmFillSeqCHAR(f.first, 2, 11, 0, out, true, true), std::make_pair(2, 11));
    EXPECT_EQ(out.size(), 10u);
}

TEST(AlignUpdateChars, ReverseNodeReadsInReadOrder) {
    const std::string cols = "GATTACAG";
    AsmReads f({FlowSim::reverseComplement(cols)});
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
    EXPECT_EQ(out.front().pos, 6);
    EXPECT_EQ(out.front().mark, 1);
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
    auto chordFirst = [piece](int p) { return (p - 1) / piece * piece + 1; };
    auto bit = [](char c) { return 1 << std::string("ACGT").find(c); };
    std::vector<CHAR> out;
    for (int start = 1; start <= 2000; start++) {
        for (int len : {1, 4, 41, 900}) {
            const int end = std::min(2000, start + len - 1);
            int first = start, last = end;
            while (first > chordFirst(start) && ref[size_t(first - 2)] == ref[size_t(start - 1)]) first--;
            while (last < std::min(2000, chordFirst(end) + piece - 1) && ref[size_t(last)] == ref[size_t(end - 1)])
                last++;
            out.clear();
            ASSERT_EQ(u.mapFillRefCHAR(refId, start, end, 0, out), std::make_pair(first, last))
                << start << ".." << end;
            ASSERT_EQ(letters(out), ref.substr(size_t(first - 1), size_t(last - first + 1))) << start;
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
