/*
 * Checks the sequence aligner in its two kinds, mapping and assembly, on hand-built and generated
 * vectors of CHAR. Builders make the vectors and thin wrappers run one alignment and collect its
 * index lists and score, where -1 in a list stands for a gap. The fill calls first try a plain
 * position-by-position walk and start the dynamic programme when that walk fails, so tests look
 * for a stored cell at (0, 0) to tell which path ran. Expected scores are 9 per matching base
 * minus gap costs. The two graphs are shared by the whole run, so a test that registers a chord
 * must take it out again. The last test sets process limits and does so in forked children.
 */
#include "align/AlignUtil.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "util/IntNull.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"

namespace {

/// A chord graph of each project kind; the aligner takes the kind from it.
ChordMatrix* graph(bool mapping) {
    // Both graphs are built on the first call and live until the program ends, so whatever a test
    // adds to one is seen by later tests. The constructor flag is the reverse of `mapping`: false
    // builds the mapping graph.
    static ChordGraphSetup mappingGraph(false), assemblyGraph(true);
    return mapping ? mappingGraph.matrix : assemblyGraph.matrix;
}

// One bit per base, so masks can be combined. Any other character, such as '*' or '-', gets 15,
// which is all four bits.
uint8_t bitOf(char c) {
    switch (c) {
    case 'A': return 1;
    case 'C': return 2;
    case 'G': return 4;
    case 'T': return 8;
    default: return 15;
    }
}

/// One CHAR per base; inside `chord` when given (columns from startCol on).
std::vector<CHAR> chars(const std::string& seq, Chord* chord = nullptr, int startCol = 0) {
    // Value initialisation leaves run, strong and mark at zero; tests that need them set them
    // afterwards. The three masks are equal, as if each read agreed on the base, and pos counts
    // from 1 while the index counts from 0.
    std::vector<CHAR> v;
    for (size_t i = 0; i < seq.size(); i++) {
        CHAR ch{};
        ch.chord = chord;
        ch.node = -2;
        ch.c = seq[i];
        ch.base = seq[i];
        ch.marks1 = ch.marks2 = ch.marks20 = bitOf(seq[i]);
        ch.col = (uint16_t)(startCol + (int)i);
        ch.pos = (int)i + 1;
        v.push_back(ch);
    }
    return v;
}

// The left operand is taken by value, so appending leaves the caller's vector unchanged.
std::vector<CHAR> operator+(std::vector<CHAR> a, const std::vector<CHAR>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each has 8 bases, so P + S matched with itself scores 16 * 9 = 144, and an element put between
// them lies between indexes 7 and 8. P ends in C and S starts with G, so no run of equal
// characters crosses the joint.
const std::string P = "ACGGACAC", S = "GACCAGAG";  // no T: a T row or column has one place

struct Result {
    std::vector<int> rows, cols;
    int score;
};

// Leaving low and high at 0 runs the programme without a band. The score is read from the aligner
// right after the call, before another alignment on the same object can replace it.
Result mapAlign(AlignUtil& u, const std::vector<CHAR>& r, const std::vector<CHAR>& c, bool endFree,
                int low = 0, int high = 0) {
    Result res;
    u.doMapAlignment(r, 0, (int)r.size(), c, 0, (int)c.size(), res.rows, res.cols, endFree, low, high);
    res.score = u.mapScore();
    return res;
}

// Takes the score from the corner cell at (rows, columns). The pointer is dereferenced unchecked,
// so this works only for runs that store that cell, as the unbanded call here does.
Result asmAlign(AlignUtil& u, const std::vector<CHAR>& r, const std::vector<CHAR>& c, bool endFree) {
    Result res;
    u.doAsmAlignment(r, 0, (int)r.size(), c, 0, (int)c.size(), res.rows, res.cols, endFree, 0, 0);
    res.score = u.asmCellAt((int)r.size(), (int)c.size())->score;
    return res;
}

// The two kinds share every entry tried in the list and differ at (2, 5), where mapping gives 3
// and assembly 1. The table is not symmetric: (3, 1) is 8 but (1, 3) is 7, so swapping row and
// column would be noticed.
TEST(AlignUtil, ScoringTableByProjectKind) {
    AlignUtil map(graph(true), nullptr), as(graph(false), nullptr);
    struct Cell { int r, c, want; } cells[] = {{0, 0, 1}, {1, 1, 14}, {1, 2, 10}, {2, 1, 10}, {2, 2, 9},
                                               {3, 1, 8}, {1, 3, 7}, {3, 3, 3}, {4, 2, 2}, {5, 5, 1}};
    for (const auto& c : cells) {
        EXPECT_EQ(map.score(c.r, c.c), c.want) << c.r << "," << c.c;
        EXPECT_EQ(as.score(c.r, c.c), c.want) << c.r << "," << c.c;
    }
    EXPECT_EQ(map.score(2, 5), 3);
    EXPECT_EQ(as.score(2, 5), 1);
}

// Identical vectors go through the walk whether their elements lie in a chord or outside one. No
// cell at (0, 0) afterwards shows that the programme was not started.
TEST(AlignUtil, LockstepVectorsNeedNoProgramme) {
    Chord a(true), b(true);
    std::vector<CHAR> q = chars("AC", &a) + chars("G") + chars("T", &b);
    std::vector<CHAR> s = q;
    AlignUtil u(graph(true), nullptr);
    std::vector<int> qi, si;
    stringbuffer row("ACGT");
    // The ranges are counted from 1 and include both ends, so 1 to 4 covers all four bases.
    u.mapFillIndex(1, 4, row, 1, 4, row, q, qi, s, si);
    EXPECT_EQ(qi, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(si, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(u.mapCellAt(0, 0).has_value());

    // A chord column of the subject facing a base outside chords is skipped.
    std::vector<CHAR> q2 = chars("T"), s2 = chars("A", &a, 5) + chars("T");
    // The fill calls append to their index lists, so the pairs of the first call have to go before
    // the lists are used again.
    qi.clear();
    si.clear();
    u.asmFillIndex(1, 1, row, 1, 1, row, q2, qi, s2, si);
    // s2[0] lies in chord a while q2[0] lies in none, which gives the pair (-1, 0). The two T's
    // then match as (0, 1).
    EXPECT_EQ(qi, (std::vector<int>{-1, 0}));
    EXPECT_EQ(si, (std::vector<int>{0, 1}));
    EXPECT_EQ(u.asmCellAt(0, 0), nullptr);
}

/// The position-by-position walk as first written: pairs of q and s, or false.
bool formerLockstep(const std::vector<CHAR>& q, const std::vector<CHAR>& s, std::vector<int>& qi,
                    std::vector<int>& si) {
    // Reference for the lockstep walk. On false the lists may already hold pairs from before the
    // failure, so callers must not use them. Leftover elements on either side count as failure
    // too: q = "T" against s = "T" plus one chord column ends with n = 1 of 2 and returns false.
    size_t i = 0, n = 0;
    while (i < q.size() && n < s.size()) {
        // A strong column is not skipped; it falls through to the comparison below and has to
        // match by character. The bounds are tested again because n moves inside the loop.
        while (i < q.size() && n < s.size() && !q[i].chord && s[n].chord && !s[n].strong) {
            qi.push_back(-1);
            si.push_back((int)n++);
        }
        // Mirror case: a chord column of the query that is not strong faces a base outside chords.
        // The loop above may have used up s, hence the renewed bounds test.
        while (i < q.size() && n < s.size() && q[i].chord && !q[i].strong && !s[n].chord) {
            qi.push_back((int)i++);
            si.push_back(-1);
        }
        if (i < q.size() && n < s.size()) {
            // Two chord elements match by chord and column alone, whatever their characters are.
            // If at least one lies outside chords, the characters decide.
            const bool ok = (q[i].chord && s[n].chord) ? (q[i].chord == s[n].chord && q[i].col == s[n].col)
                                                       : q[i].c == s[n].c;
            if (!ok) return false;
            qi.push_back((int)i++);
            si.push_back((int)n++);
        }
    }
    return i == q.size() && n == s.size();
}

// Compares the aligner with the reference walk above on 3000 small cases. The fixed seed makes a
// failing case number repeatable, as long as the order of the random draws stays the same.
TEST(AlignUtil, LockstepWalkMatchesTheFormerWalkOnGeneratedVectors) {
    Chord a(true), b(true);
    Chord* const chordOf[3] = {nullptr, &a, &b};
    std::mt19937 rng(4711);
    auto draw = [&](CHAR& ch) {
        // Few possible values for chord, column and character keep chance matches frequent, so
        // both outcomes of the walk turn up often.
        ch.chord = chordOf[rng() % 3];
        ch.col = (uint16_t)(rng() % 2);
        ch.c = rng() % 2 ? 'A' : 'C';
        ch.marks1 = ch.marks2 = ch.marks20 = bitOf(ch.c);
        ch.strong = rng() % 3 == 0;
    };
    int walked = 0, programmes = 0;
    for (int n = 0; n < 3000; n++) {
        std::vector<CHAR> q = chars(std::string(1 + rng() % 5, 'A'));
        for (CHAR& ch : q) draw(ch);
        // Mostly the query with a few positions drawn again, so that many walks go through.
        std::vector<CHAR> s = q;
        for (CHAR& ch : s)
            if (rng() % 6 == 0) draw(ch);
        // About a third of the cases get one extra element, placed anywhere from the front to just
        // past the end, so the walk also meets vectors of unequal length.
        if (rng() % 3 == 0) {
            std::vector<CHAR> extra = chars("A");
            draw(extra[0]);
            s.insert(s.begin() + (long)(rng() % (s.size() + 1)), extra[0]);
        }
        std::vector<int> wantQ{7}, wantS{9}, gotQ{7}, gotS{9};  // appended to
        const bool walks = formerLockstep(q, s, wantQ, wantS);
        // A new aligner for each case, so a cell found at (0, 0) can only come from this call.
        AlignUtil u(graph(true), nullptr);
        // The walk does not need the pairwise rows, so they are left empty. For failed walks only
        // the start of the programme is checked, not its indexes.
        const stringbuffer none;
        u.mapFillIndex(1, (int)q.size(), none, 1, (int)s.size(), none, q, gotQ, s, gotS);
        // A walk that fails sends the call to the programme.
        ASSERT_EQ(u.mapCellAt(0, 0).has_value(), !walks) << "case " << n;
        if (!walks) {
            programmes++;
            continue;
        }
        walked++;
        ASSERT_EQ(gotQ, wantQ) << "case " << n;
        ASSERT_EQ(gotS, wantS) << "case " << n;
    }
    // Guards the test itself: a change to the generator that left one of the two paths nearly
    // unused would otherwise go unnoticed.
    EXPECT_GT(walked, 300);
    EXPECT_GT(programmes, 300);
}

// The walk pairs A, C and G and then fails at index 3, T against A. The expected lists have
// exactly 8 entries, so the three pairs found before the failure must not remain in front of the
// programme's result.
TEST(AlignUtil, MismatchSendsTheCallToTheProgramme) {
    std::vector<CHAR> q = chars("ACGTACGT"), s = chars("ACGACGT");
    stringbuffer qRow("ACGTACGT"), sRow("ACG-ACGT");
    for (bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "mapping" : "assembly");
        AlignUtil u(graph(mapping), nullptr);
        std::vector<int> qi, si;
        if (mapping)
            u.mapFillIndex(1, 8, qRow, 1, 7, sRow, q, qi, s, si);
        else
            u.asmFillIndex(1, 8, qRow, 1, 7, sRow, q, qi, s, si);
        EXPECT_EQ(qi, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(si, (std::vector<int>{0, 1, 2, -1, 3, 4, 5, 6}));
        // The two kinds report an absent cell differently: mapping by an empty optional, assembly
        // by a null pointer.
        EXPECT_TRUE(mapping ? u.mapCellAt(0, 0).has_value() : u.asmCellAt(0, 0) != nullptr);
    }
}

// Two subject columns before the read and two after it stay uncovered. They cost nothing with free
// ends but are still listed, each with a row index of -1.
TEST(AlignUtil, FreeEndsCostNothing) {
    AlignUtil u(graph(true), nullptr);
    Result r = mapAlign(u, chars("ACGT"), chars("TTACGTTT"), true);
    EXPECT_EQ(r.score, 4 * 9);
    EXPECT_EQ(r.rows, (std::vector<int>{-1, -1, 0, 1, 2, 3, -1, -1}));
    EXPECT_EQ(r.cols, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    AlignUtil v(graph(false), nullptr);
    Result s = asmAlign(v, chars("ACGT"), chars("TTACGTTT"), true);
    EXPECT_EQ(s.score, 4 * 9);
    EXPECT_EQ(s.rows, r.rows);
}

TEST(AlignUtil, LongGapsInTheMappingProgramme) {
    AlignUtil u(graph(true), nullptr);
    // Three rows against nothing: one long row gap of 7 + 3, not three steps of 4.
    Result r = mapAlign(u, chars(P + "TTT" + S), chars(P + S), false);
    // 144 - 10 = 134. Three single steps of 4 would cost 12 and give 132, so the long gap wins.
    EXPECT_EQ(r.score, 16 * 9 - 10);
    EXPECT_EQ(r.cols, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Three columns: 10 plus the class-1 columns except the last.
    Result c = mapAlign(u, chars(P + S), chars(P + "TTT" + S), false);
    EXPECT_EQ(c.score, 16 * 9 - 10);
    std::vector<CHAR> strong = chars("TTT");
    // strong = 1 makes these the class-1 columns. Two of the three add 1 each, the last being
    // exempt, so the gap costs 10 + 2 = 12.
    for (auto& ch : strong) ch.strong = 1;
    Result d = mapAlign(u, chars(P + S), chars(P) + strong + chars(S), false);
    EXPECT_EQ(d.score, 16 * 9 - 12);
    EXPECT_EQ(d.rows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, -1, -1, -1, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(AlignUtil, GapsInsideRunsCostMore) {
    AlignUtil u(graph(true), nullptr);
    // Mapping: a row step whose column lies inside a run.
    std::vector<CHAR> cols = chars(P + S);
    EXPECT_EQ(mapAlign(u, chars(P + "T" + S), cols, false).score, 144 - 4);
    // The extra T row falls between columns 7 and 8. Giving both the same run value puts the gap
    // inside a run and raises its cost from 4 to 5.
    cols[7].run = cols[8].run = 7;
    EXPECT_EQ(mapAlign(u, chars(P + "T" + S), cols, false).score, 144 - 5);
    // Mapping: a column step on a class-1 column whose row lies inside a run.
    std::vector<CHAR> strongT = chars("T");
    // A single strong column costs 4 + 1 = 5; the run set on the neighbouring rows below adds
    // another 1.
    strongT[0].strong = 1;
    std::vector<CHAR> rows = chars(P + S);
    EXPECT_EQ(mapAlign(u, rows, chars(P) + strongT + chars(S), false).score, 144 - 5);
    rows[7].run = rows[8].run = 3;
    EXPECT_EQ(mapAlign(u, rows, chars(P) + strongT + chars(S), false).score, 144 - 6);

    // Assembly: a column step inside a run of equal row characters costs 2 more.
    AlignUtil a(graph(false), nullptr);
    // P2 ends in A and S2 starts with A, so the extra C column splits a run and costs 4 + 2 = 6.
    // S3 starts with G, the run ends at the joint, and the plain 4 remains.
    const std::string P2 = "ACGGACAA", S2 = "AACCAGAG", S3 = "GACCAGAG";
    EXPECT_EQ(asmAlign(a, chars(P2 + S2), chars(P2 + "C" + S2), false).score, 144 - 6);
    EXPECT_EQ(asmAlign(a, chars(P2 + S3), chars(P2 + "C" + S3), false).score, 144 - 4);
}

// The single A can pair with either column for a score of 9. The path is pinned to the pair with
// the last column, which leaves column 0 as the free end.
TEST(AlignUtil, TiesPreferTheDiagonal) {
    for (bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "mapping" : "assembly");
        AlignUtil u(graph(mapping), nullptr);
        Result r = mapping ? mapAlign(u, chars("A"), chars("AA"), true)
                           : asmAlign(u, chars("A"), chars("AA"), true);
        EXPECT_EQ(r.score, 9);
        EXPECT_EQ(r.rows, (std::vector<int>{-1, 0}));
        EXPECT_EQ(r.cols, (std::vector<int>{0, 1}));
    }
}

TEST(AlignUtil, BandedRowsStoreOnlyTheirBand) {
    const std::string s = "ACGGACACGACCAGAGTTACGATCCAGTCA";
    AlignUtil u(graph(true), nullptr);
    // The band limits are offsets of column minus row, here -10 to 10. The true path is the main
    // diagonal, so the band does not change the result.
    Result r = mapAlign(u, chars(s), chars(s), false, -10, 10);
    EXPECT_EQ(r.score, 30 * 9);
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(r.rows[(size_t)i], i);
        EXPECT_EQ(r.cols[(size_t)i], i);
    }
    // Row 20: columns 20 - 10 + 2 .. 20 + 10 - 2.
    EXPECT_FALSE(u.mapCellAt(20, 11).has_value());
    // Stored offsets run from -8 to 8, two short of the limits on each side, which makes 17 cells
    // in a row away from the borders.
    EXPECT_TRUE(u.mapCellAt(20, 12).has_value());
    EXPECT_TRUE(u.mapCellAt(20, 28).has_value());
    EXPECT_FALSE(u.mapCellAt(20, 29).has_value());
    // Borders: row 0 up to column 9, column 0 down to row 9.
    EXPECT_TRUE(u.mapCellAt(0, 9).has_value());
    EXPECT_FALSE(u.mapCellAt(0, 10).has_value());
    EXPECT_TRUE(u.mapCellAt(9, 0).has_value());
    EXPECT_FALSE(u.mapCellAt(10, 0).has_value());
}

TEST(AlignUtil, MappingBandFollowsThePathThroughSpaceColumns) {
    // A deep chord's subject: reference bases with space columns (a minority base each) after
    // every tenth, every second or every base. The read has a mismatch, a deletion and an
    // insertion. The band follows the pairwise path, so a row stores about as many cells
    // however many space columns the read spans, and the alignment is the unbanded one.
    std::mt19937 rng(65);
    const char* const kBases = "ACGT";
    std::string ref;
    for (int i = 0; i < 400; i++) ref += kBases[rng() % 4];
    Chord chord(true);
    for (int every : {10, 2, 1}) {
        SCOPED_TRACE("a space column after every " + std::to_string(every) + " bases");
        std::vector<CHAR> s;
        int col = 0;
        for (size_t i = 0; i < ref.size(); i++) {
            s.push_back(chars(ref.substr(i, 1))[0]);
            s.back().pos = (int)i + 1;
            // With every = 10, 2 or 1 the subject gets 40, 200 or 400 space columns on top of its
            // 400 bases.
            if ((i + 1) % (size_t)every != 0) continue;
            CHAR sp = chars("A", &chord, col++)[0];
            // A space column shows '*' and '-' and has no reference position. Only marks1 names a
            // base, overwriting the mask that chars() set for 'A'.
            sp.c = '*';
            sp.base = '-';
            sp.marks1 = bitOf(kBases[rng() % 4]);
            sp.marks2 = sp.marks20 = 0;
            sp.pos = -1;
            s.push_back(sp);
        }
        // The read and its pairwise rows: a mismatch at 100, base 200 deleted, a base after 300.
        std::string read, qRow, sRow;
        for (size_t i = 0; i < ref.size(); i++) {
            char b = ref[i];
            // Picks a base that is sure to differ from the reference: C in place of A, and A in
            // place of anything else.
            if (i == 99) b = b == 'A' ? 'C' : 'A';
            // A deleted base goes into the subject row only, against '-', and never into the read.
            // With the insertion below the read again has 400 bases, and the pairwise rows have
            // 401 columns.
            if (i == 199) {
                qRow += '-';
                sRow += b;
                continue;
            }
            read += b;
            qRow += b;
            sRow += ref[i];
            if (i == 299) {
                read += 'T';
                qRow += 'T';
                sRow += '-';
            }
        }
        const std::vector<CHAR> q = chars(read);
        AlignUtil u(graph(true), nullptr);
        std::vector<int> qi, si;
        // The pairwise rows know nothing of the space columns in s; they cover bases only, and the
        // subject range is counted in reference bases too.
        u.mapFillIndex(1, (int)read.size(), stringbuffer(qRow.c_str()), 1, (int)ref.size(),
                       stringbuffer(sRow.c_str()), q, qi, s, si);
        int widest = 0;
        for (int r = 1; r <= (int)q.size(); r++) {
            int width = 0;
            // A stored cell adds 1. The widths have to be counted before the unbanded run below,
            // which uses the same aligner.
            for (int k = 0; k <= (int)s.size(); k++) width += u.mapCellAt(r, k).has_value();
            widest = std::max(widest, width);
        }
        // The same limit holds for all three densities, although a full row would have up to 801
        // cells, columns 0 to 800.
        EXPECT_LT(widest, 100) << "the read spans " << s.size() - ref.size() << " space columns";
        Result whole = mapAlign(u, q, s, true);
        EXPECT_EQ(qi, whole.rows);
        EXPECT_EQ(si, whole.cols);
    }
}

TEST(AlignUtil, MappingBandAlignsGeneratedReadsAsTheWholeProgramme) {
    // Reads with mismatches, deletions and insertions (runs of up to three) against subjects
    // with space columns at random density: the path-following band gives the alignment of
    // the unbanded programme.
    std::mt19937 rng(6501);
    const char* const kBases = "ACGT";
    Chord chord(true);
    int differ = 0;
    for (int n = 0; n < 300; n++) {
        std::string ref;
        const int len = 60 + (int)(rng() % 300);
        for (int i = 0; i < len; i++) ref += kBases[rng() % 4];
        const int density = (int)(rng() % 90);  // space columns per 100 reference bases
        std::vector<CHAR> s;
        int col = 0;
        for (int i = 0; i < len; i++) {
            s.push_back(chars(ref.substr((size_t)i, 1))[0]);
            s.back().pos = i + 1;
            // Adds space columns until a draw reaches the density, so several can follow one base:
            // a density of 50 gives one per base on average, and 0 gives none.
            while ((int)(rng() % 100) < density) {
                CHAR sp = chars("A", &chord, col++ % 900)[0];
                sp.c = '*';
                sp.base = '-';
                sp.marks1 = bitOf(kBases[rng() % 4]);
                // About a quarter of the space columns carry their base in all three masks, the
                // others in marks1 alone.
                sp.marks2 = sp.marks20 = rng() % 4 == 0 ? sp.marks1 : 0;
                sp.pos = -1;
                s.push_back(sp);
            }
        }
        std::string read, qRow, sRow;
        for (int i = 0; i < len; i++) {
            // One draw decides per base: 0 and 1 delete, 2 and 3 draw the base anew, which may
            // give the same base again, 4 and 5 insert after it, and the rest copy it.
            const int e = (int)(rng() % 100);
            if (e < 2) {  // deleted
                const int run = 1 + (int)(rng() % 3);
                for (int k = 0; k < run && i < len; k++, i++) {
                    qRow += '-';
                    sRow += ref[(size_t)i];
                }
                // The inner loop has already moved i past the deleted bases, so one step back
                // offsets the outer i++. From i = 10 with a run of 2, i goes to 12, back to 11,
                // and the outer loop goes on at 12.
                i--;
                continue;
            }
            const char b = e < 4 ? kBases[rng() % 4] : ref[(size_t)i];
            read += b;
            qRow += b;
            sRow += ref[(size_t)i];
            if (e >= 4 && e < 6) {  // inserted after
                const int run = 1 + (int)(rng() % 3);
                for (int k = 0; k < run; k++) {
                    const char x = kBases[rng() % 4];
                    read += x;
                    qRow += x;
                    sRow += '-';
                }
            }
        }
        // Deletions can use up a short reference entirely; there would be no base range to align.
        if (read.empty()) continue;
        const std::vector<CHAR> q = chars(read);
        AlignUtil u(graph(true), nullptr);
        std::vector<int> qi, si;
        u.mapFillIndex(1, (int)read.size(), stringbuffer(qRow.c_str()), 1, len, stringbuffer(sRow.c_str()), q, qi,
                       s, si);
        std::vector<int> wantQ, wantS;
        // The shorter vector supplies the rows, and s does so when the sizes are equal. The output
        // lists change places with the vectors, so wantQ still holds indexes into q.
        if (q.size() < s.size())
            u.doMapAlignment(q, 0, (int)q.size(), s, 0, (int)s.size(), wantQ, wantS, true, 0, 0);
        else
            u.doMapAlignment(s, 0, (int)s.size(), q, 0, (int)q.size(), wantS, wantQ, true, 0, 0);
        // Adds at most 1 per read. Counting instead of asserting lets the final check report how
        // many of the reads came out differently.
        differ += qi != wantQ || si != wantS;
    }
    EXPECT_EQ(differ, 0);
}

// The expected text shows the conventions: '<' stands above the row element with node 4 and mark
// 1, '-' is the gap, and the C whose pos is -1 is printed in lower case.
TEST(AlignUtil, PrintCharAlign) {
    AlignUtil u(graph(true), nullptr);
    std::vector<CHAR> r = chars("AC"), c = chars("AGC");
    r[1].pos = -1;
    r[0].node = 4;
    r[0].mark = 1;
    std::vector<int> ri{0, -1, 1}, ci{0, 1, 2};
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    u.printCharAlign(r, ri, c, ci, f, -1, 0);
    // A null stream must add nothing to the text, so exactly one block is expected.
    u.printCharAlign(r, ri, c, ci, nullptr, -1, 0);
    // The buffer and its length are reliable only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller and is released with free().
    fclose(f);
    std::string out(buf, len);
    free(buf);
    EXPECT_EQ(out, "   <-.\n   A-c\n   AGC\n   ...\n");
}

/// CHARs of chord columns from..from+n-1 with the marks the chord's own masks give.
std::vector<CHAR> chordChars(Chord& chord, int from, int n) {
    // The mask arrays are indexed by chord column, not by offset from `from`, so they need the
    // full chord length even for a small range. The range passed on excludes from + n.
    std::vector<char> present(MAX_CHORD_LEN), multi(MAX_CHORD_LEN), quarter(MAX_CHORD_LEN);
    chord.markColAllCharPcts(from, from + n, present, multi, quarter);
    std::vector<CHAR> v;
    for (int c = from; c < from + n; c++) {
        CHAR ch{};
        ch.chord = &chord;
        ch.node = -2;
        ch.c = chord.getColChar(c);
        ch.base = ch.c;
        ch.marks1 = uint8_t(present[size_t(c)]);
        ch.marks2 = uint8_t(multi[size_t(c)]);
        ch.marks20 = uint8_t(quarter[size_t(c)]);
        ch.col = uint16_t(c);
        ch.pos = c + 1;
        v.push_back(ch);
    }
    return v;
}

// Aligns the same rows once against columns with masks computed by a chord and once against
// hand-set ones, and expects equal results. This ties the hand-built vectors of the other tests to
// real chords.
TEST(AlignUtil, MarksOfARealChordAlignAsBefore) {
    for (bool mapping : {true, false}) {
        SCOPED_TRACE(mapping ? "mapping" : "assembly");
        const std::string cols = P + S;
        Chord chord(INTNULL, int(cols.size()), stringbuffer(cols.c_str()), {}, !mapping);
        // The chord is a local object registered in a cache that outlives it, so it must be
        // removed before the end of this round. Checks up to that point use EXPECT, since an
        // ASSERT would return early and skip the removal.
        graph(mapping)->getChordCache()->addChord(&chord);
        chord.recomputeColDepthDiff();
        // Three reads agree with every column: each mask holds exactly the column's base.
        std::vector<ChordNodePtr> nodes;
        for (int r = 0; r < 3; r++) {
            ChordNodePtr cn = ChordNode::newNode();
            cn->setChordId(chord.getId());
            cn->setSeqId(r);
            cn->setChordLength(int(cols.size()));
            // The end is exclusive: 16 bases give the range 1 to 17.
            cn->setSeqRange(1, int(cols.size()) + 1);
            chord.addToList(cn, stringbuffer(cols.c_str()), false);
            nodes.push_back(cn);
        }
        std::vector<CHAR> real = chordChars(chord, 0, int(cols.size()));
        std::vector<CHAR> hand = chars(cols, &chord);
        for (size_t i = 0; i < real.size(); i++) {
            EXPECT_EQ(real[i].marks1, hand[i].marks1);
            EXPECT_EQ(real[i].marks2, hand[i].marks2);
            EXPECT_EQ(real[i].marks20, hand[i].marks20);
        }
        AlignUtil u(graph(mapping), nullptr);
        // The three extra T rows force a gap, so the comparison covers gap placement as well as
        // matches.
        const std::vector<CHAR> rows = chars(P + "TTT" + S);
        Result a = mapping ? mapAlign(u, rows, real, false) : asmAlign(u, rows, real, false);
        Result b = mapping ? mapAlign(u, rows, hand, false) : asmAlign(u, rows, hand, false);
        EXPECT_EQ(a.score, b.score);
        EXPECT_EQ(a.rows, b.rows);
        EXPECT_EQ(a.cols, b.cols);
        for (ChordNodePtr cn : nodes) {
            // Each node leaves the chord's list before it is deleted, so the list does not keep a
            // pointer to a freed node.
            chord.removeFromList(cn, true);
            ChordNode::deleteNode(cn);
        }
        graph(mapping)->getChordCache()->removeChord(&chord);
    }
}

/// Runs fn in a child and returns its exit status (fn's return value).
template <class Fn>
int inChild(Fn fn) {
    // Empties the stdio buffers first, so the child does not inherit a copy of pending output that
    // could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    // _exit ends the child without running exit handlers or returning into the test runner. Limits
    // set by fn end with the child and do not touch later tests.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status keeps only 8 bits, so fn should return small values. A child ended by a
    // signal yields 100, which none of the functions below return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(AlignUtil, AllocSetLimit) {
    // 2^46 bytes is 64 TiB, high enough that the limit itself does not starve the child of address
    // space.
    const rlim_t big = (rlim_t)1 << 46;
    // Unlimited hard limit: the soft limit is set.
    EXPECT_EQ(inChild([&] {
                  struct rlimit rl;
                  getrlimit(RLIMIT_AS, &rl);
                  if (rl.rlim_max != RLIM_INFINITY) return 0;  // nothing to check here
                  allocSetLimit(big);
                  getrlimit(RLIMIT_AS, &rl);
                  return rl.rlim_cur == big && rl.rlim_max == RLIM_INFINITY ? 0 : 1;
              }),
              0);
    // Finite hard limit: a lower soft limit stays, a higher one comes down.
    EXPECT_EQ(inChild([&] {
                  struct rlimit rl = {big / 2, big * 2};
                  // Setting the limits can be refused, for example when the current hard limit is
                  // lower. The distinct codes 3, 1 and 4 show in the failure message which step
                  // went wrong.
                  if (setrlimit(RLIMIT_AS, &rl) != 0) return 3;
                  allocSetLimit(big);
                  getrlimit(RLIMIT_AS, &rl);
                  if (rl.rlim_cur != big / 2 || rl.rlim_max != big * 2) return 1;
                  // The soft limit may be raised again because it stays under the hard limit of 2
                  // * big. At big + 5 it is just above the requested value and has to come down to
                  // big.
                  rl.rlim_cur = big + 5;
                  setrlimit(RLIMIT_AS, &rl);
                  allocSetLimit(big);
                  getrlimit(RLIMIT_AS, &rl);
                  return rl.rlim_cur == big && rl.rlim_max == big * 2 ? 0 : 4;
              }),
              0);
    // 0: the physical memory size.
    EXPECT_EQ(inChild([&] {
                  struct rlimit rl;
                  getrlimit(RLIMIT_AS, &rl);
                  if (rl.rlim_max != RLIM_INFINITY) return 0;
                  allocSetLimit(0);
                  getrlimit(RLIMIT_AS, &rl);
                  // Both factors are widened before multiplying. For example, 4096-byte pages
                  // times 4194304 pages give 16 GiB.
                  rlim_t phys = (rlim_t)sysconf(_SC_PAGESIZE) * (rlim_t)sysconf(_SC_PHYS_PAGES);
                  return rl.rlim_cur == phys ? 0 : 1;
              }),
              0);
}

}  // namespace
