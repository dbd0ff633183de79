#include "align/AlignUtil.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "chords/ChordMatrix.h"
#include "util/Failure.h"

namespace {

const int kBad = -10000;
/// A mapping row's band spans the pairwise path's drift over the rows this near it.
constexpr int kPathBandRows = 32;

const AlignUtil::AsmCell kAsmOut = {kBad, 100};

/// Class of a vector position (0 free, 1 strong, 2 plain, 3 in a chord, 4 N, 5 gap) and its
/// gap cost in g.
inline int charClass(const CHAR& ch, bool mapping, int& g) {
    if (ch.c == 'N') {
        g = 0;
        return 4;
    }
    if (ch.free) {
        g = 0;
        return 0;
    }
    if (ch.strong) {
        g = mapping ? -5 : (ch.pos == -1 ? -5 : -6);
        return 1;
    }
    if (ch.pos == -1) {
        g = 0;
        return 5;
    }
    if (ch.chord != nullptr) {
        g = -3;
        return 3;
    }
    g = -4;
    return 2;
}

/// Grows n in steps of `step` until it exceeds `need`.
int grownTo(int n, int need, int step) {
    while (n <= need) n += step;
    return n;
}

/// Grows a cell pool to hold n cells, with an eighth to spare: each thread's pool stays near
/// its largest programme.
template <class Cell>
void growPool(std::vector<Cell>& pool, size_t n) {
    if (pool.size() < n) {
        std::vector<Cell>().swap(pool);  // the old cells are not kept: no copy, no second block
        pool.resize(n + n / 8);
    }
}

/// Diagonal and row step of one row of the assembly programme over columns lo..hi; the
/// arguments after the row's own values are per-column arrays.
void asmRowPass(int lo, int hi, int xc, int xm1, int xm20, int xNext, int xGap, int m2Both,
                int xEqNext, int xKeep, const int* __restrict tc, const int* __restrict cC,
                const int* __restrict cM1, const int* __restrict cM2, const int* __restrict cM20,
                const int* __restrict cNext, const int* __restrict cEqNext,
                const int* __restrict cLast, const int* __restrict cGap,
                const int* __restrict up, int* __restrict best, int* __restrict tie,
                int* __restrict stateOf, int* __restrict colCost) {
    for (int k = lo; k <= hi; k++) {
        const int t = tc[k], c = cC[k], m1 = cM1[k], m2 = cM2[k], m20 = cM20[k];
        const int nx = cNext[k], eq = cEqNext[k], last = cLast[k], g = cGap[k];
        const int u0 = up[k - 1], u1 = up[k];
        // Selects as masks (all bits set or clear) so that the loop vectorises.
        const int has2 = -(int)(m2 != 0), has20 = -(int)((xm20 & m20) != 0);
        const int has1 = -(int)((xm1 & m1) != 0), same = -(int)(xc == c);
        int m = (m2Both & has2) | (-2 & ~has2);
        m = (t & has20) | (m & ~has20);
        m = (m & has1) | (-5 & ~has1);
        m = (t & same) | (m & ~same);
        const int d = u0 + m;
        // A gap inside a run of equal characters costs 2 more; otherwise 1 more when it
        // would sit before a smaller character (keeps gaps in one place).
        const int eqM = -eq, rowAdj = (-2 & eqM) | (-(int)(c > xNext) & ~eqM);
        const int rowStep = u1 + ((xGap + rowAdj) & (last - 1));
        const int diagWins = -(int)(d >= rowStep);
        best[k] = (d & diagWins) | (rowStep & ~diagWins);
        tie[k] = (d & diagWins) | ((rowStep - 1) & ~diagWins);
        stateOf[k] = 1 - diagWins;
        const int colAdj = (-2 & xEqNext) | (-(int)(xc > nx) & ~xEqNext);
        colCost[k] = (g + colAdj) & xKeep;
    }
}

/// A score and its tie-break keys in one word W: the score in the bits from kScore up, key3
/// from kKey3 up, key2 below. Fields never carry into one another within the bounds a
/// programme is given this word for, so adding and comparing words is adding and comparing
/// (score, key3, key2) in that order.
template <class W, int kScore, int kKey3>
struct MapPack {
    using Word = W;
    static constexpr W unit = (W)1 << kScore;  ///< one score point
    static constexpr W key3One = (W)1 << kKey3;
    static constexpr W keys = unit - 1;
    /// Clears key3: comparing masked words compares (score, key2), the long gaps' order.
    static constexpr W gapOrder = ~(unit - key3One);
    static int score(W p) { return (int)(p >> kScore); }  // arithmetic shift (g++)
};
/// For programmes whose keys stay below 2^21 each (see mapPackFits).
using MapPack64 = MapPack<int64_t, 42, 21>;
/// The keys of the general case: key3 and key2 as 32-bit halves of a 64-bit key.
using MapPack128 = MapPack<__int128, 64, 32>;

/// Whether an R by C programme's scores and keys fit MapPack64: key2 gains at most R + C
/// per diagonal step and key3 at most 510 (two weights), 100 per free end step; scores move by
/// a few points a step from the out-of-band value.
bool mapPackFits(int R, int C) {
    const int64_t shorter = std::min(R, C), sum = (int64_t)R + C;
    return sum < 32768 && shorter * sum < (1 << 21) && shorter * 510 + sum * 100 < (1 << 21);
}

using MapRow = AlignUtil::MapRow;

// A column's marks are read as one word: m1, m2, m20 in its low three bytes.
static_assert(offsetof(AlignUtil::MapColumn, m2) == offsetof(AlignUtil::MapColumn, m1) + 1 &&
                  offsetof(AlignUtil::MapColumn, m20) == offsetof(AlignUtil::MapColumn, m1) + 2 &&
                  offsetof(AlignUtil::MapColumn, w) == offsetof(AlignUtil::MapColumn, m1) + 3,
              "a column's marks and weight lie side by side");

/// By 4-bit mask m: byte b all set when bit b of m is, else clear.
constexpr uint32_t kByteMask[16] = {
    0x00000000u, 0x000000FFu, 0x0000FF00u, 0x0000FFFFu, 0x00FF0000u, 0x00FF00FFu, 0x00FFFF00u, 0x00FFFFFFu,
    0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FFFFu, 0xFFFF0000u, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFFFFu,
};

/// b when a row of class cls with these marks is the plain base 1 << b, else -1.
inline int plainBase(int cls, int m1, int m2, int m20) {
    static constexpr int8_t kBaseOf[16] = {-1, 0, 1, -1, 2, -1, -1, -1, 3, -1, -1, -1, -1, -1, -1, -1};
    if (cls != 2 || m1 != m2 || m1 != m20 || m1 > 15) return -1;
    return kBaseOf[m1];
}

/// Which of a row's columns are strong (class 1), for mapRowCells: none, all, or some.
enum MapStrong { kNoneStrong, kAllStrong, kSomeStrong };

/// The body of mapRowKernel for a row whose run flag, keep mask and columns' strong masks
/// are constants, so that they take no register in the loop. Out of line: the loop has the
/// registers to itself. kFreeLast: column hi's end is free (clear keep).
template <class Pack, int kRowInRun, bool kKeep, bool kPlainRow, int kStrong, bool kFreeLast>
__attribute__((noinline)) void
mapRowCells(int lo, int hi, const MapRow& x, typename Pack::Word Lp, typename Pack::Word LG,
            typename Pack::Word d,
            const AlignUtil::MapColumn* __restrict col,
            AlignUtil::MapColState<typename Pack::Word>* __restrict st,
            const typename Pack::Word* __restrict colKey, uint8_t* __restrict out) {
    using W = typename Pack::Word;
    const W unit = Pack::unit, gapOrder = Pack::gapOrder, keys = Pack::keys;
    const int cls = x.cls, gx = x.gap;
    // The row's three marks against a column's: one AND tests all three.
    const uint32_t xMarks = x.marks;
    // The keys of a diagonal step: the column's part from colKey, the row's weight but in the
    // vector's last column when its end is free, the row's part of key2. The diagonal word
    // carries the row's two parts; the free last column takes the weight off again.
    const W rowW = (W)x.w * Pack::key3One;
    const W dStep = (W)x.keyBase + rowW;
    d += dStep;
    // The left neighbour's upStart and spaceRun are never set.
    int Lup = 0;
    // A column whose end is free (clear keep) can only be the programme's last one.
    const int last = kFreeLast ? hi : hi + 1;
    // Column lo + i at index i of every array.
    const AlignUtil::MapColumn* const cb = col + lo;
    AlignUtil::MapColState<W>* const sb = st + lo;
    const W* const kb = colKey + lo;
    // The left neighbour's spaceRun is read back from its stored cell; column lo - 1 takes the
    // row's first one (no later row reads that column's).
    sb[-1].sr = 0;
    auto cell = [&](int i, auto freeEnd) __attribute__((always_inline)) {
        constexpr bool kFree = decltype(freeEnd)::value;
        const AlignUtil::MapColumn& c = cb[i];
        AlignUtil::MapColState<W>& u = sb[i];
        // Diagonal step.
        W p;
        if (kPlainRow) {
            // colKey holds the column's value against the row's base with its keys.
            p = d + kb[i];
        } else {
            uint32_t cMarks;
            std::memcpy(&cMarks, &c.m1, sizeof cMarks);
            const uint32_t hit = xMarks & cMarks;
            int m = (hit & 0xff0000u) ? (int)c.tab[cls] : 1 + ((hit & 0xff00u) != 0);
            m = (hit & 0xffu) ? m : -5;
            p = d + (W)m * unit + kb[i];
        }
        if (kFree) p -= rowW;
        int state = 2;
        // The previous row's cell here: the row step's source and the next column's diagonal.
        const W up = u.p;
        d = up + dStep;
        // A row step on a column inside a run (seen within the band) costs 1 less; free in the
        // free last column.
        const W rowStep = kFree       ? up
                          : kPlainRow ? up + (W)(c.rowCost + u.sr) * unit
                                      : up + (W)(gx - (c.runGate >= lo) + u.sr) * unit;
        // A rule replaces the best so far when strictly better; on an equal score a step goes by
        // both keys, a long gap by key2 alone.
        const int strong = kStrong == kSomeStrong ? (int)c.strong : kStrong == kAllStrong ? -1 : 0;
        const W colStep = kKeep ? Lp + (W)(c.gap + (strong & (Lup - kRowInRun))) * unit : Lp;
        if (colStep > p) {
            p = colStep;
            state = 3;
        }
        if ((LG & gapOrder) > (p & gapOrder)) {
            p = LG;
            state = 5;
        }
        if (rowStep > p) {
            p = rowStep;
            state = 1;
        }
        const W ug = u.ug;
        if ((ug & gapOrder) > (p & gapOrder)) {
            p = ug;
            state = 4;
        }
        const int upStart = state == 1 && u.st != 1;
        // spaceRun, read only as set or not: set by a column step onto a strong column,
        // cleared by any other step onto one, carried over the others. A row's left neighbour
        // never has it set, so a row without strong columns has none.
        const int sr = kStrong == kNoneStrong ? 0
                       : strong              ? (int)(state == 3)
                                             : sb[i - 1].sr;
        // A new long gap opens where the cell's score less its cost beats the running one's
        // score (scores alone: a word above w | keys has a greater score than w).
        int opened = state;
        const W leftOpen = p - 10 * unit;
        if (leftOpen > (LG | keys)) {
            LG = leftOpen;
            opened |= AlignUtil::kMapLeftOpen;
        } else {
            LG += (W)strong * unit;
        }
        const W upOpen = p - 8 * unit;
        if (upOpen > (ug | keys)) {
            u.ug = upOpen;
            opened |= AlignUtil::kMapUpOpen;
        } else {
            u.ug = ug - unit;
        }
        u.p = p;
        u.st = state;
        u.sr = sr;
        out[i] = (uint8_t)opened;
        Lp = p;
        Lup = upStart;
    };
    const int n = last - lo;
    for (int i = 0; i < n; i++) cell(i, std::false_type());
    if (kFreeLast) cell(n, std::true_type());
}

/// The body of mapRowKernel for this row's kind; kFreeLast as in mapRowCells.
template <class Pack, bool kFreeLast>
__attribute__((always_inline)) inline void
mapRowBody(int lo, int hi, const MapRow& x, typename Pack::Word Lp, typename Pack::Word LG,
           typename Pack::Word d, const AlignUtil::MapColumn* __restrict col,
           AlignUtil::MapColState<typename Pack::Word>* __restrict st,
           const typename Pack::Word* __restrict key, uint8_t* __restrict out, int strongCols) {
    constexpr bool F = kFreeLast;
    const bool plain = x.base >= 0;
    // Plain-base rows mostly meet strong columns only, the others none.
    const int strong = strongCols == 0 ? kNoneStrong : strongCols == hi - lo + 1 ? kAllStrong : kSomeStrong;
    if (x.keep == 0)
        mapRowCells<Pack, 0, false, false, kSomeStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out);
    else if (plain && strong == kAllStrong)
        x.inRun ? mapRowCells<Pack, 1, true, true, kAllStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out)
                : mapRowCells<Pack, 0, true, true, kAllStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out);
    else if (plain)
        x.inRun ? mapRowCells<Pack, 1, true, true, kSomeStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out)
                : mapRowCells<Pack, 0, true, true, kSomeStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out);
    else if (strong == kNoneStrong)
        x.inRun ? mapRowCells<Pack, 1, true, false, kNoneStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out)
                : mapRowCells<Pack, 0, true, false, kNoneStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out);
    else
        x.inRun ? mapRowCells<Pack, 1, true, false, kSomeStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out)
                : mapRowCells<Pack, 0, true, false, kSomeStrong, F>(lo, hi, x, Lp, LG, d, col, st, key, out);
}

/// One row of the mapping programme over columns lo..hi, left to right: the diagonal and row
/// steps from the previous row's cells (in `st` by column), then the column steps and long
/// gaps in the order of the ties. Overwrites `st[lo..hi]` with the row's cells and stores the
/// traceback bytes at `out`. `d` is the previous row's cell in column lo - 1; Lp and LG this
/// row's cell there and its long column gap. colKey holds a diagonal step's keys by column;
/// for a plain-base row (x.base >= 0) also the column's value against that base. strongCols
/// counts the strong columns in lo..hi.
template <class Pack>
void mapRowKernel(int lo, int hi, const MapRow& x, typename Pack::Word Lp, typename Pack::Word LG,
                  typename Pack::Word d, const AlignUtil::MapColumn* __restrict col,
                  AlignUtil::MapColState<typename Pack::Word>* __restrict st,
                  const typename Pack::Word* __restrict colKey, uint8_t* __restrict out,
                  int strongCols) {
    // Chosen here, so that a row without the free last column has no tail to keep registers for.
    if (col[hi].keep == 0)
        mapRowBody<Pack, true>(lo, hi, x, Lp, LG, d, col, st, colKey, out, strongCols);
    else
        mapRowBody<Pack, false>(lo, hi, x, Lp, LG, d, col, st, colKey, out, strongCols);
}

}  // namespace

void allocSetLimit(uint64_t bytes) {
    uint64_t limit = bytes;
    if (limit == 0) {
        long page = sysconf(_SC_PAGESIZE), pages = sysconf(_SC_PHYS_PAGES);
        if (page <= 0 || pages <= 0) return;
        limit = (uint64_t)page * (uint64_t)pages;
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) != 0) return;
    const rlim_t want = (rlim_t)limit;
    if (rl.rlim_max == RLIM_INFINITY) {
        rl.rlim_cur = want;
    } else if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur > want) {
        rl.rlim_cur = want;
    } else {
        return;
    }
    if (setrlimit(RLIMIT_AS, &rl) != 0) warn("Warning:  Unable to set memory size limit for computation.\n");
}

AlignUtil::AlignUtil(ChordMatrix* m, Logger* log)
    : matrix(m), logger(log), isMapping(m->isMapping()), allocRows(0), allocCols(0),
      mapLastScore(kBad), mapRowZeroFree(false), mapColZeroFree(false), lastRows(-1), lastCols(-1),
      lastWasMapping(false) {
    init();
}

AlignUtil::~AlignUtil() {}

std::optional<AlignUtil::MapCell> AlignUtil::mapCellAt(int r, int k) const {
    if (!lastWasMapping || r < 0 || r > lastRows || k < 0 || k > lastCols) return std::nullopt;
    if (k < rowLo[(size_t)r] || k > rowHi[(size_t)r]) return std::nullopt;
    const int state = mapCells[rowOff[(size_t)r] + (size_t)(k - rowLo[(size_t)r])] & kMapStateBits;
    return MapCell{state == 0 ? -1 : state, _mapUpRun(r, k), _mapLeftRun(r, k)};
}

int AlignUtil::_mapUpRun(int r, int k) const {
    // The walk up stops at row 0 and at cells outside the band: their runs count as 0.
    // Column 0 runs from row 0 when its end is free.
    if (k == 0) return mapColZeroFree ? r : 0;
    int run = 0;
    for (int x = r; x > 0 && k >= rowLo[(size_t)x] && k <= rowHi[(size_t)x]; x--, run++)
        if (mapCells[rowOff[(size_t)x] + (size_t)(k - rowLo[(size_t)x])] & kMapUpOpen) return run;
    return run;
}

int AlignUtil::_mapLeftRun(int r, int k) const {
    // Row 0 runs from column 0 when its end is free; a run ends at the band's first column
    // past column 0.
    if (r == 0) return mapRowZeroFree ? k : 0;
    if (k == 0) return 0;
    const int lo = std::max(1, rowLo[(size_t)r]);
    const uint8_t* cell = &mapCells[rowOff[(size_t)r] + (size_t)(k - rowLo[(size_t)r])];
    int run = 0;
    for (int x = k; x >= lo; x--, run++, cell--)
        if (*cell & kMapLeftOpen) return run;
    return run;
}

const AlignUtil::AsmCell* AlignUtil::asmCellAt(int r, int k) const {
    if (lastWasMapping || r < 0 || r > lastRows || k < 0 || k > lastCols) return nullptr;
    if (k < rowLo[(size_t)r] || k > rowHi[(size_t)r]) return nullptr;
    return &asmCells[rowOff[(size_t)r] + (size_t)(k - rowLo[(size_t)r])];
}

void AlignUtil::init() {
    static const int base[6][6] = {
        {1, 2, 1, 2, 1, 1},  {2, 14, 10, 7, 2, 1}, {2, 10, 9, 7, 2, 3},
        {1, 8, 7, 3, 1, 1},  {1, 2, 2, 1, 1, 1},   {1, 1, 1, 1, 1, 1},
    };
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 6; j++) table[i][j] = base[i][j];
    table[2][5] = isMapping ? 3 : 1;
    for (int cls = 0; cls < 6; cls++)
        for (int x = 0; x < 6; x++) mapTab[cls][x] = (int8_t)table[x][cls];
}

void AlignUtil::expandMatrix(int rows, int cols) {
    if (rows < allocRows && cols < allocCols) return;
    allocRows = grownTo(allocRows, rows, 200);
    allocCols = grownTo(allocCols, cols, 200);
    rowLo.resize((size_t)allocRows);
    rowHi.resize((size_t)allocRows);
    rowOff.resize((size_t)allocRows);
    rowClass.resize((size_t)allocRows);
    rowGap.resize((size_t)allocRows);
    colClass.resize((size_t)allocCols);
    colGap.resize((size_t)allocCols);
    rowSide.resize((size_t)allocRows);
    colWork.resize((size_t)(allocCols + 4) * 19);
    mapCols.resize((size_t)allocCols + 4);
    runEnds.resize((size_t)allocCols + 4);
    mapStrongUpTo.resize((size_t)allocCols + 4);
}

void AlignUtil::expandAsmMatrix(int rows, int cols) { expandMatrix(rows, cols); }

void AlignUtil::_classes(const std::vector<CHAR>& v, int from, int n, std::vector<int>& cls,
                         std::vector<int>& gap) const {
    cls[0] = 0;
    gap[0] = -5000;  // the virtual position before the first
    for (int x = 1; x <= n; x++) {
        int g;
        cls[(size_t)x] = charClass(v[(size_t)(from + x - 1)], isMapping, g);
        gap[(size_t)x] = g;
    }
}

size_t AlignUtil::_layout(int R, int C, int lowDiag, int highDiag, const int* lowByRow,
                         const int* highByRow) {
    const bool byRow = lowByRow != nullptr;
    const bool banded = lowDiag != 0 || byRow;
    // Local copies: the stores below could alias the vectors' own pointers.
    int* const loOf = rowLo.data();
    int* const hiOf = rowHi.data();
    size_t* const offOf = rowOff.data();
    // Row 0 runs from column 0; without a band, so does every row, to column C.
    const int hi0 = banded ? std::max(0, std::min(C, (byRow ? highByRow[0] : highDiag) - 1)) : C;
    loOf[0] = 0;
    hiOf[0] = hi0;
    offOf[0] = 0;
    size_t off = (size_t)hi0 + 1;
    if (!banded) {
        for (int r = 1; r <= R; r++) {
            loOf[r] = 0;
            hiOf[r] = C;
            offOf[r] = off;
            off += (size_t)C + 1;
        }
        return off;
    }
    // Column 0 stays in row r's band while r < -lowDiag.
    for (int r = 1; r <= R; r++) {
        const int lowD = byRow ? lowByRow[r] : lowDiag, highD = byRow ? highByRow[r] : highDiag;
        loOf[r] = r <= -lowD - 1 ? 0 : std::max(1, r + lowD + 2);
        hiOf[r] = std::min(C, r + highD - 2);
    }
    // Rows of their own diagonals: the first column only grows and the last never shrinks from
    // row to row, as the rows' programme and traceback take them (one pair of diagonals does so).
    if (byRow) {
        for (int r = R - 1; r >= 1; r--) loOf[r] = std::min(loOf[r], loOf[r + 1]);
        for (int r = 1; r <= R; r++) hiOf[r] = std::max(hiOf[r], hiOf[r - 1]);
    }
    for (int r = 1; r <= R; r++) {
        offOf[r] = off;
        if (hiOf[r] >= loOf[r]) off += (size_t)(hiOf[r] - loOf[r] + 1);
    }
    return off;
}

void AlignUtil::_prepare(const std::vector<CHAR>& rows, int rowFrom, int R, const std::vector<CHAR>& cols,
                         int colFrom, int C, int lowDiag, int highDiag, bool mapping, const int* lowByRow,
                         const int* highByRow) {
    if (mapping)
        expandMatrix(R, C);
    else
        expandAsmMatrix(R, C);
    if (!mapping) {  // the mapping programme classes its positions as it sets them
        _classes(rows, rowFrom, R, rowClass, rowGap);
        _classes(cols, colFrom, C, colClass, colGap);
    }
    const size_t cells = _layout(R, C, lowDiag, highDiag, lowByRow, highByRow);
    if (mapping)
        growPool(mapCells, cells);
    else
        growPool(asmCells, cells);
    lastRows = R;
    lastCols = C;
    lastWasMapping = mapping;
}

// ---------------------------------------------------------------------------------------------

int AlignUtil::doMapAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                              const std::vector<CHAR>& cols, int colFrom, int colTo,
                              std::vector<int>& rowIndex, std::vector<int>& colIndex,
                              bool endFree, int lowDiag, int highDiag) {
    return _mapAlignment(rows, rowFrom, rowTo, cols, colFrom, colTo, rowIndex, colIndex, endFree, lowDiag,
                         highDiag, nullptr, nullptr);
}

int AlignUtil::_mapAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                             const std::vector<CHAR>& cols, int colFrom, int colTo,
                             std::vector<int>& rowIndex, std::vector<int>& colIndex, bool endFree,
                             int lowDiag, int highDiag, const int* lowByRow, const int* highByRow) {
    const int R = std::max(0, rowTo - rowFrom), C = std::max(0, colTo - colFrom);
    _prepare(rows, rowFrom, R, cols, colFrom, C, lowDiag, highDiag, true, lowByRow, highByRow);

    // Column data.
    MapColumn* const col = mapCols.data();

    const int8_t(*const tabOf)[6] = mapTab;
    // A column's run: the last positive run id seen at or before it, and where it was seen.
    const int lastCol = (int)cols.size() - 1;
    int runId = 0, runAt = 0;
    // Local copies: the byte stores below could alias the vectors' own pointers.
    const CHAR* const Ys = cols.data() + colFrom;  // column k at Ys[k - 1]
    int* const ends = runEnds.data();
    int nEnds = 0;
    int* const strongUpTo = mapStrongUpTo.data();
    strongUpTo[0] = 0;
    for (int k = 1; k <= C; k++) {
        const CHAR& Y = Ys[k - 1];
        if (Y.run > 0) {
            runId = Y.run;
            runAt = k;
        }
        MapColumn& c = col[k];
        c.m1 = Y.marks1;
        c.m2 = Y.marks2;
        c.m20 = Y.marks20;
        c.w = Y.weight;
        int gap;
        const int cls = charClass(Y, isMapping, gap);
        std::memcpy(c.tab, tabOf[cls], sizeof c.tab);
        // By base b in byte b: -5 without b in m1, else the table value with b in m20, else
        // 1 + (b in m2).
        const uint32_t has1 = kByteMask[Y.marks1 & 15], has2 = kByteMask[Y.marks2 & 15];
        const uint32_t has20 = kByteMask[Y.marks20 & 15];
        const uint32_t tab2 = (uint32_t)(uint8_t)tabOf[cls][2] * 0x01010101u;
        const uint32_t plain = (tab2 & has20) | ((0x01010101u + (has2 & 0x01010101u)) & ~has20);
        const uint32_t match = (plain & has1) | (0xFBFBFBFBu & ~has1);
        std::memcpy(c.baseMatch, &match, sizeof match);
        c.gap = (int8_t)gap;
        c.strong = cls == 1 ? -1 : 0;
        strongUpTo[k] = strongUpTo[k - 1] + (cls == 1);
        c.keep = -1;
        const bool inRun = runId > 0 && k < C && Ys[k].run == runId;
        c.runGate = inRun ? runAt : INT_MIN;
        // A plain base row's gap is 4 (class 2).
        c.rowCost = inRun ? -5 : -4;
        ends[nEnds] = k;
        nEnds += inRun && runAt < k;
    }
    runEndCount = nEnds;
    // The vector's last column when its end is free.
    if (C > 0 && endFree && colFrom + C - 1 == lastCol) col[C].keep = 0;
    if (mapPackFits(R, C))
        _mapRows<MapPack64>(rows, rowFrom, R, colFrom, C, endFree, mapState, mapKeys);
    else
        _mapRows<MapPack128>(rows, rowFrom, R, colFrom, C, endFree, mapStateWide, mapKeysWide);
    return _traceback(R, C, rowFrom, colFrom, rowIndex, colIndex, true);
}

template <class Pack>
void AlignUtil::_mapRows(const std::vector<CHAR>& rows, int rowFrom, int R, int colFrom, int C,
                         bool endFree, std::vector<MapColState<typename Pack::Word>>& state,
                         std::vector<typename Pack::Word>& keyWork) {
    using W = typename Pack::Word;
    const W unit = Pack::unit, keys = Pack::keys;
    // A diagonal step's keys by column: the column's weight (100 in the vector's last row when
    // its end is free), 100 for the row in the vector's last column when its end is free, and
    // the column's part of key2; for ordinary rows, then for that last row.
    // Plain-base rows (never the vector's last row when its end is free) read the diagonal
    // value against their base with those keys, one array by base.
    const size_t stride = (size_t)allocCols + 4;
    if (keyWork.size() < 6 * stride) keyWork.resize(6 * stride);
    W* const colKey = keyWork.data();
    W* const colKeyLast = colKey + stride;
    W* const plainKey = colKeyLast + stride;
    for (int k = 1; k <= C; k++) {
        const MapColumn& c = mapCols[(size_t)k];
        const W key = (W)c.w * Pack::key3One - (W)k;
        colKey[k] = key;
        colKeyLast[k] = 100 * Pack::key3One - (W)k;
        for (int b = 0; b < 4; b++) plainKey[(size_t)b * stride + (size_t)k] = (W)c.baseMatch[b] * unit + key;
    }
    // The row's weight 100 on the diagonal into the free last column.
    if (C > 0 && mapCols[(size_t)C].keep == 0)
        for (int a = 0; a < 6; a++) colKey[(size_t)a * stride + (size_t)C] += 100 * Pack::key3One;
    // The cells of the last row computed, kept in place by column; a cell outside the band
    // reads as score and gaps kBad, keys 0, state 100.
    if (state.size() < (size_t)allocCols + 4) state.resize((size_t)allocCols + 4);
    MapColState<W>* const cs = state.data();
    MapColumn* const col = mapCols.data();
    const MapColState<W> kOut{kBad * unit, kBad * unit, 100, 0};
    // The band's first column only grows row by row, and runEnds lists the columns whose
    // runGate lies before them in runGate order: each leaves its run once, for good.
    const int* runEnd = runEnds.data();
    const int* const strongUpTo = mapStrongUpTo.data();
    const int* const runEndsEnd = runEnd + runEndCount;

    // Row 0.
    uint8_t* pool = mapCells.data();
    const bool rowZeroFree = endFree && rowFrom == 0;
    const bool colZeroFree = endFree && colFrom == 0;
    mapRowZeroFree = rowZeroFree;
    mapColZeroFree = colZeroFree;
    {
        uint8_t* row0 = pool + rowOff[0];
        row0[0] = 0;
        cs[0] = MapColState<W>{0, -5000 * unit, -1, 0};
        for (int k = 1; k <= rowHi[0]; k++) {
            const W left = cs[k - 1].p;
            const W p = rowZeroFree ? (left & keys) + 100 * Pack::key3One
                                    : left + (W)col[k].gap * unit;
            cs[k] = MapColState<W>{p, kBad * unit + (p & keys), 3, 0};
            row0[k] = 3;
        }
    }
    int prevLo = 0, prevHi = rowHi[0];  // columns of the arrays holding the previous row
    // Past row 0 the band's last column moves right by one a row or stays; unless row 1's
    // ends left of row 0's, the columns right of row 0's band hold no cell until a row reaches
    // them, and are set out of band here once instead of row by row.
    const bool hiRises = R == 0 || rowHi[1] >= rowHi[0];
    if (hiRises)
        for (int j = prevHi + 1; j <= C; j++) cs[j] = kOut;

    // The rows' own values.
    const int lastRowPos = (int)rows.size() - 1;
    const CHAR* const Xs = rows.data() + rowFrom;  // row r at Xs[r - 1]
    if (mapRowVals.size() < (size_t)R + 1) mapRowVals.resize((size_t)allocRows);
    MapRow* const xs = mapRowVals.data();
    {
        // Offsets in the key work from colKey, by the row's plain base + 1.
        const int ks = (int)stride, atPlain = (int)(plainKey - colKey);
        const int plainKeyAt[5] = {0, atPlain, atPlain + ks, atPlain + 2 * ks, atPlain + 3 * ks};
        int rowRun = 0;  // last positive run seen along the rows
        auto setRow = [&](int r, auto lastRow) __attribute__((always_inline)) {
            const CHAR& X = Xs[r - 1];
            if (X.run > 0) rowRun = X.run;
            MapRow& x = xs[r];
            x.marks = (uint32_t)X.marks1 | (uint32_t)X.marks2 << 8 | (uint32_t)X.marks20 << 16;
            x.w = X.weight;
            x.cls = charClass(X, isMapping, x.gap);
            x.keep = -1;
            x.inRun = decltype(lastRow)::value ? 0 : rowRun > 0 && Xs[r].run == rowRun;
            x.keyBase = (R - r) + C;
            x.base = plainBase(x.cls, X.marks1, X.marks2, X.marks20);
            x.keyAt = plainKeyAt[x.base + 1];
        };
        for (int r = 1; r < R; r++) setRow(r, std::false_type());
        if (R > 0) {
            setRow(R, std::true_type());
            if (endFree && rowFrom + R - 1 == lastRowPos) {
                xs[R].keep = 0;
                xs[R].keyAt = (int)(colKeyLast - colKey);
            }
        }
    }
    // Local copies: the byte stores below could alias the vectors' own pointers.
    const int* const loOf = rowLo.data();
    const int* const hiOf = rowHi.data();
    const size_t* const offOf = rowOff.data();
    for (int r = 1; r <= R; r++) {
        const int lo0 = loOf[r], hi = hiOf[r];
        const int lo = std::max(1, lo0);
        uint8_t* cur = pool + offOf[r];
        if (lo <= hi) {
            // Cells the row reads that the previous row did not store.
            for (int j = lo - 1; j <= std::min(hi, prevLo - 1); j++) cs[j] = kOut;
            if (!hiRises)
                for (int j = std::max(lo - 1, prevHi + 1); j <= hi; j++) cs[j] = kOut;
        }
        // The diagonal of column lo, read before column 0 takes this row's cell.
        const W d = lo <= hi ? cs[lo - 1].p : 0;
        const bool hasZero = lo0 == 0 && hi >= 0;
        // The left neighbour: column 0's cell and long gap, else out of band.
        W Lp = kBad * unit, LG = kBad * unit;
        if (hasZero) {
            // Column 0, from the previous row's column 0.
            const W above = cs[0].p;
            W z0 = above + (W)xs[r].gap * unit, z0UG = kBad * unit + (above & keys);
            if (colZeroFree) {
                z0 = (above & keys) + 100 * Pack::key3One;
                z0UG = z0;
            }
            cs[0] = MapColState<W>{z0, z0UG, 1, 0};
            cur[0] = 1;
            Lp = z0;
            LG = kBad * unit + (z0 & keys);
        }
        while (runEnd != runEndsEnd && col[*runEnd].runGate < lo) col[*runEnd++].rowCost = -4;
        if (lo <= hi) {
            const MapRow& x = xs[r];
            mapRowKernel<Pack>(lo, hi, x, Lp, LG, d, col, cs, colKey + x.keyAt, cur + (lo - lo0),
                               strongUpTo[hi] - strongUpTo[lo - 1]);
        }
        prevLo = lo0;
        prevHi = hi;
    }
    // Column C of the arrays holds the last row's cell there when it is in that row's band.
    mapLastScore = C >= rowLo[(size_t)R] && C <= rowHi[(size_t)R] ? Pack::score(cs[C].p) : kBad;
}

void AlignUtil::_asmSide(const std::vector<CHAR>& v, int from, int n, bool endFree,
                        const std::vector<int>& cls, const std::vector<int>& gap,
                        std::vector<AsmPos>& side) const {
    const int lastPos = (int)v.size() - 1;
    for (int x = 1; x <= n; x++) {
        const CHAR& ch = v[(size_t)(from + x - 1)];
        AsmPos& p = side[(size_t)x];
        p.gap = gap[(size_t)x];
        p.cls = cls[(size_t)x];
        p.c = ch.c;
        p.m1 = ch.marks1;
        p.m2 = ch.marks2;
        p.m20 = ch.marks20;
        p.last = endFree && from + x - 1 == lastPos;
        p.next = x < n ? v[(size_t)(from + x)].c : INT_MAX;  // no character is greater
        p.eqNext = x < n && ch.c == p.next;
    }
}

int AlignUtil::doAsmAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                              const std::vector<CHAR>& cols, int colFrom, int colTo,
                              std::vector<int>& rowIndex, std::vector<int>& colIndex,
                              bool endFree, int lowDiag, int highDiag) {
    const int R = std::max(0, rowTo - rowFrom), C = std::max(0, colTo - colFrom);
    _prepare(rows, rowFrom, R, cols, colFrom, C, lowDiag, highDiag, false, nullptr, nullptr);
    _asmSide(rows, rowFrom, R, endFree, rowClass, rowGap, rowSide);

    // Column data as parallel arrays, so that the per-row pass below is plain arithmetic.
    const size_t stride = (size_t)allocCols + 4;
    int* const base = colWork.data();
    int* __restrict cC = base;
    int* __restrict cM1 = cC + stride;
    int* __restrict cM2 = cM1 + stride;
    int* __restrict cM20 = cM2 + stride;
    int* __restrict cNext = cM20 + stride;
    int* __restrict cEqNext = cNext + stride;
    int* __restrict cLast = cEqNext + stride;
    int* __restrict cGap = cLast + stride;
    int* __restrict up = cGap + stride;     // previous row's scores by column, kBad outside its band
    int* __restrict best = up + stride;     // best of diagonal and row step
    int* __restrict tie = best + stride;    // the column step wins when greater than this
    int* __restrict colCost = tie + stride;
    int* __restrict stateOf = colCost + stride;
    int* __restrict tabCol = stateOf + stride;  // 6 rows: table value by row class and column
    const int lastCol = (int)cols.size() - 1;
    for (int k = 1; k <= C; k++) {
        const CHAR& Y = cols[(size_t)(colFrom + k - 1)];
        const int next = k < C ? cols[(size_t)(colFrom + k)].c : INT_MAX;  // no character is greater
        cC[k] = Y.c;
        cM1[k] = Y.marks1;
        cM2[k] = Y.marks2;
        cM20[k] = Y.marks20;
        cNext[k] = next;
        cEqNext[k] = k < C && Y.c == next;
        cLast[k] = endFree && colFrom + k - 1 == lastCol;
        cGap[k] = colGap[(size_t)k];
        const int cls = colClass[(size_t)k];
        for (int x = 0; x < 6; x++) tabCol[(size_t)x * stride + (size_t)k] = table[x][cls];
    }

    AsmCell* pool = asmCells.data();
    AsmCell* row0 = pool + rowOff[0];
    row0[0] = AsmCell{0, -1};
    const bool rowZeroFree = endFree && rowFrom == 0;
    for (int k = 1; k <= rowHi[0]; k++)
        row0[k] = AsmCell{rowZeroFree ? 0 : row0[k - 1].score + colGap[(size_t)k], 3};
    const bool colZeroFree = endFree && colFrom == 0;
    // up[k]: the previous row's score in column k, kBad outside its band.
    for (int k = 0; k <= C + 1; k++) up[k] = k <= rowHi[0] ? row0[k].score : kBad;

    for (int r = 1; r <= R; r++) {
        const AsmCell* prev = pool + rowOff[(size_t)r - 1];
        AsmCell* cur = pool + rowOff[(size_t)r];
        const int lo0 = rowLo[(size_t)r], hi = rowHi[(size_t)r];
        if (lo0 == 0) cur[0] = AsmCell{colZeroFree ? 0 : prev[0].score + rowGap[(size_t)r], 1};
        const int lo = std::max(1, lo0);
        if (lo > hi) {
            for (int k = 0; k <= C + 1; k++) up[k] = kBad;
            if (lo0 == 0 && hi >= 0) up[0] = cur[0].score;
            continue;
        }

        // Diagonal and row step: independent of the neighbour on the left, so computed for
        // the whole band at once with selects only.
        const AsmPos& X = rowSide[(size_t)r];
        const int xc = X.c, xm1 = X.m1, xm20 = X.m20, xNext = X.next, xGap = X.gap;
        const int m2Both = X.m2 == 0 ? -2 : 0;
        const int xEqNext = X.eqNext ? -1 : 0, xKeep = X.last ? 0 : -1;  // masks
        // Whole vectors only: the few extra columns beyond hi are computed and not used.
        const int hiPad = lo + ((hi - lo + 4) & ~3) - 1;
        asmRowPass(lo, hiPad, xc, xm1, xm20, xNext, xGap, m2Both, xEqNext, xKeep,
                   tabCol + (size_t)X.cls * stride, cC, cM1, cM2, cM20, cNext, cEqNext, cLast,
                   cGap, up, best, tie, stateOf, colCost);
        // Column steps, left to right. The score is the greatest of the three; the ties
        // decide only the state.
        int left = lo0 == 0 ? cur[0].score : kBad;
        AsmCell* out = cur + (lo - lo0);
        for (int k = lo; k <= hi; k++, out++) {
            const int colStep = left + colCost[k];
            left = std::max(colStep, best[k]);
            up[k] = left;
            const int colWins = -(int)(colStep > tie[k]);  // a mask: the outcome follows the data
            *out = AsmCell{left, (3 & colWins) | (stateOf[k] & ~colWins)};
        }
        if (lo0 == 0)
            up[0] = cur[0].score;
        else
            up[lo0 - 1] = kBad;
    }
    return _traceback(R, C, rowFrom, colFrom, rowIndex, colIndex, false);
}

int AlignUtil::_traceback(int R, int C, int rowFrom, int colFrom, std::vector<int>& rowIndex,
                          std::vector<int>& colIndex, bool mapping) {
    // At most R + C pairs, written last first.
    const size_t most = (size_t)R + (size_t)C;
    if (traceRow.size() < most) {
        traceRow.resize(most + 1000);
        traceCol.resize(most + 1000);
    }
    int* const tr = traceRow.data();
    int* const tc = traceCol.data();
    int r = R, k = C;
    if (mapping) {
        // Pairs written downward from the top, so that they end up first to last.
        const uint8_t* const cells = mapCells.data();
        const int* const loOf = rowLo.data();
        const int* const hiOf = rowHi.data();
        const size_t* const offOf = rowOff.data();
        size_t top = most;
        while (r > 0 || k > 0) {
            const int lo = loOf[r];
            const int state = k >= lo && k <= hiOf[r] ? cells[offOf[r] + (size_t)(k - lo)] & kMapStateBits : 100;
            if (state == 2 && r > 0 && k > 0) {
                // A run of diagonal steps, while the next cell is stored and has state 2.
                int rp = rowFrom + r - 1, cp = colFrom + k - 1;
                for (;;) {
                    top--;
                    tr[top] = rp--;
                    tc[top] = cp--;
                    r--;
                    k--;
                    if (r == 0 || k == 0 || k < loOf[r] || k > hiOf[r]) break;
                    if ((cells[offOf[r] + (size_t)(k - loOf[r])] & kMapStateBits) != 2) break;
                }
                continue;
            }
            const int run = state == 4 ? _mapUpRun(r, k) : state == 5 ? _mapLeftRun(r, k) : 0;
            if (state == 1 && r > 0) {
                top--;
                tr[top] = rowFrom + r - 1;
                tc[top] = -1;
                r--;
            } else if (state == 3 && k > 0) {
                top--;
                tr[top] = -1;
                tc[top] = colFrom + k - 1;
                k--;
            } else if (state == 4 && run > 0 && run <= r) {
                for (int x = 0; x < run; x++, r--) {
                    top--;
                    tr[top] = rowFrom + r - 1;
                    tc[top] = -1;
                }
            } else if (state == 5 && run > 0 && run <= k) {
                for (int x = 0; x < run; x++, k--) {
                    top--;
                    tr[top] = -1;
                    tc[top] = colFrom + k - 1;
                }
            } else {
                fatal("Error:  Invalid alignment state.\n");
                break;
            }
        }
        rowIndex.insert(rowIndex.end(), tr + top, tr + most);
        colIndex.insert(colIndex.end(), tc + top, tc + most);
        return (int)rowIndex.size();
    }
    size_t n = 0;
    while (r > 0 || k > 0) {
        int state = 100, run = 0;
        if (k >= rowLo[(size_t)r] && k <= rowHi[(size_t)r]) {
            size_t idx = rowOff[(size_t)r] + (size_t)(k - rowLo[(size_t)r]);
            if (mapping) {
                state = mapCells[idx] & kMapStateBits;
                run = state == 4 ? _mapUpRun(r, k) : state == 5 ? _mapLeftRun(r, k) : 0;
            } else {
                state = asmCells[idx].state;
            }
        }
        const int rp = rowFrom + r - 1, cp = colFrom + k - 1;
        if (state == 1 && r > 0) {
            tr[n] = rp;
            tc[n++] = -1;
            r--;
        } else if (state == 2 && r > 0 && k > 0) {
            tr[n] = rp;
            tc[n++] = cp;
            r--;
            k--;
        } else if (state == 3 && k > 0) {
            tr[n] = -1;
            tc[n++] = cp;
            k--;
        } else if (state == 4 && run > 0 && run <= r) {
            for (int x = 0; x < run; x++, r--) {
                tr[n] = rowFrom + r - 1;
                tc[n++] = -1;
            }
        } else if (state == 5 && run > 0 && run <= k) {
            for (int x = 0; x < run; x++, k--) {
                tr[n] = -1;
                tc[n++] = colFrom + k - 1;
            }
        } else {
            fatal("Error:  Invalid alignment state.\n");
            break;
        }
    }
    const size_t had = rowIndex.size();
    rowIndex.resize(had + n);
    colIndex.resize(colIndex.size() + n);
    int* const ro = rowIndex.data() + had;
    int* const co = colIndex.data() + (colIndex.size() - n);
    for (size_t x = 0; x < n; x++) {
        ro[x] = tr[n - 1 - x];
        co[x] = tc[n - 1 - x];
    }
    return (int)rowIndex.size();
}

// ---------------------------------------------------------------------------------------------

bool AlignUtil::_lockstep(const std::vector<CHAR>& q, const std::vector<CHAR>& s,
                          std::vector<int>* qIndex, std::vector<int>* sIndex) {
    const size_t qN = q.size(), sN = s.size();
    // Every pair takes a record of at least one side: at most qN + sN of them, kept in the
    // traceback's arrays until the walk is through.
    const size_t most = qN + sN;
    if (traceRow.size() < most) {
        traceRow.resize(most + 1000);
        traceCol.resize(most + 1000);
    }
    int* const qo = traceRow.data();
    int* const so = traceCol.data();
    const CHAR* const qc = q.data();
    const CHAR* const sc = s.data();
    size_t i = 0, n = 0, e = 0;
    // A subject chord position (not strong) against a query base outside chords takes no
    // query position, and the other way round; else the two must agree.
    while (i < qN && n < sN) {
        const CHAR& a = qc[i];
        const CHAR& b = sc[n];
        if (!a.chord && b.chord && !b.strong) {
            qo[e] = -1;
            so[e++] = (int)n++;
        } else if (a.chord && !a.strong && !b.chord) {
            qo[e] = (int)i++;
            so[e++] = -1;
        } else {
            const bool ok = (a.chord && b.chord) ? (a.chord == b.chord && a.col == b.col) : a.c == b.c;
            if (!ok) return false;
            qo[e] = (int)i++;
            so[e++] = (int)n++;
        }
    }
    if (i != qN || n != sN) return false;
    if (qIndex) {
        qIndex->insert(qIndex->end(), qo, qo + e);
        sIndex->insert(sIndex->end(), so, so + e);
    }
    return true;
}

void AlignUtil::_fillIndex(bool mapping, int qFrom, int qTo, const stringbuffer& qRow, int sFrom,
                           int sTo, const stringbuffer& sRow, const std::vector<CHAR>& qChars,
                           std::vector<int>& qIndex, const std::vector<CHAR>& sChars,
                           std::vector<int>& sIndex) {
    // Vectors that already agree position by position need no programme.
    if (_lockstep(qChars, sChars, &qIndex, &sIndex)) return;

    // The band: the diagonals the pairwise alignment follows through the two vectors.
    const int qN = (int)qChars.size(), sN = (int)sChars.size();
    const int qstep = qFrom < qTo ? 1 : -1, sstep = sFrom < sTo ? 1 : -1;
    int qpos = qFrom, spos = sFrom, m = 0, l = 0, g = 0, f = 0;
    const int len = std::min(qRow.getLen(), sRow.getLen());
    const char* const qr = qRow.c_str();
    const char* const sr = sRow.c_str();
    const CHAR* const qc = qChars.data();
    const CHAR* const sc = sChars.data();
    // The mapping programme keeps the walk's points, as (row, column) of its programme, for a
    // band that follows them; the shorter vector gives the rows (the subject's on equal lengths).
    const bool queryRows = qN < sN;
    if (mapping && pathPts.size() < 2 * (size_t)len + 4) pathPts.resize(2 * (size_t)len + 4);
    int* const pts = pathPts.data();
    size_t nPts = 0;
    auto addPoint = [&]() {
        if (!mapping) return;
        pts[2 * nPts] = queryRows ? m : l;
        pts[2 * nPts + 1] = queryRows ? l : m;
        nPts++;
    };
    addPoint();
    for (int c = 0; c < len; c++) {
        if (qr[c] != '-') {
            while (m < qN && qc[m].pos != qpos) m++;
            m += m < qN;
            qpos += qstep;
        }
        if (sr[c] != '-') {
            while (l < sN && sc[l].pos != spos) l++;
            l += l < sN;
            spos += sstep;
        }
        g = std::min(g, l - m);
        f = std::max(f, l - m);
        addPoint();
    }
    m = qN;
    l = sN;
    g = std::min(g, l - m);
    f = std::max(f, l - m);
    addPoint();

    auto run = [&](const std::vector<CHAR>& rows, std::vector<int>& rIdx,
                   const std::vector<CHAR>& cols, std::vector<int>& cIdx, int lowD, int highD) {
        if (mapping) {
            // The band follows the path: a chord's space columns, which a deep chord gathers
            // along the whole read, would otherwise widen every row.
            _pathBand(pts, nPts, (int)rows.size(), lowD + 8, highD - 8);
            _mapAlignment(rows, 0, (int)rows.size(), cols, 0, (int)cols.size(), rIdx, cIdx, true, lowD, highD,
                          bandLow.data(), bandHigh.data());
        } else {
            doAsmAlignment(rows, 0, (int)rows.size(), cols, 0, (int)cols.size(), rIdx, cIdx, true,
                           lowD, highD);
        }
    };
    if (queryRows)
        run(qChars, qIndex, sChars, sIndex, g - 8, f + 8);
    else
        run(sChars, sIndex, qChars, qIndex, -f - 8, 8 - g);
}

namespace {
/// out[x] = the least of v[y] over |y - x| <= k, x in [0, n): one pass with a queue of
/// candidates (q, room for n).
void windowMin(const int* v, int n, int k, int* out, int* q) {
    int head = 0, tail = 0;
    for (int y = 0; y < n + k; y++) {
        if (y < n) {
            while (tail > head && v[q[tail - 1]] >= v[y]) tail--;
            q[tail++] = y;
        }
        const int x = y - k;
        if (x < 0) continue;
        while (q[head] < x - k) head++;
        out[x] = v[q[head]];
    }
}
}  // namespace

void AlignUtil::_pathBand(const int* pts, size_t nPts, int R, int g, int f) {
    const size_t n = (size_t)R + 1;
    if (bandLow.size() < n) {
        bandLow.resize(n);
        bandHigh.resize(n);
    }
    if (bandWork.size() < 3 * n) bandWork.resize(3 * n);
    int* const least = bandWork.data();  // by row, the path's drifts, the high ones negated
    int* const most = least + n;
    int* const queue = most + n;
    std::fill(least, least + n, INT_MAX);
    std::fill(most, most + n, INT_MAX);
    // Between two points the path stays in the box they span.
    for (size_t i = 0; i + 1 < nPts; i++) {
        const int r0 = pts[2 * i], c0 = pts[2 * i + 1], r1 = pts[2 * i + 2], c1 = pts[2 * i + 3];
        for (int x = r0; x <= r1; x++) {
            least[x] = std::min(least[x], c0 - x);
            most[x] = std::min(most[x], x - c1);
        }
    }
    int* const low = bandLow.data();
    int* const high = bandHigh.data();
    windowMin(least, R + 1, kPathBandRows, low, queue);
    windowMin(most, R + 1, kPathBandRows, high, queue);
    for (int x = 0; x <= R; x++) {
        low[x] = std::max(g, low[x]) - 8;
        high[x] = std::min(f, -high[x]) + 8;
    }
}

void AlignUtil::mapFillIndex(int qFrom, int qTo, const stringbuffer& qRow, int sFrom, int sTo,
                             const stringbuffer& sRow, const std::vector<CHAR>& qChars,
                             std::vector<int>& qIndex, const std::vector<CHAR>& sChars,
                             std::vector<int>& sIndex) {
    _fillIndex(true, qFrom, qTo, qRow, sFrom, sTo, sRow, qChars, qIndex, sChars, sIndex);
}

void AlignUtil::asmFillIndex(int qFrom, int qTo, const stringbuffer& qRow, int sFrom, int sTo,
                             const stringbuffer& sRow, const std::vector<CHAR>& qChars,
                             std::vector<int>& qIndex, const std::vector<CHAR>& sChars,
                             std::vector<int>& sIndex) {
    _fillIndex(false, qFrom, qTo, qRow, sFrom, sTo, sRow, qChars, qIndex, sChars, sIndex);
}

void AlignUtil::printCharAlign(const std::vector<CHAR>& rows, const std::vector<int>& rowIndex,
                               const std::vector<CHAR>& cols, const std::vector<int>& colIndex,
                               FILE* fp, int from, int to) {
    if (!fp) return;
    const int n = (int)std::min(rowIndex.size(), colIndex.size());
    if (from < 0) {
        from = 0;
        to = n;
    }
    to = std::min(to, n);
    auto markLine = [&](const std::vector<CHAR>& v, const std::vector<int>& idx) {
        fputs("   ", fp);
        for (int e = from; e < to; e++) {
            int x = idx[(size_t)e];
            char ch = x < 0 ? '-' : v[(size_t)x].node == -2 ? '.' : v[(size_t)x].mark ? '<' : '>';
            fputc(ch, fp);
        }
        fputc('\n', fp);
    };
    auto charLine = [&](const std::vector<CHAR>& v, const std::vector<int>& idx) {
        fputs("   ", fp);
        for (int e = from; e < to; e++) {
            int x = idx[(size_t)e];
            char ch = '-';
            if (x >= 0) {
                ch = v[(size_t)x].c;
                if (v[(size_t)x].pos == -1) ch = (char)tolower((unsigned char)ch);
            }
            fputc(ch, fp);
        }
        fputc('\n', fp);
    };
    markLine(rows, rowIndex);
    charLine(rows, rowIndex);
    charLine(cols, colIndex);
    markLine(cols, colIndex);
}
