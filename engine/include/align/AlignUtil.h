#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "util/stringbuffer.h"

class Chord;
class ChordMatrix;
class Logger;

/// One position of a character vector: a chord column that a sequence passes through, or a
/// base of the sequence outside any chord. Filled by the align phase.
struct CHAR {
    Chord* chord;     ///< null outside any chord; compared by identity only
    int node;         ///< the sequence's node in the chord, -2 when none
    char c;           ///< column character ('A','C','G','T','N','*') or the base itself
    char base;        ///< the sequence's own base here, '-' when none
    uint8_t marks1;   ///< bases (bit 0..3 = A,C,G,T) seen at least once; 15 for 'N'
    uint8_t marks2;   ///< bases seen at least twice
    uint8_t marks20;  ///< bases seen at least twice and in a quarter of the depth
    uint16_t col;     ///< column index within the chord
    uint8_t mark;     ///< display mark ('<' when set, '>' otherwise)
    uint8_t weight;   ///< tie-break weight on diagonal steps (mapping)
    uint8_t strong;   ///< class 1: highest match weight and gap cost
    uint8_t free;     ///< class 0: free to skip
    uint16_t run;     ///< homopolymer run id, 0 = none
    int pos;          ///< position of the sequence's base here, -1 when none
};

/// Caps the process's address space (soft RLIMIT_AS) at `bytes`, or at the physical memory
/// size when 0; never raises an existing lower soft limit nor touches the hard limit.
void allocSetLimit(uint64_t bytes);

/// Banded column-by-column aligner of two character vectors, guided by the pairwise alignment
/// that joined their sequences. One object per chord update; used by one thread at a time.
/// Matrices and arrays persist between calls and only grow; only each row's band is stored.
class AlignUtil {
public:
    /// A cell of the mapping programme as the traceback sees it, rebuilt from the stored byte.
    struct MapCell {
        int state;     ///< 1 row step, 2 diagonal, 3 column step, 4/5 long row/column gap; -1 origin; 100 out of band
        int upRun;     ///< rows covered by the long row gap
        int leftRun;   ///< columns covered by the long column gap
    };
    /// Stored cell of the mapping programme, one byte: the state in the low bits, and whether
    /// the long row / column gap through the cell opened there. A gap's run is the distance
    /// back to the cell where it opened, so the traceback rebuilds it. Scores, tie-break keys
    /// and gap values live in per-column working arrays, one row at a time.
    enum : uint8_t {
        kMapStateBits = 7,  ///< state 1..5; 0 the origin
        kMapUpOpen = 8,
        kMapLeftOpen = 16,
    };
    /// What the mapping programme reads of one column, set once per call.
    struct MapColumn {
        uint8_t m1, m2, m20, w;  ///< marks and diagonal weight
        int8_t tab[6];           ///< table value by row class
        int8_t gap;              ///< column step cost
        int8_t strong;           ///< mask: class 1
        int8_t keep;             ///< mask: clear in the vector's last position when ends are free
        int8_t baseMatch[4];     ///< diagonal value against a plain base row (class 2, marks
                                 ///< all 1 << b), by b
        int8_t rowCost;          ///< row step cost of a plain base row here: its gap, 1 less
                                 ///< while runGate is within the band (kept up row by row)
        int runGate;             ///< first column of the run this one continues when the next
                                 ///< column continues it too; INT_MIN otherwise
    };
    /// What the mapping programme reads of one row, set once per call.
    struct MapRow {
        uint32_t marks;  ///< m1, m2, m20 in the byte order of a column's (see MapColumn)
        int w, cls, gap;
        int keep;      ///< mask: clear when the row is the vector's last position and ends are free
        int inRun;     ///< 1 when the next row continues this one's run
        int keyBase;   ///< key2 step of column 0
        int base;      ///< b when the row is a plain base (see MapColumn::baseMatch), else -1
        int keyAt;     ///< the row's diagonal keys: offset of their array in the key work
    };
    /// A column's cell of the last row computed, overwritten in place row after row. Scores
    /// and tie-break keys share one word W (score above key3 above key2), so that comparing
    /// words compares the score, then the keys.
    template <class W>
    struct MapColState {
        W p;           ///< the cell
        W ug;          ///< its long row gap
        int st, sr;    ///< state; 1 when spaceRun is set, else 0
    };
    /// Cell of the assembly programme.
    struct AsmCell {
        int score;
        int state;  ///< 1 row step, 2 diagonal, 3 column step; -1 origin; 100 out of band
    };

    ChordMatrix* matrix;  ///< not owned
    Logger* logger;       ///< not owned

    /// The project kind of the matrix (mapping or assembly) picks the scoring programme.
    AlignUtil(ChordMatrix* matrix, Logger* logger);
    ~AlignUtil();
    AlignUtil(const AlignUtil&) = delete;
    AlignUtil& operator=(const AlignUtil&) = delete;

    /// Builds the class-by-class scoring table.
    void init();

    /// Appends to qIndex/sIndex, entry by entry, the facing index of each side (-1 = gap).
    /// qRow/sRow are the rows of the pairwise alignment over qFrom..qTo and sFrom..sTo (a range
    /// runs downward when its start is greater than its end).
    void mapFillIndex(int qFrom, int qTo, const stringbuffer& qRow, int sFrom, int sTo,
                      const stringbuffer& sRow, const std::vector<CHAR>& qChars,
                      std::vector<int>& qIndex, const std::vector<CHAR>& sChars,
                      std::vector<int>& sIndex);
    void asmFillIndex(int qFrom, int qTo, const stringbuffer& qRow, int sFrom, int sTo,
                      const stringbuffer& sRow, const std::vector<CHAR>& qChars,
                      std::vector<int>& qIndex, const std::vector<CHAR>& sChars,
                      std::vector<int>& sIndex);

    /// Aligns rows[rowFrom, rowTo) against cols[colFrom, colTo) within the diagonals
    /// (lowDiag, highDiag) (lowDiag 0 = no band); appends to the index vectors and returns
    /// rowIndex's new size.
    int doMapAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                       const std::vector<CHAR>& cols, int colFrom, int colTo,
                       std::vector<int>& rowIndex, std::vector<int>& colIndex, bool endFree,
                       int lowDiag, int highDiag);
    int doAsmAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                       const std::vector<CHAR>& cols, int colFrom, int colTo,
                       std::vector<int>& rowIndex, std::vector<int>& colIndex, bool endFree,
                       int lowDiag, int highDiag);

    /// Grow the per-row and per-column arrays to hold rows + 1 by cols + 1.
    void expandMatrix(int rows, int cols);
    void expandAsmMatrix(int rows, int cols);

    /// Prints entries [from, to) of an index alignment (from < 0: all) as four lines.
    void printCharAlign(const std::vector<CHAR>& rows, const std::vector<int>& rowIndex,
                        const std::vector<CHAR>& cols, const std::vector<int>& colIndex, FILE* fp,
                        int from, int to);

    /// The scoring table (row class, column class).
    int score(int rowClass, int colClass) const { return table[rowClass][colClass]; }
    /// A cell of the last mapping / assembly programme; none outside its stored band.
    std::optional<MapCell> mapCellAt(int r, int k) const;
    /// Score of the last mapping programme's last cell (rows, cols).
    int mapScore() const { return mapLastScore; }
    const AsmCell* asmCellAt(int r, int k) const;

private:
    bool isMapping;
    int allocRows, allocCols;        ///< capacity of the per-row / per-column arrays
    std::vector<uint8_t> mapCells;   ///< the stored band of each row, row after row
    int mapLastScore;                ///< score of the last mapping programme's last cell
    bool mapRowZeroFree, mapColZeroFree;  ///< the last mapping programme's free edges
    std::vector<AsmCell> asmCells;
    int lastRows, lastCols;          ///< size of the last programme; -1 before any
    bool lastWasMapping;
    std::vector<int> rowLo, rowHi;   ///< stored columns of each row (inclusive)
    std::vector<size_t> rowOff;      ///< offset of each row's first stored cell
    std::vector<int> rowClass, rowGap, colClass, colGap;  ///< the assembly programme's only
    std::vector<int> traceRow, traceCol;  ///< traceback and lockstep pairs; sized, not reserved
    /// What the assembly programme reads of one position (index 0 unused).
    struct AsmPos {
        int gap, cls, c;
        int next;    ///< c of the next position in range, INT_MAX at the range's end
        bool eqNext; ///< c equals the next position's c
        bool last;   ///< endFree and the vector's last position
        uint8_t m1, m2, m20;
    };
    std::vector<AsmPos> rowSide;
    std::vector<int> colWork;  ///< per-column arrays of the assembly programme
    std::vector<MapColumn> mapCols;
    std::vector<MapRow> mapRowVals;  ///< by row, from 1
    std::vector<int> runEnds;  ///< columns whose runGate lies before them, by runGate
    int runEndCount = 0;       ///< entries of runEnds for the last mapping programme
    std::vector<int> mapStrongUpTo;  ///< strong columns among 1..k, by k
    std::vector<MapColState<int64_t>> mapState;       ///< programmes whose keys fit 64 bits
    std::vector<MapColState<__int128>> mapStateWide;  ///< the others
    std::vector<int64_t> mapKeys;         ///< diagonal step keys by column (64-bit words)
    std::vector<__int128> mapKeysWide;    ///< the same in 128-bit words
    std::vector<int> pathPts;              ///< the pairwise path's points, row and column by turns
    std::vector<int> bandLow, bandHigh;    ///< each row's diagonals for the path-following band
    std::vector<int> bandWork;             ///< _pathBand's scratch
    int table[6][6];
    int8_t mapTab[6][6];  ///< table values by column class, then row class

    void _fillIndex(bool mapping, int qFrom, int qTo, const stringbuffer& qRow, int sFrom,
                    int sTo, const stringbuffer& sRow, const std::vector<CHAR>& qChars,
                    std::vector<int>& qIndex, const std::vector<CHAR>& sChars,
                    std::vector<int>& sIndex);
    /// Appends the pairs of q and s when they agree position by position; else false, and
    /// appends nothing.
    bool _lockstep(const std::vector<CHAR>& q, const std::vector<CHAR>& s, std::vector<int>* qIndex,
                   std::vector<int>* sIndex);
    /// Lays out the stored band of every row; returns the number of cells. With lowByRow and
    /// highByRow (rows 0..R), row r takes its own diagonals; both ends are then made to move
    /// only rightward from row to row, widening where needed.
    size_t _layout(int R, int C, int lowDiag, int highDiag, const int* lowByRow = nullptr,
                   const int* highByRow = nullptr);
    /// doMapAlignment within each row's own diagonals (nullptr: lowDiag, highDiag throughout).
    int _mapAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo, const std::vector<CHAR>& cols,
                      int colFrom, int colTo, std::vector<int>& rowIndex, std::vector<int>& colIndex,
                      bool endFree, int lowDiag, int highDiag, const int* lowByRow, const int* highByRow);
    /// The diagonals of each row of a mapping programme that follows the pairwise path: the
    /// path's drift over the rows within kPathBandRows of it, 8 to either side, within the
    /// band of the whole path (g - 8, f + 8). pts holds the path's (row, column) points, from
    /// (0, 0) to (R, C).
    void _pathBand(const int* pts, size_t nPts, int R, int g, int f);
    void _classes(const std::vector<CHAR>& v, int from, int n, std::vector<int>& cls,
                  std::vector<int>& gap) const;
    /// Fills side[1..n] from v[from, from + n) and the classes and gap costs of _classes.
    void _asmSide(const std::vector<CHAR>& v, int from, int n, bool endFree,
                  const std::vector<int>& cls, const std::vector<int>& gap,
                  std::vector<AsmPos>& side) const;
    /// Sizes the arrays, classes and band of an R by C programme and marks it the last one.
    void _prepare(const std::vector<CHAR>& rows, int rowFrom, int R, const std::vector<CHAR>& cols,
                  int colFrom, int C, int lowDiag, int highDiag, bool mapping, const int* lowByRow,
                  const int* highByRow);
    template <class Pack>
    /// The rows of a mapping programme laid out by _prepare, columns set in mapCols.
    void _mapRows(const std::vector<CHAR>& rows, int rowFrom, int R, int colFrom, int C,
                  bool endFree, std::vector<MapColState<typename Pack::Word>>& state,
                  std::vector<typename Pack::Word>& keyWork);
    /// The runs of the long row / column gaps through stored cell (r, k) of the mapping
    /// programme.
    int _mapUpRun(int r, int k) const;
    int _mapLeftRun(int r, int k) const;
    int _traceback(int R, int C, int rowFrom, int colFrom, std::vector<int>& rowIndex,
                   std::vector<int>& colIndex, bool mapping);
};
