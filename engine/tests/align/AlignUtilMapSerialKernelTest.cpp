// The mapping programme against its one-pass serial kernel, kept here as the reference: every
// cell computed left to right in one loop, whole cells stored. Random vectors with runs, marks,
// weights, chords and 'N's, ranges, bands from the narrowest to none, both end modes, both
// words; one aligner reused throughout, so stale working arrays of earlier calls would show.
#include "align/AlignUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "KernelCases.h"
#include "chords/ChordMatrix.h"

namespace {

const int kBad = -10000;

/// The mapping parts of AlignUtil with the one-pass serial row kernel; the arrays sized for
/// each call.
class SerialMap {
public:
    struct MapCell {
        int score, state, upRun, leftRun;
    };
    struct MapColumn {
        uint8_t m1, m2, m20, w;
        int8_t tab[6];
        int8_t gap;
        int8_t strong;
        int8_t last;
        int8_t inRun;
        int runFrom;
    };
    template <class W>
    struct MapColState {
        W p;
        W ug;
        int ur, st, sr;
    };

    explicit SerialMap(const AlignUtil& u) {
        for (int i = 0; i < 6; i++)
            for (int j = 0; j < 6; j++) table[i][j] = u.score(i, j);
    }
    int doMapAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                       const std::vector<CHAR>& cols, int colFrom, int colTo,
                       std::vector<int>& rowIndex, std::vector<int>& colIndex, bool endFree,
                       int lowDiag, int highDiag);
    /// A cell of the last programme; null outside its band.
    const MapCell* cellAt(int r, int k) const {
        if (k < rowLo[(size_t)r] || k > rowHi[(size_t)r]) return nullptr;
        return &mapCells[rowOff[(size_t)r] + (size_t)(k - rowLo[(size_t)r])];
    }
    /// Score of the last programme's final cell.
    int finalScore() const { return mapCells[rowOff[(size_t)lastRows] + (size_t)(lastCols - rowLo[(size_t)lastRows])].score; }
    bool wide = false;    ///< the last programme used the 128-bit word
    bool failed = false;  ///< the last traceback met a cell it cannot follow

private:
    const bool isMapping = true;
    int lastRows = 0, lastCols = 0, allocCols = 0;
    int table[6][6];
    std::vector<MapCell> mapCells;
    std::vector<int> rowLo, rowHi;
    std::vector<size_t> rowOff;
    std::vector<int> rowClass, rowGap, colClass, colGap;
    std::vector<int> traceRow, traceCol;
    std::vector<MapColumn> mapCols;
    std::vector<MapColState<int64_t>> mapState;
    std::vector<MapColState<__int128>> mapStateWide;

    void _prepare(const std::vector<CHAR>& rows, int rowFrom, int R, const std::vector<CHAR>& cols,
                  int colFrom, int C, int lowDiag, int highDiag, bool) {
        allocCols = C + 1;
        rowLo.assign((size_t)R + 1, 0);
        rowHi.assign((size_t)R + 1, 0);
        rowOff.assign((size_t)R + 1, 0);
        rowClass.assign((size_t)R + 1, 0);
        rowGap.assign((size_t)R + 1, 0);
        colClass.assign((size_t)C + 1, 0);
        colGap.assign((size_t)C + 1, 0);
        mapCols.assign((size_t)C + 4, MapColumn{});
        _classes(rows, rowFrom, R, rowClass, rowGap);
        _classes(cols, colFrom, C, colClass, colGap);
        mapCells.assign(_layout(R, C, lowDiag, highDiag), MapCell{});
        lastRows = R;
        lastCols = C;
    }
    void _classes(const std::vector<CHAR>& v, int from, int n, std::vector<int>& cls,
                  std::vector<int>& gap) const;
    size_t _layout(int R, int C, int lowDiag, int highDiag);
    template <class Pack>
    void _mapRows(const std::vector<CHAR>& rows, int rowFrom, int R, int colFrom, int C,
                  bool endFree, std::vector<MapColState<typename Pack::Word>>& state);
    int _traceback(int R, int C, int rowFrom, int colFrom, std::vector<int>& rowIndex,
                   std::vector<int>& colIndex, bool mapping);
};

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

/// Left neighbour of a row of the mapping programme: the cell before the band's first column.
template <class W>
struct MapLeft {
    W p, gap;
    int run, upStart, spaceRun;
};

/// The row's own values that the mapping programme reads.
struct MapRow {
    int m1, m2, m20, w, cls, gap;
    int keep;      ///< mask: clear when the row is the vector's last position and ends are free
    int inRun;     ///< 1 when the next row continues this one's run
    int keyBase;   ///< key2 step of column 0
};

/// One row of the mapping programme over columns lo..hi, left to right: the diagonal and row
/// steps from the previous row's cells (in `st` by column), then the column steps and long
/// gaps in the order of the ties. Overwrites `st[lo..hi]` with the row's cells and stores the
/// traceback cells at `out`. `d` is the previous row's cell in column lo - 1.
template <class Pack>
void mapRowKernel(int lo, int hi, const MapRow& x, MapLeft<typename Pack::Word> L,
                  typename Pack::Word d, const SerialMap::MapColumn* __restrict col,
                  SerialMap::MapColState<typename Pack::Word>* __restrict st,
                  SerialMap::MapCell* __restrict out) {
    using W = typename Pack::Word;
    const W unit = Pack::unit, gapOrder = Pack::gapOrder, keys = Pack::keys;
    const int xm1 = x.m1, xm2 = x.m2, xm20 = x.m20, cls = x.cls, gx = x.gap, xKeep = x.keep;
    const int xW = x.w;
    const int rowInRun = x.inRun;
    W Lp = L.p, LG = L.gap;
    int LR = L.run, Lup = L.upStart, Lsr = L.spaceRun;
    for (int k = lo; k <= hi; k++, out++) {
        const SerialMap::MapColumn& c = col[k];
        SerialMap::MapColState<W>& u = st[k];
        // Diagonal step.
        int m = (xm20 & c.m20) ? (int)c.tab[cls] : 1 + ((xm2 & c.m2) != 0);
        m = (xm1 & c.m1) ? m : -5;
        const int yl = c.last;
        const int colW = xKeep ? c.w : 100;
        const int rowW = yl ? 100 : xW;
        W p = d + (W)m * unit + (W)(rowW + colW) * Pack::key3One + (W)(x.keyBase - k);
        int state = 2;
        // The previous row's cell here: the row step's source and the next column's diagonal.
        const W up = u.p;
        d = up;
        // A row step on a column inside a run (seen within the band) costs 1 less.
        const int inRun = c.inRun & -(int)(c.runFrom >= lo);
        const W rowStep = up + (W)((gx + inRun + (int)(u.sr != 0)) & ~yl) * unit;
        // A rule replaces the best so far when strictly better; on an equal score a step goes by
        // both keys, a long gap by key2 alone.
        const int strong = c.strong;
        const W colStep = Lp + (W)((c.gap + (strong & (Lup - rowInRun))) & xKeep) * unit;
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
        // cleared by any other step onto one, carried over the others.
        const int sr = strong ? (int)(state == 3) : Lsr;
        // A new long gap opens where the cell's score less its cost beats the running one's
        // score (scores alone: a word above w | keys has a greater score than w).
        int lr;
        const W leftOpen = p - 10 * unit;
        if (leftOpen > (LG | keys)) {
            LG = leftOpen;
            lr = 0;
        } else {
            LG += (W)strong * unit;
            lr = LR + 1;
        }
        int ur;
        const W upOpen = p - 8 * unit;
        if (upOpen > (ug | keys)) {
            u.ug = upOpen;
            ur = 0;
        } else {
            u.ug = ug - unit;
            ur = u.ur + 1;
        }
        const int s = Pack::score(p);
        u.ur = ur;
        u.p = p;
        u.st = state;
        u.sr = sr;
        *out = SerialMap::MapCell{s, state, ur, lr};
        Lp = p;
        LR = lr;
        Lup = upStart;
        Lsr = sr;
    }
}

void SerialMap::_classes(const std::vector<CHAR>& v, int from, int n, std::vector<int>& cls,
                         std::vector<int>& gap) const {
    cls[0] = 0;
    gap[0] = -5000;  // the virtual position before the first
    for (int x = 1; x <= n; x++) {
        int c, g;
        referenceClass(v[(size_t)(from + x - 1)], isMapping, c, g);
        cls[(size_t)x] = c;
        gap[(size_t)x] = g;
    }
}

size_t SerialMap::_layout(int R, int C, int lowDiag, int highDiag) {
    const bool banded = lowDiag != 0;
    size_t off = 0;
    for (int r = 0; r <= R; r++) {
        int lo, hi;
        if (r == 0) {
            lo = 0;
            hi = banded ? std::min(C, highDiag - 1) : C;
            if (hi < 0) hi = 0;
        } else {
            const int colZeroLim = banded ? std::min(R, -lowDiag - 1) : R;
            lo = banded ? std::max(1, r + lowDiag + 2) : 1;
            hi = banded ? std::min(C, r + highDiag - 2) : C;
            if (r <= colZeroLim) lo = 0;
        }
        rowLo[(size_t)r] = lo;
        rowHi[(size_t)r] = hi;
        rowOff[(size_t)r] = off;
        if (hi >= lo) off += (size_t)(hi - lo + 1);
    }
    return off;
}

int SerialMap::doMapAlignment(const std::vector<CHAR>& rows, int rowFrom, int rowTo,
                              const std::vector<CHAR>& cols, int colFrom, int colTo,
                              std::vector<int>& rowIndex, std::vector<int>& colIndex,
                              bool endFree, int lowDiag, int highDiag) {
    const int R = std::max(0, rowTo - rowFrom), C = std::max(0, colTo - colFrom);
    _prepare(rows, rowFrom, R, cols, colFrom, C, lowDiag, highDiag, true);

    // Column data.
    MapColumn* const col = mapCols.data();

    // A column's run: the last positive run id seen at or before it, and where it was seen.
    const int lastCol = (int)cols.size() - 1;
    int runId = 0, runAt = 0;
    for (int k = 1; k <= C; k++) {
        const CHAR& Y = cols[(size_t)(colFrom + k - 1)];
        if (Y.run > 0) {
            runId = Y.run;
            runAt = k;
        }
        MapColumn& c = col[k];
        c.m1 = Y.marks1;
        c.m2 = Y.marks2;
        c.m20 = Y.marks20;
        c.w = Y.weight;
        const int cls = colClass[(size_t)k];
        for (int x = 0; x < 6; x++) c.tab[x] = (int8_t)table[x][cls];
        c.gap = (int8_t)colGap[(size_t)k];
        c.strong = cls == 1 ? -1 : 0;
        c.last = endFree && colFrom + k - 1 == lastCol ? -1 : 0;
        c.inRun = runId > 0 && k < C && cols[(size_t)(colFrom + k)].run == runId ? -1 : 0;
        c.runFrom = runId > 0 ? runAt : INT_MAX;
    }
    wide = !mapPackFits(R, C);
    if (mapPackFits(R, C))
        _mapRows<MapPack64>(rows, rowFrom, R, colFrom, C, endFree, mapState);
    else
        _mapRows<MapPack128>(rows, rowFrom, R, colFrom, C, endFree, mapStateWide);
    return _traceback(R, C, rowFrom, colFrom, rowIndex, colIndex, true);
}

template <class Pack>
void SerialMap::_mapRows(const std::vector<CHAR>& rows, int rowFrom, int R, int colFrom, int C,
                         bool endFree, std::vector<MapColState<typename Pack::Word>>& state) {
    using W = typename Pack::Word;
    const W unit = Pack::unit, keys = Pack::keys;
    // The cells of the last row computed, kept in place by column; a cell outside the band
    // reads as score and gaps kBad, keys 0, state 100.
    if (state.size() < (size_t)allocCols + 4) state.resize((size_t)allocCols + 4);
    MapColState<W>* const cs = state.data();
    const MapColumn* const col = mapCols.data();
    const MapColState<W> kOut{kBad * unit, kBad * unit, 0, 100, 0};

    // Row 0.
    MapCell* pool = mapCells.data();
    {
        MapCell* row0 = pool + rowOff[0];
        row0[0] = MapCell{0, -1, 0, 0};
        cs[0] = MapColState<W>{0, -5000 * unit, 0, -1, 0};
        const bool rowZeroFree = endFree && rowFrom == 0;
        for (int k = 1; k <= rowHi[0]; k++) {
            const W left = cs[k - 1].p;
            const W p = rowZeroFree ? (left & keys) + 100 * Pack::key3One
                                    : left + (W)colGap[(size_t)k] * unit;
            cs[k] = MapColState<W>{p, kBad * unit + (p & keys), 0, 3, 0};
            row0[k] = MapCell{Pack::score(p), 3, 0, rowZeroFree ? k : 0};
        }
    }
    int prevLo = 0, prevHi = rowHi[0];  // columns of the arrays holding the previous row
    const bool colZeroFree = endFree && colFrom == 0;

    const int lastRowPos = (int)rows.size() - 1;
    int rowRun = 0;  // last positive run seen along the rows
    for (int r = 1; r <= R; r++) {
        const CHAR& X = rows[(size_t)(rowFrom + r - 1)];
        if (X.run > 0) rowRun = X.run;
        const int lo0 = rowLo[(size_t)r], hi = rowHi[(size_t)r];
        const int lo = std::max(1, lo0);
        MapCell* cur = pool + rowOff[(size_t)r];
        if (lo <= hi) {
            // Cells the row reads that the previous row did not store.
            for (int j = lo - 1; j <= std::min(hi, prevLo - 1); j++) cs[j] = kOut;
            for (int j = std::max(lo - 1, prevHi + 1); j <= hi; j++) cs[j] = kOut;
        }
        // The diagonal of column lo, read before column 0 takes this row's cell.
        const W d = lo <= hi ? cs[lo - 1].p : 0;
        const bool hasZero = lo0 == 0 && hi >= 0;
        MapLeft<W> L{kBad * unit, kBad * unit, 0, 0, 0};
        if (hasZero) {
            // Column 0, from the previous row's column 0.
            const W above = cs[0].p;
            W z0 = above + (W)rowGap[(size_t)r] * unit, z0UG = kBad * unit + (above & keys);
            int z0UR = 0;
            if (colZeroFree) {
                z0 = (above & keys) + 100 * Pack::key3One;
                z0UG = z0;
                z0UR = r;
            }
            cs[0] = MapColState<W>{z0, z0UG, z0UR, 1, 0};
            cur[0] = MapCell{Pack::score(z0), 1, z0UR, 0};
            L = MapLeft<W>{z0, kBad * unit + (z0 & keys), 0, 0, 0};
        }
        if (lo <= hi) {
            const bool xLast = endFree && rowFrom + r - 1 == lastRowPos;
            const int rowInRun = rowRun > 0 && r < R && rows[(size_t)(rowFrom + r)].run == rowRun ? 1 : 0;
            const MapRow row{X.marks1, X.marks2, X.marks20, X.weight, rowClass[(size_t)r],
                             rowGap[(size_t)r], xLast ? 0 : -1, rowInRun, (R - r) + C};
            mapRowKernel<Pack>(lo, hi, row, L, d, col, cs, cur + (lo - lo0));
        }
        prevLo = lo0;
        prevHi = hi;
    }
}

int SerialMap::_traceback(int R, int C, int rowFrom, int colFrom, std::vector<int>& rowIndex,
                          std::vector<int>& colIndex, bool mapping) {
    (void)mapping;
    failed = false;
    traceRow.clear();
    traceCol.clear();
    int r = R, k = C;
    while (r > 0 || k > 0) {
        int state = 100, run = 0;
        if (k >= rowLo[(size_t)r] && k <= rowHi[(size_t)r]) {
            size_t idx = rowOff[(size_t)r] + (size_t)(k - rowLo[(size_t)r]);
            const MapCell& c = mapCells[idx];
            state = c.state;
            run = state == 4 ? c.upRun : state == 5 ? c.leftRun : 0;
        }
        const int rp = rowFrom + r - 1, cp = colFrom + k - 1;
        if (state == 1 && r > 0) {
            traceRow.push_back(rp);
            traceCol.push_back(-1);
            r--;
        } else if (state == 2 && r > 0 && k > 0) {
            traceRow.push_back(rp);
            traceCol.push_back(cp);
            r--;
            k--;
        } else if (state == 3 && k > 0) {
            traceRow.push_back(-1);
            traceCol.push_back(cp);
            k--;
        } else if (state == 4 && run > 0 && run <= r) {
            for (int x = 0; x < run; x++, r--) {
                traceRow.push_back(rowFrom + r - 1);
                traceCol.push_back(-1);
            }
        } else if (state == 5 && run > 0 && run <= k) {
            for (int x = 0; x < run; x++, k--) {
                traceRow.push_back(-1);
                traceCol.push_back(colFrom + k - 1);
            }
        } else {
            failed = true;
            break;
        }
    }
    rowIndex.insert(rowIndex.end(), traceRow.rbegin(), traceRow.rend());
    colIndex.insert(colIndex.end(), traceCol.rbegin(), traceCol.rend());
    return (int)rowIndex.size();
}

std::vector<CHAR> makeChars(std::mt19937& rng, const std::string& genome, Chord* chordA, Chord* chordB,
                            bool allGaps, bool heavy) {
    return randomMapChars(rng, genome, chordA, chordB, allGaps, heavy, 9, false);
}

/// One generated programme: vectors, ranges, end mode and band.
struct MapCase {
    std::vector<CHAR> rows, cols;
    int rowFrom, rowTo, colFrom, colTo;
    bool endFree;
    int lowDiag, highDiag;
};

/// Shapes of the generated cases, each drawn many times.
struct MapShape {
    const char* what;
    int minLen, maxLen;  ///< genome length
    int bandPad;         ///< 0: no band; else the band's reach past the corner diagonal, at most
    bool heavy;          ///< greatest weights (with long vectors: the 128-bit word)
    int count;
};
const MapShape kShapes[] = {
    {"tiny, no band", 0, 4, 0, false, 150},
    {"short, narrowest bands", 1, 60, 2, false, 400},
    {"short, wide bands", 1, 120, 14, false, 400},
    {"read-sized, bands of 8", 150, 260, 10, false, 200},
    {"long, no band", 300, 700, 0, false, 30},
    {"wide word, banded", 1080, 1300, 12, true, 12},
    {"wide word edge, no band", 1000, 1040, 0, true, 4},
};

MapCase drawCase(std::mt19937& rng, const MapShape& shape, Chord* chordA, Chord* chordB) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const char kBases[] = "ACGT";
    MapCase c;
    std::string genome;
    const int len = shape.minLen + pick(shape.maxLen - shape.minLen + 1);
    const int letters = pick(3) == 0 ? 1 + pick(2) : 4;  // homopolymer-rich genomes often
    for (int i = 0; i < len; i++) genome += kBases[pick(letters)];
    const bool gapRows = pick(25) == 0;
    c.rows = makeChars(rng, genome, chordA, chordB, gapRows && pick(2), shape.heavy);
    c.cols = makeChars(rng, genome, chordA, chordB, false, shape.heavy);
    const int nr = (int)c.rows.size(), nc = (int)c.cols.size();
    c.rowFrom = 0, c.rowTo = nr, c.colFrom = 0, c.colTo = nc;
    if (pick(4) == 0 && nr > 2 && nc > 2) {  // inner ranges: ends not free there
        c.rowFrom = pick(nr / 2);
        c.rowTo = c.rowFrom + 1 + pick(nr - c.rowFrom);
        c.colFrom = pick(nc / 2);
        c.colTo = c.colFrom + 1 + pick(nc - c.colFrom);
    }
    c.endFree = pick(3) != 0;
    c.lowDiag = c.highDiag = 0;
    if (shape.bandPad > 0) {
        const int d = (c.colTo - c.colFrom) - (c.rowTo - c.rowFrom);
        c.lowDiag = std::min(-1, d - 2 - pick(shape.bandPad));
        c.highDiag = std::max(1, d + 2 + pick(shape.bandPad));
    }
    return c;
}

/// The case with most of its rows as a read's plain bases: one base's mark in all three sets,
/// outside chords, neither strong nor free.
MapCase withPlainRows(MapCase c, std::mt19937& rng) {
    for (CHAR& ch : c.rows) {
        if (rng() % 5 == 0 || ch.c == 'N' || ch.c == '*') continue;
        const uint8_t m = (uint8_t)(1 << (rng() % 4));
        ch.marks1 = ch.marks2 = ch.marks20 = m;
        ch.chord = nullptr;
        ch.strong = ch.free = 0;
        if (ch.pos == -1) ch.pos = 1;
    }
    return c;
}

TEST(AlignUtilMapSerialKernel, SameIndexVectorsAndScoresOnGeneratedCases) {
    ChordGraphSetup g(false);
    AlignUtil u(g.matrix, nullptr);
    SerialMap serial(u);
    // Two stand-in chords; the programme compares them by identity only.
    Chord* chordA = reinterpret_cast<Chord*>(&g);
    Chord* chordB = reinterpret_cast<Chord*>(&serial);
    std::mt19937 rng(3838), plainRng(3839);
    bool sawWide = false, sawNarrow = false;
    for (const MapShape& shape : kShapes) {
        SCOPED_TRACE(shape.what);
        int followed = 0;
        for (int n = 0; n < shape.count; n++) {
            const MapCase drawn = drawCase(rng, shape, chordA, chordB);
            const MapCase plain = withPlainRows(drawn, plainRng);
            for (const MapCase* cp : {&drawn, &plain}) {
                const MapCase& c = *cp;
                SCOPED_TRACE(cp == &plain ? "plain rows" : "drawn rows");
                std::vector<int> wantRows{7}, wantCols{9}, rows{7}, cols{9};  // appended to
                const int want = serial.doMapAlignment(c.rows, c.rowFrom, c.rowTo, c.cols, c.colFrom, c.colTo,
                                                       wantRows, wantCols, c.endFree, c.lowDiag, c.highDiag);
                if (serial.failed) continue;  // a path leaving the band; fatal in the aligner
                const int got = u.doMapAlignment(c.rows, c.rowFrom, c.rowTo, c.cols, c.colFrom, c.colTo,
                                                 rows, cols, c.endFree, c.lowDiag, c.highDiag);
                const int R = c.rowTo - c.rowFrom, C = c.colTo - c.colFrom;
                ASSERT_EQ(got, want) << "case " << n;
                ASSERT_EQ(rows, wantRows) << "case " << n;
                ASSERT_EQ(cols, wantCols) << "case " << n;
                ASSERT_EQ(u.mapScore(), serial.finalScore()) << "case " << n;
                // What the traceback reads, cell for cell: the state and both gap runs.
                for (int r = 0; r <= R; r++)
                    for (int k = 0; k <= C; k++) {
                        const SerialMap::MapCell* w = serial.cellAt(r, k);
                        const std::optional<AlignUtil::MapCell> g = u.mapCellAt(r, k);
                        ASSERT_EQ(g.has_value(), w != nullptr) << "case " << n << " cell " << r << "," << k;
                        if (!w) continue;
                        ASSERT_EQ(g->state, w->state) << "case " << n << " cell " << r << "," << k;
                        ASSERT_EQ(g->upRun, w->upRun) << "case " << n << " cell " << r << "," << k;
                        ASSERT_EQ(g->leftRun, w->leftRun) << "case " << n << " cell " << r << "," << k;
                    }
                if (cp == &drawn) followed++;
                sawWide |= serial.wide;
                sawNarrow |= c.lowDiag != 0 && c.highDiag - c.lowDiag <= 6;  // two diagonals past the corner
            }
        }
        EXPECT_GT(followed, shape.count / 2);  // the generator still makes followable cases
    }
    EXPECT_TRUE(sawWide);
    EXPECT_TRUE(sawNarrow);
}

}  // namespace
