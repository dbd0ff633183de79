// The assembly programme against a plain reference: a full matrix, a bounds check on every
// neighbour, one branch per rule. Random vectors, ranges, bands and end modes, one aligner
// reused throughout, so stale cells of earlier calls would show.
#include "align/AlignUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ChordGraphSetup.h"
#include "KernelCases.h"
#include "chords/ChordMatrix.h"

namespace {

/// The plain programme; cells outside the band keep score -10000 and state 100.
struct RefAsm {
    // State names the step that led into the cell: 1 took a row alone, 2 a row and a column, 3 a
    // column alone; -1 marks the origin.
    struct Cell {
        int score = -10000, state = 100;
    };
    int R = 0, C = 0;
    std::vector<Cell> m;
    std::vector<int> lo, hi;
    std::vector<int> rowIndex, colIndex;
    bool ok = true;

    // Row-major with C + 1 cells a row and no band check, so neighbours that may lie outside the
    // band are read through scoreAt.
    Cell& at(int r, int k) { return m[(size_t)r * (size_t)(C + 1) + (size_t)k]; }
    int scoreAt(int r, int k) {
        if (k < lo[(size_t)r] || k > hi[(size_t)r]) return -10000;
        return at(r, k).score;
    }

    static void classOf(const CHAR& ch, int& c, int& g) { referenceClass(ch, false, c, g); }

    void run(const AlignUtil& u, const std::vector<CHAR>& rows, int rowFrom, int rowTo,
             const std::vector<CHAR>& cols, int colFrom, int colTo, bool endFree, int lowDiag,
             int highDiag) {
        R = std::max(0, rowTo - rowFrom);
        C = std::max(0, colTo - colFrom);
        m.assign((size_t)(R + 1) * (size_t)(C + 1), Cell());
        lo.assign((size_t)R + 1, 0);
        hi.assign((size_t)R + 1, 0);
        // Only lowDiag switches the band on; at 0, highDiag is ignored.
        const bool banded = lowDiag != 0;
        for (int r = 0; r <= R; r++) {
            if (r == 0) {
                hi[0] = std::max(0, banded ? std::min(C, highDiag - 1) : C);
            } else {
                lo[(size_t)r] = banded ? std::max(1, r + lowDiag + 2) : 1;
                hi[(size_t)r] = banded ? std::min(C, r + highDiag - 2) : C;
                // The top rows also keep column 0. With R 5, C 6, lowDiag -3 and highDiag 4, rows
                // 0 to 5 span columns 0-3, 0-3, 0-4, 2-5, 3-6 and 4-6.
                if (r <= (banded ? std::min(R, -lowDiag - 1) : R)) lo[(size_t)r] = 0;
            }
        }
        std::vector<int> rc((size_t)R + 1, 0), rg((size_t)R + 1, -5000), cc((size_t)C + 1, 0),
            cg((size_t)C + 1, -5000);
        for (int r = 1; r <= R; r++) classOf(rows[(size_t)(rowFrom + r - 1)], rc[(size_t)r], rg[(size_t)r]);
        for (int k = 1; k <= C; k++) classOf(cols[(size_t)(colFrom + k - 1)], cc[(size_t)k], cg[(size_t)k]);

        at(0, 0) = Cell{0, -1};
        // Leading columns are free only when the range starts at the first row of the whole
        // vector; otherwise each adds its cost to the cell on its left.
        for (int k = 1; k <= hi[0]; k++)
            at(0, k) = Cell{endFree && rowFrom == 0 ? 0 : at(0, k - 1).score + cg[(size_t)k], 3};
        // Taken from the whole vectors, not the ranges, so a range that stops early still pays for
        // trailing steps with endFree set.
        const int lastRow = (int)rows.size() - 1, lastCol = (int)cols.size() - 1;
        for (int r = 1; r <= R; r++) {
            if (lo[(size_t)r] == 0)
                at(r, 0) = Cell{endFree && colFrom == 0 ? 0 : at(r - 1, 0).score + rg[(size_t)r], 1};
            const CHAR& X = rows[(size_t)(rowFrom + r - 1)];
            const CHAR* nextRow = r < R ? &rows[(size_t)(rowFrom + r)] : nullptr;
            for (int k = std::max(1, lo[(size_t)r]); k <= hi[(size_t)r]; k++) {
                const CHAR& Y = cols[(size_t)(colFrom + k - 1)];
                const CHAR* nextCol = k < C ? &cols[(size_t)(colFrom + k)] : nullptr;
                const int t = u.score(rc[(size_t)r], cc[(size_t)k]);
                int match;
                // The first rule that fits decides. Different letters with marks1 6 and 2 share a
                // bit, so -5 is passed over; marks20 4 and 0 share none; marks2 4 and 2 are both
                // set, giving 0. Were one marks2 zero, the result would be -2.
                if (X.c == Y.c)
                    match = t;
                else if ((X.marks1 & Y.marks1) == 0)
                    match = -5;
                else if (X.marks20 & Y.marks20)
                    match = t;
                else if (X.marks2 != 0 && Y.marks2 != 0)
                    match = 0;
                else
                    match = -2;
                // A column step leaves row r in place, so it costs extra when it parts two equal
                // row letters (-2), or else when X sorts after the next column's letter (-1). A
                // base cost of -3 thus becomes -5 or -4. The row step below mirrors this.
                int colCost = 0, rowCost = 0;
                if (!(endFree && rowFrom + r - 1 == lastRow)) {
                    colCost = cg[(size_t)k];
                    if (nextRow && X.c == nextRow->c)
                        colCost -= 2;
                    else if (nextCol && X.c > nextCol->c)
                        colCost -= 1;
                }
                if (!(endFree && colFrom + k - 1 == lastCol)) {
                    rowCost = rg[(size_t)r];
                    if (nextCol && Y.c == nextCol->c)
                        rowCost -= 2;
                    else if (nextRow && Y.c > nextRow->c)
                        rowCost -= 1;
                }
                const int diag = scoreAt(r - 1, k - 1) + match;
                const int colStep = scoreAt(r, k - 1) + colCost;
                const int rowStep = scoreAt(r - 1, k) + rowCost;
                const int side = rowStep > colStep ? rowStep : colStep;
                // Ties count, because the test compares states too: the diagonal wins against
                // either side step, and the column step wins against the row step. With all three
                // at 3 the state is 2; with the diagonal at 2 it is 3.
                at(r, k) = diag >= side ? Cell{diag, 2} : Cell{side, rowStep > colStep ? 1 : 3};
            }
        }

        rowIndex.clear();
        colIndex.clear();
        int r = R, k = C;
        // Walks back from the far corner, adding one entry to both lists per step, with -1 on the
        // side that stood still. Decrementing first turns the 1-based matrix row into a vector
        // index: rowFrom 4 and r 3 give 6. On failure the lists stay partial and reversed.
        while (r > 0 || k > 0) {
            const int st = k >= lo[(size_t)r] && k <= hi[(size_t)r] ? at(r, k).state : 100;
            if (st == 1 && r > 0) {
                rowIndex.push_back(rowFrom + --r);
                colIndex.push_back(-1);
            } else if (st == 2 && r > 0 && k > 0) {
                rowIndex.push_back(rowFrom + --r);
                colIndex.push_back(colFrom + --k);
            } else if (st == 3 && k > 0) {
                rowIndex.push_back(-1);
                colIndex.push_back(colFrom + --k);
            } else {
                ok = false;
                return;
            }
        }
        std::reverse(rowIndex.begin(), rowIndex.end());
        std::reverse(colIndex.begin(), colIndex.end());
    }
};

/// A vector drawn from `genome` with substitutions, insertions and deletions; chord columns,
/// gap columns, strong, free and 'N' positions mixed in.
std::vector<CHAR> randomChars(std::mt19937& rng, const std::string& genome, Chord* chordA,
                              Chord* chordB) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const char kBases[] = "ACGT";
    std::vector<CHAR> v;
    int pos = 1;
    for (size_t i = 0; i < genome.size(); i++) {
        const int e = pick(100);
        if (e < 4) continue;  // deletion
        // The second copy draws all its fields afresh, so an insertion need not repeat its
        // neighbour.
        const int copies = e < 8 ? 2 : 1;
        for (int x = 0; x < copies; x++) {
            CHAR ch{};
            const int kind = pick(10);
            ch.chord = kind < 3 ? chordA : kind < 5 ? chordB : nullptr;
            ch.node = ch.chord ? pick(5) : -2;
            ch.c = pick(25) == 0 ? 'N' : pick(12) == 0 ? '*' : pick(10) == 0 ? kBases[pick(4)] : genome[i];
            ch.base = ch.c == '*' ? '-' : ch.c;
            ch.marks1 = ch.c == 'N' ? 15 : (uint8_t)(pick(16) | (pick(3) ? 1 << pick(4) : 0));
            // Each mask narrows the one before, so marks20 lies within marks2 and marks2 within
            // marks1: 13 masked by 6 gives 4, and 4 masked by 5 stays 4.
            ch.marks2 = (uint8_t)(ch.marks1 & pick(16));
            ch.marks20 = (uint8_t)(ch.marks2 & pick(16));
            ch.col = (uint16_t)pick(50);
            ch.strong = pick(8) == 0;
            ch.free = pick(15) == 0;
            ch.pos = ch.c == '*' || pick(20) == 0 ? -1 : pos++;
            v.push_back(ch);
        }
    }
    return v;
}

TEST(AlignUtilAsmKernel, MatchesThePlainProgrammeOnRandomVectors) {
    ChordGraphSetup g(true);
    AlignUtil u(g.matrix, nullptr);
    ASSERT_EQ(u.score(2, 5), 1);  // the assembly table
    // Two stand-in chords; the programme compares them by identity only.
    Chord* chordA = reinterpret_cast<Chord*>(&g);
    Chord* chordB = reinterpret_cast<Chord*>(&u);
    std::mt19937 rng(2121);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const char kBases[] = "ACGT";
    int compared = 0;
    for (int trial = 0; trial < 600; trial++) {
        std::string genome;
        // The first 20 trials use lengths 0 to 3, which brings in empty vectors; after that every
        // seventh may reach 600.
        const int len = trial < 20 ? pick(4) : 1 + pick(trial % 7 == 0 ? 600 : 120);
        for (int i = 0; i < len; i++) genome += kBases[pick(pick(4) == 0 ? 2 : 4)];
        const std::vector<CHAR> rows = randomChars(rng, genome, chordA, chordB);
        const std::vector<CHAR> cols = randomChars(rng, genome, chordA, chordB);
        const int nr = (int)rows.size(), nc = (int)cols.size();
        // Whole vectors mostly; sometimes inner ranges (ends not free there).
        int rowFrom = 0, rowTo = nr, colFrom = 0, colTo = nc;
        // More than two elements keep the argument of pick above zero, as it is a divisor. The
        // ranges drawn are never empty and may reach the vector's end.
        if (pick(4) == 0 && nr > 2 && nc > 2) {
            rowFrom = pick(nr / 2);
            rowTo = rowFrom + 1 + pick(nr - rowFrom);
            colFrom = pick(nc / 2);
            colTo = colFrom + 1 + pick(nc - colFrom);
        }
        const bool endFree = pick(3) != 0;
        int lowDiag = 0, highDiag = 0;
        if (pick(5) != 0) {
            // d is the diagonal of the far corner, and the margin of 2 keeps that corner in the
            // band: 8 rows and 11 columns give d 3, highDiag at least 5, and a last row reaching
            // min(11, 8 + 5 - 2) = 11. The cap at -1 keeps lowDiag from being 0, which would turn
            // the band off.
            const int d = (colTo - colFrom) - (rowTo - rowFrom);
            lowDiag = std::min(-1, d - 2 - pick(10));
            highDiag = std::max(1, d + 2 + pick(10));
        }

        RefAsm ref;
        ref.run(u, rows, rowFrom, rowTo, cols, colFrom, colTo, endFree, lowDiag, highDiag);
        if (!ref.ok) continue;  // a path leaving the band; fatal in the aligner
        std::vector<int> rowIndex{7}, colIndex{9};  // appended to, not replaced
        const int n = u.doAsmAlignment(rows, rowFrom, rowTo, cols, colFrom, colTo, rowIndex,
                                       colIndex, endFree, lowDiag, highDiag);
        // The return value is the full length of the list, including the entry it held before the
        // call.
        ASSERT_EQ(n, (int)rowIndex.size());
        ASSERT_EQ(std::vector<int>(rowIndex.begin() + 1, rowIndex.end()), ref.rowIndex) << "trial " << trial;
        ASSERT_EQ(std::vector<int>(colIndex.begin() + 1, colIndex.end()), ref.colIndex) << "trial " << trial;
        for (int r = 0; r <= ref.R; r++)
            for (int k = 0; k <= ref.C; k++) {
                // A null cell has to mean outside the band. Checking every cell, not just the
                // path, also exposes differences that leave the final alignment unchanged.
                const AlignUtil::AsmCell* c = u.asmCellAt(r, k);
                const bool inBand = k >= ref.lo[(size_t)r] && k <= ref.hi[(size_t)r];
                ASSERT_EQ(c != nullptr, inBand) << "trial " << trial << " cell " << r << "," << k;
                if (!c) continue;
                ASSERT_EQ(c->score, ref.at(r, k).score) << "trial " << trial << " cell " << r << "," << k;
                ASSERT_EQ(c->state, ref.at(r, k).state) << "trial " << trial << " cell " << r << "," << k;
            }
        compared++;
    }
    // Trials skipped above assert nothing, so this floor, out of 600, keeps the test from passing
    // on too few comparisons.
    EXPECT_GT(compared, 500);
}

}  // namespace
