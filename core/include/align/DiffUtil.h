#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "util/stringbuffer.h"

class DiffAlign;
class DiffAlignBuffer;

/// Pairwise alignment kernels. The difference finder (`diff`) and the seeded banded extensions
/// (`findAlignDiff`, `findAlignDiffScores`) are static; global, banded and self-alignment belong
/// to an object that owns its dynamic-programming matrix (one object per thread).
class DiffUtil {
public:
    /// One cell of the global-alignment matrix.
    struct Cell {
        int score;
        uint16_t cols;      ///< columns of the path
        uint16_t diffs;     ///< differences of the path
        uint8_t direction;  ///< 1 up, 2 diagonal, 3 left, 255 start/unreachable, 254 band border
        uint8_t visited;
    };

    /// Kernel of `align`: Auto picks the widest the processor has; the others force one
    /// (a kernel the build or the processor lacks falls back to the next narrower one).
    enum class AlignKernel { Auto, Scalar, Sse2, Avx2 };
    static AlignKernel alignKernel;

    Cell** matrixRows;  ///< row i holds colCount cells; align2's (align keeps only its last cell)
    int rowCount;       ///< rows allocated
    int colCount;       ///< cells per row
    int traceBand;      ///< non-zero: align2 prints its band and stops at a prompt
    int alignScore = 0; ///< score of the last align's end cell
    std::vector<std::pair<std::pair<int, int>, int>> selfCandidates;  ///< ((i, j), score)

    /// Self-alignment candidate order: higher score first.
    static bool selfSortFn(const std::pair<std::pair<int, int>, int>& a,
                           const std::pair<std::pair<int, int>, int>& b) {
        return a.second > b.second;
    }
    stringbuffer selfQueryRow, selfSubjRow;

    DiffUtil();
    ~DiffUtil();
    DiffUtil(const DiffUtil&) = delete;
    DiffUtil& operator=(const DiffUtil&) = delete;

    /// Grows the matrix (in steps of 100) to hold rows 0..rows and columns 0..cols.
    void expand(int rows, int cols);

    /// Global alignment of s1 against s2; appends the rows (s1's, s2's) to the two outputs and
    /// returns the column count. freeEndGaps: gaps at either end cost nothing; caseWeight:
    /// matches score 8 less 2 per lower-case character; allowMismatch: else a mismatch costs
    /// -10000. Scores run along anti-diagonals (SIMD where the processor has it) and only the
    /// directions are kept, 2 bits a cell; the score of the last cell is `alignScore`, and
    /// also matrixRows[n][m] when both lengths are under 100 (the matrix's first step).
    int align(const stringbuffer& s1, const stringbuffer& s2, stringbuffer& out1,
              stringbuffer& out2, bool freeEndGaps, bool caseWeight, bool allowMismatch);
    /// The same recurrence (no case weight, no mismatches) within the diagonals j - i strictly
    /// between mind and maxd; mind 0 = whole matrix. The outputs are emptied first.
    int align2(const stringbuffer& s1, const stringbuffer& s2, stringbuffer& out1,
               stringbuffer& out2, bool freeEndGaps, int mind, int maxd);
    /// Re-aligns two gapped rows within their diagonals widened by 6.
    int realign(const stringbuffer& row1, const stringbuffer& row2, stringbuffer& out1,
                stringbuffer& out2);

    /// Finds copies of the sequence's first bases further on and of its last bases further
    /// back; appends one pooled record per repeat (earlier copy as query) and returns the
    /// list's size.
    int selfAlign(const stringbuffer& seq, DiffAlignBuffer& pool, std::vector<DiffAlign*>& out);

    /// Greedy difference finder from two 1-based anchors (direction 0 forward, 1 backward and
    /// complemented), with at most maxDiffs (<= 29) differences. Fills coordinates and counts
    /// (and, when buildRows, the compact rows) of `a`; returns the number of columns.
    /// Per-thread scratch: calls on different threads may run at once.
    static int diff(const stringbuffer& query, int queryAnchor, int queryDir,
                    const stringbuffer& subj, int subjAnchor, int subjDir, int maxDiffs,
                    bool buildRows, bool keepSubs, DiffAlign& a, bool reportAmbiguity);

    /// Extends a seed hit into an alignment (see the overlap finders). minLength -20 means 40
    /// with a debug dump; preferEnds selects the overlap mode; matchScore > 0 replaces the
    /// default scores; minIdentity > 0 trims to the best window; maxDiffs per direction
    /// (<= 29). True when `align` was written; it is untouched otherwise. Re-entrant.
    static bool findAlignDiff(const char* querystr, int queryLen, int queryPos, int queryDir,
                              const char* subjstr, int subjLen, int subjPos, int subjDir,
                              int minLength, bool preferEnds, bool bothDirFlag, DiffAlign* align,
                              int matchScore, int diffScore, float minIdentity, int maxDiffs);
    /// The same search for coordinates and counts only (no rows).
    static bool findAlignDiffScores(const char* querystr, int queryLen, int queryPos,
                                    int queryDir, const char* subjstr, int subjLen, int subjPos,
                                    int subjDir, int minLength, bool preferEnds,
                                    bool bothDirFlag, DiffAlign* align, int matchScore,
                                    int diffScore, float minIdentity, int maxDiffs);

    /// The older forward-only extension: both sequences forward, extended both ways from the
    /// seed (whose bases must agree: else an assertion failure) with at most 14 differences
    /// per direction. Writes string storage: both text forms, the coordinates and counts with
    /// `del` = query-side gaps (`ins` untouched). True when written; untouched otherwise.
    /// Re-entrant.
    static bool findAlignDiffOld(const char* querystr, int queryLen, int queryPos,
                                 const char* subjstr, int subjLen, int subjPos, int minLength,
                                 bool preferEnds, DiffAlign* align, int matchScore, int diffScore,
                                 float minIdentity);
    /// A region around two anchors from two runs of `diff` (in the given directions and in the
    /// opposite ones). False when their columns together do not exceed minLength or an anchor
    /// is out of range. Sets ascending coordinates on both sides, `diff` and `ident`; with
    /// buildRows also string-storage rows (indel form, non-match end columns trimmed; a
    /// backward side reads its complement from the end coordinate down) and their counts.
    /// Per-thread scratch, like `diff`.
    static bool findDiffRegion(const stringbuffer& query, int queryAnchor, int queryDir,
                               const stringbuffer& subj, int subjAnchor, int subjDir,
                               int minLength, int maxDiffs, bool buildRows, bool keepSubs,
                               DiffAlign& align);

    static void resetTimer() {}
    static void printTimer(FILE*) {}

private:
    /// One cell of the self-alignment band.
    struct SelfCell {
        int score;
        int cols;   ///< columns of the path
        int diffs;  ///< gaps and mismatches of the path
        uint8_t direction;  ///< 0 start, 1 up, 2 diagonal, 3 left
        uint8_t visited;
    };
    std::vector<SelfCell> selfCells;  ///< the computed part of each row, row after row
    std::vector<int> selfRowFirst, selfRowOff;  ///< first column and offset of each row
    std::string selfRev;                        ///< the reversed sequence of pass 2
    stringbuffer realignBuf1, realignBuf2;      ///< bases of the rows given to realign
    std::string fillA, fillB;                   ///< compared characters of align/align2
    std::vector<int> colUp;                     ///< per column: gap cost opposite s1's base
    std::vector<uint8_t> colNoRun, colLower;    ///< per column: not inside a run; lower-case weight
    std::string colNext;                        ///< per column: s2's next character
    // Scratch of align, reused: per-row and per-column terms and three anti-diagonals of
    // scores (16-bit for the SIMD kernels, 32-bit for the scalar one), the 2-bit directions
    // and the first direction slot of each anti-diagonal.
    std::vector<int16_t> alignWork16;
    std::vector<int32_t> alignWork32;
    std::vector<uint8_t> alignTrace;
    std::vector<uint32_t> alignDiagStart;

    /// The align/align2 recurrence; mind 0 = whole matrix.
    void _fill(const char* A, int n, const char* B, int m, bool freeEndGaps, bool caseWeight,
               int mismatch, int mind, int maxd);
    /// Appends the columns from (n, m) back to (0, 0), last first; false at an invalid
    /// direction, with (i, j) the cell where it stopped.
    bool _traceback(const char* A, int n, const char* B, int m, stringbuffer& out1,
                    stringbuffer& out2, int& cols, int& i, int& j);

    void _selfPass(const char* s, int n, bool reversed, DiffAlignBuffer& pool,
                   std::vector<DiffAlign*>& out);
    SelfCell& _self(int i, int j) { return selfCells[(size_t)selfRowOff[i] + (j - selfRowFirst[i])]; }
};
