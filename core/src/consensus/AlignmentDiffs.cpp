// Differences of an Alignment's reads from the reference (mapping) or the consensus (assembly),
// variant carriers, and the reads behind the ACE base segments.
#include "consensus/Alignment.h"

#include <algorithm>
#include <cstdlib>

#include "consensus/Diff.h"
#include "reads/Sequence.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

namespace {

/// The last column of [.., e] that row r covers: its cells past its end are another row's.
int rowLast(const Alignment& a, int r, int e) { return std::min(e, a.rows[size_t(r)].endCol - 1); }

/// True when the two rows hold the same non-gap bases over columns [s, e].
bool sameBases(const Alignment& a, int r1, int r2, int s, int e) {
    // Each row gets its own limit because the two may end at different columns. Both must already
    // have started at s, since only the right end is clipped here.
    const int e1 = rowLast(a, r1, e), e2 = rowLast(a, r2, e);
    int c1 = s, c2 = s;
    for (;;) {
        while (c1 <= e1 && a.cells[r1][c1].base == '-') c1++;
        while (c2 <= e2 && a.cells[r2][c2].base == '-') c2++;
        // The strings are equal only if both run out together: "AC-" and "A-C" match, while "AC"
        // and "A" do not.
        if (c1 > e1 || c2 > e2) return c1 > e1 && c2 > e2;
        if (a.cells[r1][c1].base != a.cells[r2][c2].base) return false;
        c1++;
        c2++;
    }
}

/// True when some column of [s, e] has a read base and a reference base, both non-gap, that
/// differ; with `gaps`, also when one of them is a gap and the other a base.
bool basesDifferFromReference(const Alignment& a, int r, int s, int e, bool gaps = false) {
    for (int c = s, last = rowLast(a, r, e); c <= last; c++) {
        char b = a.cells[r][c].base, ref = a.getChar(0, c);
        if (b != ref && (gaps || (b != '-' && ref != '-'))) return true;
    }
    return false;
}

}  // namespace

// The run lengths are stored only on a group's first column, hence the step through nmerStartCol,
// but the score is the column's own. Lengths 5 and 3 with a score of 20 pass; 4 and 3 fail at any
// score.
bool Alignment::isMultimerChange(int col) const {
    const int s = cols[size_t(col)].nmerStartCol;
    return std::abs(cols[size_t(s)].consNmerLen - cols[size_t(s)].refNmerLen) >= 2 && cols[size_t(col)].score >= 20;
}

// Walks the n-mer groups that start before endCol and appends one Diff per differing row, ordered
// by group and then by row. The last group is handled whole even when it reaches past endCol.
void Alignment::newGetDifferences(int startCol, int endCol, std::vector<Diff>& diffs) {
    diffs.clear();
    if (numCols == 0 || startCol < 0 || startCol >= numCols) return;
    const bool refMode = numRows > 0 && rows[0].isRef;
    std::vector<int32_t>& variants = usedDupRows;  // first row of each base string of the group

    int g = startCol;
    // A startCol inside a group moves on to the next group, because lengths, states and signals
    // are read from a group's first column.
    if (cols[size_t(g)].nmerStartCol != g) g = cols[size_t(g)].nmerEndCol + 1;
    for (; g < endCol && g < numCols; g = cols[size_t(g)].nmerEndCol + 1) {
        const AlignColumn& first = cols[size_t(g)];
        const int e = first.nmerEndCol;
        const int refModeVal = refMode ? cells[0][g].snpMode : 2;
        const int refSignal = refMode ? int(uint16_t(cells[0][g].assignedSignal)) : first.consSignalInt;

        bool significant = false;
        // Only a reference can make a group significant: the consensus base must differ from it,
        // with either a score of at least 30 or a run length change of two or more. Significance
        // waives the read quality test below and turns type 2 into type 3.
        if (refMode)
            for (int c = g; c <= e && !significant; c++)
                significant = getChar(0, c) != cols[size_t(c)].consensus &&
                              (cols[size_t(c)].score > 29 || isMultimerChange(c));

        variants.clear();
        if (first.firstRow == INTNULL || first.endRow == INTNULL) continue;
        for (int r = first.firstRow; r < first.endRow; r++) {
            const AlignRow& row = rows[size_t(r)];
            // A row's cells outside its columns are another row's.
            if (g < row.startCol || g >= row.endCol) continue;
            AlignCell& cell = cells[r][g];
            // Cleared before the filters below, so a row that is now skipped keeps no flag from an
            // earlier call.
            cell.diffFlag = 0;
            // One row speaks for each set of duplicates, and the group must start well inside it:
            // a row over columns 10 to 29 counts for g from 15 to 24.
            if (row.isRef || row.dupRow != r || !(row.startCol + 5 <= g && g + 5 < row.endCol)) continue;

            const int m = refMode ? cell.snpModeVsRef : cell.snpMode;
            // State 6 is a group with an N, and 7 one at the row's edge or in the read's end
            // n-mer; neither is evidence of a difference.
            if (m == 0 || m == 6 || m == 7) continue;
            if (m != 2 && cell.inEndNmer) continue;
            if (!significant && cell.quality2 <= 19) continue;

            int type = 0;
            // State 5 means the reference bases here are not one run of the group's base, so a
            // signal comparison would say nothing and the bases are compared instead.
            if (refModeVal == 5) {
                // A clean run of the read over reference bases that are no homopolymer: a deletion
                // (or insertion) at its end shows only as gaps against bases.
                const bool cleanRun = cell.snpMode == 1 || cell.snpMode == 3 || cell.snpMode == 4;
                if (m != 5 || basesDifferFromReference(*this, r, g, e, cleanRun)) type = 1;
            } else if (m == 5) {
                type = 1;
            } else if (cell.assignedSignal >= 0 && int(uint16_t(cell.assignedSignal)) != refSignal) {
                // A read without an assigned signal (a multiflow group) shows no length change.
                type = significant ? 3 : 2;
            }
            if (type == 0) continue;

            Diff d;
            d.diffType = type;
            d.row = r;
            d.startCol = g;
            d.endCol = e + 1;
            if (type == 1) {
                // diffValue numbers the distinct base strings of the group in order of first
                // appearance. Rows reading "AC-", "A-C" and "AG-" get 0, 0 and 1, as gaps are
                // ignored.
                size_t v = 0;
                while (v < variants.size() && !sameBases(*this, variants[v], r, g, e)) v++;
                if (v == variants.size()) variants.push_back(r);
                d.diffValue = int32_t(v);
            } else {
                d.diffValue = int(uint16_t(cell.assignedSignal));
            }
            d.nmerQuality = cell.quality2;
            d.cafieScore = cell.cafieScore;
            if (row.seq != nullptr) d.cafieScore = std::max(d.cafieScore, row.seq->getCafieScore(cell.seqPos));
            d.refStartPos = getReferencePos(g);
            d.refEndPos = getReferencePos(e);
            // Gaps are passed over, so the positions are those of the read's first and last base
            // in the group. A read with only gaps here leaves both fields as Diff initialises
            // them.
            for (int c = g, last = rowLast(*this, r, e); c <= last; c++) {
                if (cells[r][c].base == '-') continue;
                if (d.seqStartPos == -1) d.seqStartPos = cells[r][c].seqPos;
                d.seqEndPos = cells[r][c].seqPos;
            }
            d.grouped = 0;
            diffs.push_back(d);
            // expandMatchingRows reads this flag, so it must be set before that method runs.
            cell.diffFlag = 1;
        }
    }
}

// Sorts rows by whether they carry the tested bases, given as pairs of column and base. Rows are
// appended to both lists without clearing them, and a row that does not span the range and every
// test goes into neither.
void Alignment::getMatchingRows(int startCol, int endCol, const std::vector<std::pair<int, char>>& tests,
                                stringbuffer& text1, stringbuffer& text2, std::vector<int>& matchRows,
                                std::vector<int>& otherRows, bool debug) {
    if (debug) printf("matchingRowTest:\n  %s\n  %s\n", text1.c_str(), text2.c_str());
    // A strict majority: 2 of 3 tests, or 3 of 4. With no tests the need is 1, so no row matches.
    const int need = int(tests.size()) / 2 + 1;
    for (int r = 1; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (!(row.startCol + 5 <= startCol && endCol + 5 <= row.endCol)) continue;
        bool covers = true;
        int matches = 0;
        for (const auto& t : tests) {
            // Test columns may lie outside the range checked above, and a cell outside the row's
            // columns belongs to another row.
            if (t.first < row.startCol || t.first >= row.endCol) {
                covers = false;
                break;
            }
            if (cells[r][t.first].base == t.second) matches++;
        }
        if (!covers) continue;
        (matches >= need ? matchRows : otherRows).push_back(r);
    }
}

// Widens the range one whole group at a time, first left and then right, while enough of the
// listed rows differ from the reference in the next group. Without a reference row the range comes
// back unchanged.
std::pair<int, int> Alignment::expandMatchingRows(int startCol, int endCol, const std::vector<int>& rowList,
                                                  const std::vector<int>& /*unused*/, bool debug) {
    if (!(numRows > 0 && rows[0].isRef)) return {startCol, endCol};
    if (debug) printf("ExpandMatchingRows from %d..%d:\n", startCol, endCol);

    stringbuffer acc;
    // Whether the carriers differ from the reference in the group starting at s as well.
    auto carriersDiffer = [&](int s) {
        const int R = cells[0][s].snpMode;
        const int e = cols[size_t(s)].nmerEndCol;
        int total = 0, covering = 0, differing = 0;
        for (int r : rowList) {
            const AlignRow& row = rows[size_t(r)];
            // Duplicates are left out of all three counts, so copies of one read cannot outvote
            // the others.
            if (row.dupRow != r) continue;
            total++;
            if (!(row.startCol <= s && s < row.endCol)) continue;
            covering++;
            const AlignCell& c = cells[r][s];
            const int M = c.snpMode;
            bool isDiff = false;
            // Read and reference states are compared with each other: with R at 1, a read at 4 has
            // a shorter run and one at 2 has no base. State 5 has no single run length, so there
            // the bases decide.
            if (R == 5) isDiff = M != 5 || basesDifferFromReference(*this, r, s, e);
            else if (R == 2) isDiff = M == 1 || M == 3 || M == 5;
            else if (R == 1) isDiff = M == 2 || M == 3 || M == 4;
            else if (R == 3 || R == 4) isDiff = M == 1 || M == 2;
            // Rows that already have a Diff of their own in this group do not count towards
            // widening.
            if (!c.diffFlag && isDiff) differing++;
            if (debug) {
                acc.clear();
                getRowAccNo(r, acc);
                printf("   %d(%s):  snpMode=%d, diffFlag=%s, isDiff=%s\n", r, acc.c_str(), M,
                       c.diffFlag ? "true" : "false", isDiff ? "true" : "false");
            }
        }
        // More than 80% of the rows must cover the group and more than 60% of those must differ.
        // Division rounds down: of 10 rows, 9 give 90/8 = 11 and pass, 8 give 10 and fail. Three
        // rows or fewer never pass (30/8 = 3), and an empty list stops at once.
        return !(covering * 10 / 8 <= total || differing * 10 / 6 <= covering);
    };

    while (startCol > 0) {
        const int s = cols[size_t(startCol - 1)].nmerStartCol;
        if (debug) printf("  Checking start of %d, refSnpMode=%d\n", s, int(cells[0][s].snpMode));
        if (!carriersDiffer(s)) break;
        startCol = s;
        if (debug) printf("   -> Changed start col to %d.\n", startCol);
    }
    while (endCol < numCols - 1) {
        // endCol is exclusive, so it must be the first column of the next group. The caller has to
        // pass it that way; each step keeps it so by moving to nmerEndCol + 1.
        SAFE_ASSERT(endCol == cols[size_t(endCol)].nmerStartCol);
        if (debug) printf("  Checking end of %d, refSnpMode=%d\n", endCol, int(cells[0][endCol].snpMode));
        if (!carriersDiffer(endCol)) break;
        endCol = cols[size_t(endCol)].nmerEndCol + 1;
        if (debug) printf("   -> Changed end col to %d.\n", endCol);
    }
    return {startCol, endCol};
}

// Appends one pair of read id and read position per column, without clearing bs. Neighbouring
// columns may name different reads.
void Alignment::computeACEBS(int startCol, int endCol, std::vector<std::pair<int, int>>& bs) const {
    if (numRows == 0) return;
    for (int c = startCol; c < endCol; c++) {
        const AlignColumn& k = cols[size_t(c)];
        int match = -1, any = -1;
        // Fewest differences, then the longer reach to the right, then the first row.
        auto better = [&](int r, int best) {
            if (best < 0) return true;
            const AlignRow &x = rows[size_t(r)], &y = rows[size_t(best)];
            if (x.numDiffs != y.numDiffs) return x.numDiffs < y.numDiffs;
            return x.endCol > y.endCol;
        };
        if (k.firstRow != INTNULL && k.endRow != INTNULL) {
            for (int r = k.firstRow; r < k.endRow; r++) {
                const AlignRow& row = rows[size_t(r)];
                if (c < row.startCol || c >= row.endCol) continue;
                // Two candidates are kept, because a read showing the consensus base is preferred
                // even over one with fewer differences that does not.
                if (cells[r][c].base == k.consensus && better(r, match)) match = r;
                if (better(r, any)) any = r;
            }
        }
        // A column that no row covers falls back to the last row, so the output still has one
        // entry for each column.
        int row = match >= 0 ? match : (any >= 0 ? any : numRows - 1);
        bs.emplace_back(rows[size_t(row)].seqId, getSeqPos(row, c, 2));
    }
}
