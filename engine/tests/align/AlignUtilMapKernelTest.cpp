// The mapping programme against its former kernel kept here as the reference: a full matrix of
// whole cells, a bounds check on every neighbour, the rules in their first order. Random
// vectors, ranges, bands and end modes, one aligner reused throughout, so stale cells of
// earlier calls would show.
#include "align/AlignUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "KernelCases.h"
#include "chords/ChordMatrix.h"

namespace {

// Worse than real scores by a wide margin, so a cell or gap that holds it loses every comparison
// it can reach from a live neighbour. It is finite, so costs can be added to it without overflow.
const int kBad = -10000;

// Reference for one programme. `run` fixes the band, fills the matrix row by row, then walks back
// from the last corner into `rowIndex` and `colIndex`. Cell (r, k) stands for the first r rows
// against the first k columns of the ranges, so row 0 and column 0 are the empty prefixes. `ok`
// only ever goes from true to false, so a new object is needed for each programme.
struct RefMap {
    struct Cell {
        // The defaults are what a cell outside the band reads as. State 100 is matched by no
        // branch of the traceback, so a path that enters such a cell ends with `ok` false.
        int score = kBad, upGap = kBad, leftGap = kBad, state = 100, upRun = 0, leftRun = 0;
        // `upStart` marks a cell where a run of single row steps begins; `spaceRun` is nonzero
        // after a column step onto a class 1 column. Both adjust the price of the next step.
        int upStart = 0, spaceRun = 0;
        // Each score travels with two tie-break keys, and each gap carries the keys of the cell it
        // opened from, since that cell may be far behind when the gap is taken.
        int key2 = 0, leftGapKey2 = 0, upGapKey2 = 0;
        int key3 = 0, leftGapKey3 = 0, upGapKey3 = 0;
    };
    int R = 0, C = 0;
    std::vector<Cell> m;
    // First and last column of the band in each row, both inclusive; `hi` below `lo` means the row
    // is empty.
    std::vector<int> lo, hi;
    std::vector<int> rowIndex, colIndex;
    bool ok = true;
    const Cell out{};

    // No band check: for writes, and for reads where the cell is known to be inside.
    Cell& cell(int r, int k) { return m[(size_t)r * (size_t)(C + 1) + (size_t)k]; }
    // Checks the column only; r must be a valid row. The result may refer to the shared `out`,
    // hence const.
    const Cell& at(int r, int k) {
        if (k < lo[(size_t)r] || k > hi[(size_t)r]) return out;
        return cell(r, k);
    }

    static void classOf(const CHAR& ch, int& c, int& g) { referenceClass(ch, true, c, g); }

    void run(const AlignUtil& u, const std::vector<CHAR>& rows, int rowFrom, int rowTo,
             const std::vector<CHAR>& cols, int colFrom, int colTo, bool endFree, int lowDiag,
             int highDiag) {
        R = std::max(0, rowTo - rowFrom);
        C = std::max(0, colTo - colFrom);
        m.assign((size_t)(R + 1) * (size_t)(C + 1), Cell());
        lo.assign((size_t)R + 1, 0);
        hi.assign((size_t)R + 1, 0);
        // A `lowDiag` of 0 means no band at all, whatever `highDiag` holds.
        const bool banded = lowDiag != 0;
        for (int r = 0; r <= R; r++) {
            if (r == 0) {
                hi[0] = std::max(0, banded ? std::min(C, highDiag - 1) : C);
            } else {
                // Diagonals k - r from lowDiag + 2 to highDiag - 2 are kept, but row 0 and column
                // 0 reach one further. With lowDiag -4, highDiag 4 and R = C = 10, row 0 holds
                // columns 0 to 3, row 3 holds 0 to 5 and row 4 holds 2 to 6.
                lo[(size_t)r] = banded ? std::max(1, r + lowDiag + 2) : 1;
                hi[(size_t)r] = banded ? std::min(C, r + highDiag - 2) : C;
                if (r <= (banded ? std::min(R, -lowDiag - 1) : R)) lo[(size_t)r] = 0;
            }
        }
        // Indexed like the cells, from 1; entry 0 is filler.
        std::vector<int> rowClass((size_t)R + 1, 0), rowGap((size_t)R + 1, -5000),
            colClass((size_t)C + 1, 0), colGap((size_t)C + 1, -5000);
        for (int r = 1; r <= R; r++)
            classOf(rows[(size_t)(rowFrom + r - 1)], rowClass[(size_t)r], rowGap[(size_t)r]);
        for (int k = 1; k <= C; k++)
            classOf(cols[(size_t)(colFrom + k - 1)], colClass[(size_t)k], colGap[(size_t)k]);

        Cell& o = cell(0, 0);
        // The origin. Its state is never followed, because the traceback stops once r and k are
        // both 0.
        o = Cell{0, -5000, -5000, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        const bool rowZeroFree = endFree && rowFrom == 0;
        for (int k = 1; k <= hi[0]; k++) {
            const Cell& l = cell(0, k - 1);
            Cell& c = cell(0, k);
            c = Cell{0, kBad, kBad, 3, 0, 0, 0, 0, l.key2, 0, 0, l.key3, 0, 0};
            // With a free start the leading columns score 0 and earn 100 in key3 each. State 3 is
            // followed one column at a time, so the traceback does not need `leftRun` here, but
            // the test compares it with the aligner's cell.
            if (rowZeroFree) {
                c.leftGap = 0;
                c.leftRun = k;
                c.key3 = l.key3 + 100;
            } else {
                c.score = l.score + colGap[(size_t)k];
            }
            c.leftGapKey2 = c.upGapKey2 = c.key2;
            c.leftGapKey3 = c.upGapKey3 = c.key3;
        }
        const bool colZeroFree = endFree && colFrom == 0;
        const int lastRowPos = (int)rows.size() - 1, lastColPos = (int)cols.size() - 1;
        int rowRun = 0;
        for (int r = 1; r <= R; r++) {
            const CHAR& X = rows[(size_t)(rowFrom + r - 1)];
            // A position without a positive run id leaves the last one standing.
            if (X.run > 0) rowRun = X.run;
            // Column 0 is in the band for an unbroken stretch of rows from the top, so the cell
            // above can be read without a check.
            if (lo[(size_t)r] == 0) {
                const Cell& up = cell(r - 1, 0);
                Cell& c = cell(r, 0);
                c = Cell{0, kBad, kBad, 1, 0, 0, 0, 0, up.key2, 0, 0, up.key3, 0, 0};
                if (colZeroFree) {
                    c.upGap = 0;
                    c.upRun = r;
                    c.key3 = up.key3 + 100;
                } else {
                    c.score = up.score + rowGap[(size_t)r];
                }
                c.leftGapKey2 = c.upGapKey2 = c.key2;
                c.leftGapKey3 = c.upGapKey3 = c.key3;
            }
            const int cx = rowClass[(size_t)r], gx = rowGap[(size_t)r];
            // The end is free only where the range reaches the vector's own last position; an
            // inner range that stops earlier pays in full.
            const bool xLast = endFree && rowFrom + r - 1 == lastRowPos;
            const bool rowInRun = rowRun > 0 && r < R && rows[(size_t)(rowFrom + r)].run == rowRun;
            // Starts anew in each row, at the band's first column, so a run id left of the band is
            // not seen.
            int colRun = 0;
            for (int k = std::max(1, lo[(size_t)r]); k <= hi[(size_t)r]; k++) {
                const CHAR& Y = cols[(size_t)(colFrom + k - 1)];
                if (Y.run > 0) colRun = Y.run;
                const int cy = colClass[(size_t)k], gy = colGap[(size_t)k];
                const bool yLast = endFree && colFrom + k - 1 == lastColPos;
                const bool colInRun = colRun > 0 && k < C && cols[(size_t)(colFrom + k)].run == colRun;
                const Cell& D = at(r - 1, k - 1);
                const Cell& L = at(r, k - 1);
                const Cell& U = at(r - 1, k);
                int match;
                // Without a common bit in `marks1` the pair scores -5. The class table is used
                // only when `marks20` overlaps too; otherwise the score is a flat 2 or 1.
                if ((X.marks1 & Y.marks1) == 0)
                    match = -5;
                else if (X.marks20 & Y.marks20)
                    match = u.score(cx, cy);
                else
                    match = (X.marks2 & Y.marks2) ? 2 : 1;
                int colW = Y.weight, rowW = X.weight;
                int colCost, rowCost;
                // Past the last row, columns cost nothing and count 100 in key3 in place of their
                // own weight. `yLast` does the same for rows.
                if (xLast) {
                    colCost = 0;
                    colW = 100;
                } else {
                    colCost = gy;
                    if (cy == 1) {
                        // The costs are added to the score, so -= 1 makes the step dearer and += 1
                        // makes it cheaper.
                        if (rowInRun) colCost -= 1;
                        if (L.upStart) colCost += 1;
                    }
                }
                if (yLast) {
                    rowCost = 0;
                    rowW = 100;
                } else {
                    rowCost = gx;
                    if (colInRun) rowCost -= 1;
                    if (U.spaceRun != 0) rowCost += 1;
                }
                // The diagonal is the first candidate. The others replace it only when strictly
                // better, so on a full tie the earlier rule stays and the order of the four calls
                // below decides the path.
                int s = D.score + match, state = 2;
                // key2 grows more for diagonal steps near the start: with R = C = 10, one into (1,
                // 1) adds 18 and one into (10, 10) adds 0. Gap steps leave both keys as they were.
                int key2 = D.key2 + (R - r) + (C - k), key3 = D.key3 + rowW + colW;
                // A single step settles equal scores by key3, then by key2.
                auto step = [&](int v, const Cell& n, int st) {
                    if (v > s || (v == s && (n.key3 > key3 || (n.key3 == key3 && n.key2 > key2)))) {
                        s = v;
                        state = st;
                        key2 = n.key2;
                        key3 = n.key3;
                    }
                };
                // A long gap settles equal scores by key2 alone, yet hands on its key3 when it
                // wins. Using the order of `step` here would change which path wins a tie.
                auto longGap = [&](int v, int k2, int k3, int st) {
                    if (v > s || (v == s && k2 > key2)) {
                        s = v;
                        state = st;
                        key2 = k2;
                        key3 = k3;
                    }
                };
                step(L.score + colCost, L, 3);
                longGap(L.leftGap, L.leftGapKey2, L.leftGapKey3, 5);
                step(U.score + rowCost, U, 1);
                longGap(U.upGap, U.upGapKey2, U.upGapKey3, 4);
                Cell& c = cell(r, k);
                c.score = s;
                c.state = state;
                c.key2 = key2;
                c.key3 = key3;
                // A long row gap, state 4, does not count as a single row step, so a state 1 cell
                // right below it is a new start.
                c.upStart = (state == 1 && U.state != 1) ? 1 : 0;
                // Set only on class 1 columns; other columns carry the left value along. Readers
                // test it for zero only, so 1 and 2 act alike.
                if (cy == 1)
                    c.spaceRun = state != 3 ? 0 : (L.state != 3 ? 1 : (L.spaceRun != 0 ? 2 : 1));
                else
                    c.spaceRun = L.spaceRun;
                // Opening a gap costs 10 and must strictly beat the running one. A score of 30 in
                // column 5 opens at 20 with run 0; if no later cell reopens it, columns 6 and 7
                // hold runs 1 and 2, and state 5 in column 7 goes back two columns, to column 5. A
                // cell that took state 5 cannot reopen, so its run is at least 1.
                if (s - 10 > L.leftGap) {
                    c.leftGap = s - 10;
                    c.leftRun = 0;
                    c.leftGapKey2 = key2;
                    c.leftGapKey3 = key3;
                } else {
                    c.leftGap = L.leftGap - (cy == 1 ? 1 : 0);
                    c.leftRun = L.leftRun + 1;
                    c.leftGapKey2 = L.leftGapKey2;
                    c.leftGapKey3 = L.leftGapKey3;
                }
                // The row gap opens at 8 and loses 1 for each further row: from a score of 30,
                // skipping one row gives 22, two give 21 and three give 20.
                if (s - 8 > U.upGap) {
                    c.upGap = s - 8;
                    c.upRun = 0;
                    c.upGapKey2 = key2;
                    c.upGapKey3 = key3;
                } else {
                    c.upGap = U.upGap - 1;
                    c.upRun = U.upRun + 1;
                    c.upGapKey2 = U.upGapKey2;
                    c.upGapKey3 = U.upGapKey3;
                }
            }
        }

        // Walks from the last corner to the origin. Cell index r becomes vector position rowFrom +
        // r - 1, which is why the decrement comes before the addition; -1 marks the side that has
        // a gap.
        rowIndex.clear();
        colIndex.clear();
        int r = R, k = C;
        while (r > 0 || k > 0) {
            const Cell& c = at(r, k);
            const int st = c.state;
            if (st == 1 && r > 0) {
                rowIndex.push_back(rowFrom + --r);
                colIndex.push_back(-1);
            } else if (st == 2 && r > 0 && k > 0) {
                rowIndex.push_back(rowFrom + --r);
                colIndex.push_back(colFrom + --k);
            } else if (st == 3 && k > 0) {
                rowIndex.push_back(-1);
                colIndex.push_back(colFrom + --k);
            } else if (st == 4 && c.upRun > 0 && c.upRun <= r) {
                // The whole gap is emitted at once, without looking at the states of the cells it
                // passes, since those belong to other paths.
                for (int n = c.upRun; n > 0; n--) {
                    rowIndex.push_back(rowFrom + --r);
                    colIndex.push_back(-1);
                }
            } else if (st == 5 && c.leftRun > 0 && c.leftRun <= k) {
                for (int n = c.leftRun; n > 0; n--) {
                    rowIndex.push_back(-1);
                    colIndex.push_back(colFrom + --k);
                }
            } else {
                // The index vectors stay partial and in reverse order here, so callers must test
                // `ok` before using them.
                ok = false;
                return;
            }
        }
        std::reverse(rowIndex.begin(), rowIndex.end());
        std::reverse(colIndex.begin(), colIndex.end());
    }
};

std::vector<CHAR> randomChars(std::mt19937& rng, const std::string& genome, Chord* chordA,
                              Chord* chordB, bool allGaps, bool heavy = false) {
    return randomMapChars(rng, genome, chordA, chordB, allGaps, heavy, 8, true);
}

TEST(AlignUtilMapKernel, MatchesTheFormerKernelOnRandomVectors) {
    ChordGraphSetup g(false);
    AlignUtil u(g.matrix, nullptr);
    ASSERT_EQ(u.score(2, 5), 3);  // the mapping table
    // Two stand-in chords; the programme compares them by identity only.
    Chord* chordA = reinterpret_cast<Chord*>(&g);
    Chord* chordB = reinterpret_cast<Chord*>(&u);
    // The fixed seed repeats the same cases on each run. An added or removed draw shifts all later
    // cases, and with them the counts checked at the end.
    std::mt19937 rng(3838);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const char kBases[] = "ACGT";
    int compared = 0, narrow = 0, gapRows = 0, longOnes = 0, wideKeys = 0, edgeKeys = 0;
    for (int trial = 0; trial < 1500; trial++) {
        std::string genome;
        // Lengths 0 to 3 first; homopolymer-rich genomes (two letters) often; long ones now and
        // then; a few with the greatest weights around and past the size whose keys still fit
        // in 64 bits (key2 under 2^21: shorter side times both sides), where the
        // programme changes its word.
        const bool edge = trial % 150 == 30, wide = trial % 150 == 75;
        const int len = trial < 40 ? pick(4)
                        : edge     ? 1000 + pick(40)
                        : wide     ? 1080 + pick(300)
                                   : 1 + pick(trial % 9 == 0 ? 700 : 120);
        const int letters = pick(3) == 0 ? 1 + pick(2) : 4;
        for (int i = 0; i < len; i++) genome += kBases[pick(letters)];
        const bool gapVector = pick(25) == 0;
        const std::vector<CHAR> rows = randomChars(rng, genome, chordA, chordB, gapVector && pick(2), edge || wide);
        const std::vector<CHAR> cols = randomChars(rng, genome, chordA, chordB, false, edge || wide);
        const int nr = (int)rows.size(), nc = (int)cols.size();
        // Whole vectors mostly; sometimes inner ranges (ends not free there).
        int rowFrom = 0, rowTo = nr, colFrom = 0, colTo = nc;
        // More than two elements keep the argument of `pick` positive. The ranges are never empty
        // and end at the vector's end at the latest.
        if (pick(4) == 0 && nr > 2 && nc > 2) {
            rowFrom = pick(nr / 2);
            rowTo = rowFrom + 1 + pick(nr - rowFrom);
            colFrom = pick(nc / 2);
            colTo = colFrom + 1 + pick(nc - colFrom);
        }
        const bool endFree = pick(3) != 0;
        int lowDiag = 0, highDiag = 0;
        if (pick(5) != 0) {
            // Bands from the narrowest that holds the path's diagonal to wide ones.
            const int d = (colTo - colFrom) - (rowTo - rowFrom);
            const bool tight = pick(3) == 0;
            // The clamps keep `lowDiag` from becoming 0, which would switch the band off, and keep
            // the origin's diagonal inside. With d = 0 and both tight picks 0, the band is -2 to 2
            // and row 5 holds column 5 alone.
            lowDiag = std::min(-1, d - 2 - (tight ? pick(2) : pick(12)));
            highDiag = std::max(1, d + 2 + (tight ? pick(2) : pick(12)));
            if (tight) narrow++;
        }

        RefMap ref;
        ref.run(u, rows, rowFrom, rowTo, cols, colFrom, colTo, endFree, lowDiag, highDiag);
        // All draws of the trial are done by now, so skipping it does not disturb the later ones.
        if (!ref.ok) continue;  // a path leaving the band; fatal in the aligner
        std::vector<int> rowIndex{7}, colIndex{9};  // appended to, not replaced
        const int n = u.doMapAlignment(rows, rowFrom, rowTo, cols, colFrom, colTo, rowIndex,
                                       colIndex, endFree, lowDiag, highDiag);
        // The returned count includes the element that was already in the vector.
        ASSERT_EQ(n, (int)rowIndex.size());
        ASSERT_EQ(std::vector<int>(rowIndex.begin() + 1, rowIndex.end()), ref.rowIndex) << "trial " << trial;
        ASSERT_EQ(std::vector<int>(colIndex.begin() + 1, colIndex.end()), ref.colIndex) << "trial " << trial;
        // Cells outside the band are visited too, to check that the aligner reports none there.
        for (int r = 0; r <= ref.R; r++)
            for (int k = 0; k <= ref.C; k++) {
                const std::optional<AlignUtil::MapCell> c = u.mapCellAt(r, k);
                const bool inBand = k >= ref.lo[(size_t)r] && k <= ref.hi[(size_t)r];
                ASSERT_EQ(c.has_value(), inBand) << "trial " << trial << " cell " << r << "," << k;
                if (!c) continue;
                const RefMap::Cell& w = ref.cell(r, k);
                ASSERT_EQ(c->state, w.state) << "trial " << trial << " cell " << r << "," << k;
                ASSERT_EQ(c->upRun, w.upRun) << "trial " << trial << " cell " << r << "," << k;
                ASSERT_EQ(c->leftRun, w.leftRun) << "trial " << trial << " cell " << r << "," << k;
            }
        ASSERT_EQ(u.mapScore(), ref.cell(ref.R, ref.C).score) << "trial " << trial;
        compared++;
        if (gapVector) gapRows++;
        if (nr > 500) longOnes++;
        const int64_t shorter = std::min(ref.R, ref.C), both = ref.R + ref.C;
        if (shorter * both >= (1 << 21)) wideKeys++;
        // Just below the limit: for equal sides, 1005 to 1023.
        if (edge && shorter * both < (1 << 21) && shorter * both > (1 << 21) - 80000) edgeKeys++;
    }
    // These guard the generator: without them the test could pass while skipping nearly all trials
    // or missing a whole kind of case. `narrow` also counts skipped trials; the other counters
    // take only compared ones.
    EXPECT_GT(compared, 1200);
    EXPECT_GT(narrow, 50);
    EXPECT_GT(gapRows, 10);
    EXPECT_GT(longOnes, 10);
    EXPECT_GE(wideKeys, 3);
    EXPECT_GE(edgeKeys, 2);
}

}  // namespace
