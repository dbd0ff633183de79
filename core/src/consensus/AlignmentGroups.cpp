#include "consensus/Alignment.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Prefetch.h"

namespace {

/// The state of a group's bases matching its base: 4 when fewer than its length n, 3 when more, 1.
[[gnu::always_inline]] inline int lengthState(int bases, int n) { return bases < n ? 4 : bases > n ? 3 : 1; }

[[gnu::always_inline]] inline void addVote(std::vector<std::pair<int32_t, int32_t>>& votes, int32_t value) {
    for (auto& v : votes)
        if (v.first == value) {
            v.second++;
            return;
        }
    votes.emplace_back(value, 1);
}

/// Most voted value, the larger value on a tie; INTNULL when empty.
int32_t topVote(const std::vector<std::pair<int32_t, int32_t>>& votes) {
    int32_t best = INTNULL, bestCount = 0;
    for (const auto& v : votes)
        if (v.second > bestCount || (v.second == bestCount && v.first > best)) {
            best = v.first;
            bestCount = v.second;
        }
    return best;
}

}  // namespace

void Alignment::setNmerCols() {
    const bool hasRef = numRows > 0 && rows[0].isRef;
    // Majority consensus of the laid-out columns; the groups start at the first of them.
    const int layFrom = layFrom_, layTo = layTo_;
    for (int c = layFrom; c < layTo; c++) {
        AlignColumn& col = cols[size_t(c)];
        if (col.depth <= 0) {
            col.consensus = '-';
            continue;
        }
        // The most counted code, the first of equal counts, none without a count: the largest
        // key of count and reversed code, taken without branches.
        int64_t best = 0;
        for (int k = 0; k < 7; k++) best = std::max(best, int64_t(col.baseCounts[k]) * 8 + (7 - k));
        const int maxi = best >= 8 ? 7 - int(best & 7) : -1;
        SAFE_ASSERT(maxi != -1);
        col.consensus = maxi >= 0 ? "ACGTN-*"[maxi] : SeqUtil::threeBitsToChar(maxi);
        if (col.consensus != '-' && col.consensus != col.colBase) col.colBase = col.consensus;
    }
    auto refBase = [&](int c) -> char { return hasRef ? getChar(0, c) : '-'; };
    auto setGroup = [&](int s, int e) {
        for (int c = s; c <= e; c++) {
            cols[size_t(c)].nmerStartCol = s;
            cols[size_t(c)].nmerEndCol = e;
        }
    };

    if (signalMode != 2) {
        // The reference row's cells, over its columns only.
        const AlignCell* const refCells = hasRef ? cells[0] : nullptr;
        const int refFrom = hasRef ? rows[0].startCol : 0, refTo = hasRef ? rows[0].endCol : 0;
        const AlignColumn* const cv = cols.data();
        int e = layFrom;
        while (e < layTo) {
            const char b = cv[e].colBase;
            // The group's columns, their consensus and reference bases counted in the same scan.
            int consCount = cv[e].consensus != '-' ? 1 : 0;
            int refCount = e >= refFrom && e < refTo && refCells[e].base != '-' ? 1 : 0;
            int end = e + 1;
            for (; end < layTo; end++) {
                const char k = cv[end].consensus;
                if (k != b && k != '-') break;
                consCount += k != '-' ? 1 : 0;
                refCount += end >= refFrom && end < refTo && refCells[end].base != '-' ? 1 : 0;
            }
            int kept = end - 1;
            while (kept > e && cv[kept].consensus == '-' && cv[kept].colBase != b) kept--;
            setGroup(e, kept);
            cols[size_t(e)].consNmerLen = hasRef ? refCount : consCount;
            cols[size_t(e)].refNmerLen = hasRef ? refCount : 0;
            if (kept + 1 < end) {
                setGroup(kept + 1, end - 1);
                cols[size_t(kept + 1)].consNmerLen = 0;
                cols[size_t(kept + 1)].refNmerLen = 0;
            }
            e = end;
        }
        return;
    }

    // Mode 2: reference homopolymer numbers.
    if (hasRef) {
        AlignCell* rc = cells[0];
        int num = 0;
        char prev = 0;
        for (int c = rows[0].startCol; c < rows[0].endCol; c++) {
            if (rc[c].base != '-') {
                if (rc[c].base != prev) num++;
                prev = rc[c].base;
            }
            rc[c].flowIndex = uint16_t(num);
        }
    }
    // Homopolymer runs per row.
    for (int r = 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        AlignCell* rc = cells[r];
        int c = row.startCol;
        while (c < row.endCol) {
            const uint16_t v = rc[c].flowIndex;
            int e = c + 1;
            while (e < row.endCol && rc[e].flowIndex == v) e++;
            if (v != 0)
                while (e < row.endCol && rc[e].flowIndex == 0) e++;
            for (int k = c; k < e; k++) {
                rc[k].nmerStart = uint16_t(c);
                rc[k].nmerEnd = uint16_t(e - 1);
            }
            c = e;
        }
    }
    // Groups by the reads' votes.
    if (nmerEndVotes.capacity() < 100) nmerEndVotes.reserve(100);
    if (nmerEndVotesAll.capacity() < 100) nmerEndVotesAll.reserve(100);
    int c = 0;
    while (c < numCols) {
        nmerEndVotes.clear();
        nmerEndVotesAll.clear();
        const AlignColumn& col = cols[size_t(c)];
        if (col.firstRow != INTNULL) {
            for (int r = col.firstRow; r < col.endRow; r++) {
                const AlignRow& row = rows[size_t(r)];
                if (row.isRef || c < row.startCol || c >= row.endCol) continue;
                const AlignCell& cell = cells[r][c];
                addVote(nmerEndVotesAll, cell.nmerEnd + 1);
                if (cell.nmerStart == c && (cell.nmerEnd + 1 < row.endCol || cell.nmerEnd + 1 == numCols))
                    addVote(nmerEndVotes, cell.nmerEnd + 1);
            }
        }
        int E = !nmerEndVotes.empty() ? topVote(nmerEndVotes)
                : !nmerEndVotesAll.empty() ? topVote(nmerEndVotesAll) : c + 1;
        int nmerEndCol = E - 1;
        const int col0 = c;
        (void)col0;
        SAFE_ASSERT(nmerEndCol >= col0);
        while (nmerEndCol > c && cols[size_t(nmerEndCol)].colBase != cols[size_t(c)].colBase) nmerEndCol--;
        setGroup(c, nmerEndCol);
        if (nmerEndCol < E - 1) setGroup(nmerEndCol + 1, E - 1);
        c = E;
    }
    // Edge padding.
    for (int r = 0; r < numRows; r++) {
        AlignRow& row = rows[size_t(r)];
        AlignCell* rc = cells[r];
        const bool counts = !(r == 0 && row.isRef);
        auto mark = [&](int k) {
            AlignColumn& ac = cols[size_t(k)];
            if (!counts) return;
            if (ac.firstRow == INTNULL || ac.firstRow > r) ac.firstRow = r;
            if (ac.endRow < r) ac.endRow = r;
        };
        if (row.startCol > 0 && row.endCol > row.startCol && row.startCol <= row.leftExt) {
            const int old = row.startCol;
            for (int k = old - 1; k >= 0; k--) {
                rc[k] = rc[k + 1];
                rc[k].base = '-';
                rc[k].signal = 0;
                rc[k].nmerStart = 0;
                rc[k].nmerEnd = uint16_t(old - 1);
                mark(k);
            }
            row.startCol = 0;
        }
        if (row.endCol < numCols && row.endCol > row.startCol && row.endCol + row.rightExt >= numCols) {
            const int pos = row.seqEnd == INTNULL ? 0 : (row.isReverse ? row.seqEnd - 1 : row.seqEnd + 1);
            for (int k = row.endCol; k < numCols; k++) {
                rc[k] = rc[k - 1];
                rc[k].base = '-';
                rc[k].seqPos = pos;
                mark(k);
            }
            row.endCol = numCols;
        }
    }
    // Group lengths and reference states.
    int s = 0;
    while (s < numCols) {
        const int e = cols[size_t(s)].nmerEndCol;
        int consCount = 0, refCount = 0;
        for (int k = s; k <= e; k++) {
            if (cols[size_t(k)].consensus != '-') consCount++;
            if (refBase(k) != '-') refCount++;
        }
        cols[size_t(s)].consNmerLen = consCount;
        cols[size_t(s)].refNmerLen = hasRef ? refCount : 0;
        if (hasRef && s >= rows[0].startCol && s < rows[0].endCol) {
            AlignCell& rcell = cells[0][s];
            rcell.nmerLen = uint8_t(std::min(refCount, 255));
            int mode;
            if (refCount == 0) {
                mode = 2;
            } else {
                bool one = refBase(s) != '-' && refBase(s) == cols[size_t(s)].colBase;
                for (int k = s; k <= e && one; k++)
                    if (refBase(k) != '-' && cells[0][k].flowIndex != rcell.flowIndex) one = false;
                if (!one) mode = 5;
                else if (refCount < consCount) mode = 4;
                else if (refCount > consCount) mode = 3;
                else mode = 1;
            }
            rcell.snpMode = uint8_t(mode);
        }
        s = e + 1;
    }
}

void Alignment::setDuplicates(ChordMatrix* matrix) {
    const Context* ctx = seqCache->getContext();
    auto addUnique = [&](const AlignRow& row) {
        SAFE_ASSERT(row.startCol >= 0 && row.endCol <= numCols);
        for (int c = row.startCol; c < row.endCol; c++) cols[size_t(c)].uniqueDepth++;
    };
    if (signalMode != 2 || ctx->udFlag) {
        // Every row is its own representative: the unique depth counts the covering rows.
        std::vector<int32_t>& delta = uniqueDelta_;
        if (delta.size() < size_t(numCols) + 1) delta.resize(size_t(numCols) + 1);
        std::fill(delta.begin() + layFrom_, delta.begin() + layTo_ + 1, 0);
        for (int r = 0; r < numRows; r++) {
            AlignRow& row = rows[size_t(r)];
            row.dupRow = r;
            row.dupCount = 1;
            if (row.isRef) continue;
            SAFE_ASSERT(row.startCol >= 0 && row.endCol <= numCols);
            if (row.startCol >= row.endCol) continue;
            delta[size_t(row.startCol)]++;
            delta[size_t(row.endCol)]--;
        }
        int32_t depth = 0;
        for (int c = layFrom_; c < layTo_; c++) {
            depth += delta[size_t(c)];
            cols[size_t(c)].uniqueDepth += depth;
        }
        return;
    }
    for (int r = 0; r < numRows; r++) {
        rows[size_t(r)].dupRow = INTNULL;
        rows[size_t(r)].dupCount = 0;
    }
    if (numRows > 0 && rows[0].isRef) {
        rows[0].dupRow = 0;
        rows[0].dupCount = 1;
    }
    if (dupGroup.capacity() < 100) dupGroup.reserve(100);
    for (int j = 0; j < numRows; j++) {
        AlignRow& rj = rows[size_t(j)];
        if (rj.dupRow != INTNULL) continue;
        dupGroup.clear();
        dupGroup.push_back(j);
        int rep = j;
        int repScore = matrix->getSeqDiffScore(rj.seqId);
        const bool rev = rj.isReverse != 0;
        const int keyCol = rev ? rj.endCol - 1 : rj.startCol;
        for (int r = j + 1; r < numRows; r++) {
            AlignRow& rr = rows[size_t(r)];
            if (rr.dupRow != INTNULL || rr.isReverse != rj.isReverse) continue;
            const int col = rev ? rr.endCol - 1 : rr.startCol;
            if (cols[size_t(col)].nmerStartCol != cols[size_t(keyCol)].nmerStartCol) continue;
            const int a = rev ? rr.seqEnd : rr.seqStart, b = rev ? rj.seqEnd : rj.seqStart;
            if (a == INTNULL || b == INTNULL || std::abs(a - b) > 2) continue;
            dupGroup.push_back(r);
            rr.dupRow = j;  // marks it taken
            const int score = matrix->getSeqDiffScore(rr.seqId);
            if (score > repScore) {
                rep = r;
                repScore = score;
            }
        }
        for (int m : dupGroup) {
            rows[size_t(m)].dupRow = rep;
            rows[size_t(m)].dupCount = int(dupGroup.size());
        }
        addUnique(rows[size_t(rep)]);
    }
}

void Alignment::setConsSnpMode(int loadReads) { _setSnpModes(loadReads, false); }

void Alignment::_setSnpModes(int loadReads, bool forSignals) {
    if (signalMode < 1 || signalMode > 3) return;
    const bool refMode0 = numRows > 0 && rows[0].isRef;
    // What the cell loop reads of a column, in 12 bytes a column instead of the wide column
    // records and the reference row's cells: group marks, base, group lengths, and the
    // reference's base and state there.
    if (groupInfo_.size() < size_t(numCols)) groupInfo_.resize(size_t(numCols));
    {
        const AlignCell* refCells = refMode0 ? cells[0] : nullptr;
        const int refStart = refMode0 ? rows[0].startCol : 0, refEnd = refMode0 ? rows[0].endCol : 0;
        // Only the columns holding read states are read. A group of one column followed by a
        // group start (or by no filled column) is marked 7, the start of a group of two
        // followed alike 9.
        const int from = std::max(0, statesFrom_), to = std::min(numCols, statesTo_);
        const AlignColumn* const cv = cols.data();
        GroupInfo* const gv = groupInfo_.data();
        // A column's record, told whether it and the next column start a group; its mark is
        // returned, to be written once the next column's is known. The passes for the signals
        // read nothing of the reference.
        auto column = [&](auto kSignals, int c, unsigned starts, unsigned next) {
            const AlignColumn& col = cv[c];
            GroupInfo& gi = gv[c];
            const unsigned ends = col.nmerEndCol == c ? 1u : 0u;
            gi.colBase = col.colBase;
            gi.consNmerLen = col.consNmerLen;
            if constexpr (!decltype(kSignals)::value) {
                gi.refNmerLen = col.refNmerLen;
                const bool inRef = refMode0 && c >= refStart && c < refEnd;
                gi.refBase = inRef ? refCells[c].base : '-';
                gi.refSnpMode = inRef ? refCells[c].snpMode : 0;
            }
            return starts | ends << 1 | (starts & ends & next) << 2;
        };
        auto columns = [&](auto kSignals) {
            if (from >= to) return;
            unsigned starts = cv[from].nmerStartCol == from ? 1u : 0u, before = 0;
            for (int c = from; c < to; c++) {
                const unsigned next = c + 1 == to || cv[c + 1].nmerStartCol == c + 1 ? 1u : 0u;
                const unsigned mark = column(kSignals, c, starts, next);
                // 1 before 2: a group of two columns.
                if (c > from) gv[c - 1].mark = uint8_t(before | (unsigned(before == 1) & unsigned(mark == 2) & next) << 3);
                before = mark;
                starts = next;
            }
            gv[to - 1].mark = uint8_t(before);
        };
        if (forSignals) columns(std::true_type());
        else columns(std::false_type());
    }
    // The per-cell state machine, compiled once for each (reads loaded, reference row, states
    // for the signals only, quality weights read) set.
    // With kCells (1: from the read's flows, 2: from its bases' runs) the pass also gives each
    // base cell its flow index, signal, end flag and default scores, as _setCellStates does for
    // a read without quality weights, in the same loop.
    // Out of line: inlined, the variants leave the pass's loop short of registers.
    auto rowPass = [&](auto kLoad, auto kRef, auto kSignals, auto kCells, auto kQuals, AlignRow& row, AlignCell* rc,
                       int startCol, int stopCol) __attribute__((noinline)) {
        constexpr bool loadReads = decltype(kLoad)::value;
        constexpr bool withQuals = decltype(kQuals)::value;
        constexpr bool refMode = decltype(kRef)::value;
        constexpr bool signalsOnly = decltype(kSignals)::value;
        constexpr int cellKind = decltype(kCells)::value;
        constexpr bool cellStates = cellKind != 0;
        // Locals, not members: the cell stores are byte stores, which could alias any member.
        const GroupInfo* gv = groupInfo_.data();
        const int endCol = row.endCol;
        const int len = withQuals ? row.seq->getLength() : 0;
        // Copies in locals, which the cell stores cannot alias: kept in registers or reloaded
        // from a spill slot, not through the objects after each store.
        CellSource rowSrc(cellStates ? row.seq : nullptr);
        // The base positions of the pass's cells (in order along the row, within the read's
        // span) checked once for the flow look-ups.
        if (cellKind == 1 && row.seqStart != INTNULL && startCol < stopCol) {
            const int lo = std::min(row.seqStart, row.seqEnd), hi = std::max(row.seqStart, row.seqEnd);
            const int p0 = rc[startCol].seqPos, p1 = rc[stopCol - 1].seqPos;
            rowSrc.checkPositions(std::max(lo, std::min(p0, p1)), std::min(hi, std::max(p0, p1)));
        }
        // A copy whose address no call takes: its fields stay apart from the cells.
        const CellSource src = rowSrc;
        const ReadGroupScores::QualityView quals = groupScores_.qualityView();
        RunSource runs(cellKind == 2 ? row.seq : nullptr, row.isReverse, runBases_);
        // The group's start cell gives its first position and base when they are needed (its
        // position is not written here): two registers fewer in the loop.
        int S = 2, R = 2, n = 0, f = 0, fR = 0, p2 = 0, g = startCol, gLen = 0;
        // Positions up to qualEnd have table scores: the group's quality without clamping.
        const unsigned qualEnd = unsigned(std::min(len, quals.qlen));
        // startCol is the row's first column or a group start: the states reset there alike.
        const bool atRowStart = startCol == row.startCol;
        // A group starts in state 7 at the row's first column and when it holds the row's last
        // one (it starts at lastStart then; none of the pass's groups does when the row goes on
        // past them), else in 2: 2 just for the starts in [twoFrom, twoFrom + twoSpan).
        const int lastStart = endCol == stopCol && startCol < stopCol ? cols[size_t(endCol - 1)].nmerStartCol
                                                                      : std::numeric_limits<int>::max();
        const int twoFrom = atRowStart ? startCol + 1 : startCol;
        const unsigned twoSpan = lastStart > twoFrom ? unsigned(lastStart - twoFrom) : 0u;
        // A group's states and scores into its first cell; its bases lie at p1..p2.
        auto writeGroup = [&](AlignCell& gcell, int S, int R, int n, int f, int p1, int p2) {
            gcell.nmerLen = uint8_t(std::min(n, 255));
            gcell.snpMode = uint8_t(S);
            gcell.snpModeVsRef = uint8_t(R);
            gcell.flowIndex = uint16_t(f);
            if constexpr (withQuals) {
                int a = std::min(p1, p2), b = std::max(p1, p2), q;
                // Both in [1, qualEnd]: a - 1 and qualEnd - b not negative, one sign test.
                if (((a - 1) | (int(qualEnd) - b)) >= 0) {
                    q = quals.tableExpQuality(a, b);
                } else {
                    // Positions of a group past the read's end (padding) are taken at the end.
                    if (unsigned(a - 1) >= unsigned(len) || unsigned(b - 1) >= unsigned(len)) {
                        a = std::min(std::max(a, 1), len);
                        b = std::min(std::max(b, 1), len);
                    }
                    q = quals.expQualityOrdered(a, b);
                }
                // As below: for the signals the flag is clear, the byte written whole.
                if (signalsOnly) gcell.diffFlag = 0;
                gcell.quality2 = uint8_t(std::min(q, 127));
                if (!signalsOnly) {
                    const int ca = groupScores_.cafie(a);
                    const int cf = a == b ? ca : std::max(ca, groupScores_.cafie(b));
                    gcell.cafieScore = uint8_t(std::min(std::max(cf, n), 255));
                }
            } else {
                if (!signalsOnly) gcell.cafieScore = uint8_t(std::min(n, 255));
                // For the signals the cells are fresh from the layout, the flag clear: one
                // byte store instead of a merge.
                if (signalsOnly) gcell.diffFlag = 0;
                gcell.quality2 = 20;
            }
        };
        // A group starts at c, or the row starts inside one (c == startCol: taken before the
        // loop, so that the loop tests the mark only; again at a marked startCol, alike).
        auto startGroup = [&](int c) {
            const GroupInfo& gc = gv[c];
            g = c;
            gLen = gc.consNmerLen;  // read here, where the column is at hand
            S = unsigned(c - twoFrom) < twoSpan ? 2 : 7;
            R = 2;
            n = 0;
            f = fR = 0;
            p2 = rc[c].seqPos;
        };
        // A base cell's end flag and flow index; with kCells its flow, signal and default
        // scores are set first.
        auto baseCell = [&](AlignCell& cell, unsigned& inEnd, unsigned& fi) {
            if (cellStates) {
                inEnd = src.inEnd(cell.seqPos);
                fi = unsigned(uint16_t(cellKind == 1 ? src.setFlow(cell) : runs.setRun(cell)));
                CellSource::setDefaultScores(cell, inEnd);
            } else {
                inEnd = cell.inEndNmer;
                fi = cell.flowIndex;
            }
        };
        // A direct step's first base: 6 (N), 7 (outside the span or in the end n-mer), 5 (another
        // base than the group's) or 1 (the group's base, f1 its flow; else f1 is 0).
        auto leadState = [&](const AlignCell& cell, const GroupInfo& gc, int c, unsigned inEnd, unsigned fi,
                             int& f1) {
            f1 = 0;
            if (cell.base == 'N') return 6;
            if (unsigned(c - twoFrom) >= twoSpan || inEnd) return 7;
            if (cell.base != gc.colBase) return 5;
            f1 = int(fi);
            return 1;
        };
        if (startCol < stopCol) startGroup(startCol);
        // The column's group record and cell by pointers of their own, stepped with c.
        const GroupInfo* gp = gv + startCol;
        AlignCell* cp = rc + startCol;
        for (int c = startCol; c < stopCol; c++, gp++, cp++) {
            const GroupInfo& gc = *gp;
            const unsigned mark = gc.mark;
            AlignCell& cell = *cp;
            if constexpr (loadReads && !refMode) {
                // A base alone in its group, the next column starting another: its states at
                // once, the pass's own left as they are (the next column resets them).
                if (mark == 7 && cell.base != '-') {
                    unsigned inEnd, fi;
                    baseCell(cell, inEnd, fi);
                    int f1;
                    int S1 = leadState(cell, gc, c, inEnd, fi, f1);
                    if (S1 == 1) S1 = lengthState(1, gc.consNmerLen);
                    const int p = cell.seqPos;
                    writeGroup(cell, S1, 2, 1, f1, p, p);
                    continue;
                }
                // Two bases in a group of two columns, the next column starting another (mark 9):
                // the same.
                if (mark == 9 && c + 1 < stopCol && cell.base != '-' && cp[1].base != '-') {
                    AlignCell& next = cp[1];
                    unsigned inEnd, fi;
                    baseCell(cell, inEnd, fi);
                    int f1;
                    int S1 = leadState(cell, gc, c, inEnd, fi, f1);
                    baseCell(next, inEnd, fi);
                    if (next.base == 'N') {
                        S1 = 6;
                    } else if (S1 == 1) {
                        S1 = int(fi) != f1 ? 5 : lengthState(2, gc.consNmerLen);
                    }
                    writeGroup(cell, S1, 2, 2, f1, cell.seqPos, next.seqPos);
                    c++;
                    gp++;
                    cp++;
                    continue;
                }
            }
            if ((mark & 1) != 0) startGroup(c);
            if (loadReads && cell.base != '-') {
                unsigned inEnd, fi;
                baseCell(cell, inEnd, fi);
                n++;
                p2 = cell.seqPos;
                if (cell.base == 'N') {
                    S = 6;
                } else if (S == 2) {
                    S = 7;
                    if (!inEnd) {
                        if (c == g && cell.base == gc.colBase) {
                            S = 1;
                            f = int(fi);
                        } else {
                            S = 5;
                        }
                    }
                } else if (S == 1 && int(fi) != f) {
                    S = 5;
                }
                if (refMode) {
                    if (cell.base == 'N') {
                        R = 6;
                    } else if (R == 2) {
                        R = 7;
                        if (!inEnd) {
                            const GroupInfo& gg = gv[g];
                            const bool ok = gg.refBase == cell.base || gg.refSnpMode == 2;
                            if (ok) {
                                R = 1;
                                fR = int(fi);
                            } else {
                                R = 5;
                            }
                        }
                    } else if (R == 1 && int(fi) != fR) {
                        R = 5;
                    }
                }
            }
            if ((mark & 2) != 0) {
                if (S == 1) S = lengthState(n, gLen);
                if (refMode && R == 1) {
                    const GroupInfo& gg = gv[g];
                    R = gg.refSnpMode == 5 ? 5 : lengthState(n, gg.refNmerLen);
                }
                writeGroup(rc[g], S, R, n, f, rc[g].seqPos, p2);
            }
        }
    };
    using T = std::true_type;
    using F = std::false_type;
    using C0 = std::integral_constant<int, 0>;
    using C1 = std::integral_constant<int, 1>;
    using C2 = std::integral_constant<int, 2>;
    // The rows' reads were decoded a while ago and their tables are cold: fetched ahead in three
    // steps, each needing what the one before brought in: three rows on the read record, two
    // rows on what the row's bases read (scores when weights are read, flow indexes, or the
    // packed bases a read without flows has its runs from), one row on their flows' signals.
    const bool qualsRead = signalMode == 2 || refMode0;
    auto readAt = [&](int r) -> const Sequence* {
        if (r >= numRows) return nullptr;
        const AlignRow& row = rows[size_t(r)];
        return row.isRef || row.seqStart == INTNULL ? nullptr : row.seq;
    };
    // The row's bases as indexes [lo, hi) into its read's per-base tables.
    auto baseSpan = [&](const Sequence* s, int r) {
        const AlignRow& row = rows[size_t(r)];
        return std::make_pair(size_t(std::max(0, s->clipOffset + std::min(row.seqStart, row.seqEnd) - 1)),
                              size_t(std::max(0, s->clipOffset + std::max(row.seqStart, row.seqEnd))));
    };
    auto fetchAhead = [&](int r) {
        if (const Sequence* s3 = readAt(r + 3)) {
            prefetchLine(s3);
            prefetchLine(&s3->bases);
        }
        if (const Sequence* s2 = readAt(r + 2)) {
            const auto [lo, hi] = baseSpan(s2, r + 2);
            if (qualsRead && s2->quals != nullptr && hi <= size_t(std::max(0, s2->numQualityScores)))
                prefetchLines(s2->quals + lo, s2->quals + hi);
            if (!s2->flowIndex.empty()) {
                if (hi <= s2->flowIndex.size()) prefetchLines(s2->flowIndex.data() + lo, s2->flowIndex.data() + hi);
                // The end runs, not yet found, are read from the packed bases at the read's ends.
                const CompressedSimpleDNA& b = s2->bases;
                if (forSignals && s2->firstRunLength == 0 && s2->length > 0 && !b.twoBitsFlag) {
                    const int first = s2->clipOffset, last = first + s2->length - 1;
                    if (first >= 0 && last < b.packedCount) {
                        prefetchLine(b.words + first / 5);
                        prefetchLine(b.words + last / 5);
                    }
                }
            } else if (forSignals) {
                const CompressedSimpleDNA& b = s2->bases;
                if (b.twoBitsFlag) prefetchLines(b.twoBitBytes, b.twoBitBytes + b.packedCount / 4);
                else prefetchLines(b.words, b.words + b.packedCount / 5);
            }
        }
        if (const Sequence* s1 = readAt(r + 1)) {
            const auto [lo, hi] = baseSpan(s1, r + 1);
            if (lo < hi && hi <= s1->flowIndex.size()) {
                const size_t f0 = s1->flowIndex[lo], f1 = s1->flowIndex[hi - 1];
                const size_t a = std::min(f0, f1), b = std::max(f0, f1);
                if (a >= 1 && b <= s1->flowgram.size())
                    prefetchLines(s1->flowgram.data() + a - 1, s1->flowgram.data() + b);
            }
        }
    };
    for (int r = 0; r < numRows; r++) {
        if (loadReads) fetchAhead(r);
        AlignRow& row = rows[size_t(r)];
        if (row.isRef || !_rowUsed(row)) continue;
        // Only the groups touching a used range read states (statesFrom_ is such a group's start).
        const int a = std::max(row.startCol, statesFrom_), b = std::min(row.endCol, statesTo_);
        if (a >= b) continue;
        AlignCell* rc = cells[r];
        // For the signals the row's read states come here, while its cells are at hand: those
        // of a read without quality weights in the state pass itself.
        const bool loaded = forSignals && _rowLoaded(row, loadReads != 0);
        const bool fused = loaded && !(signalMode == 2 && row.hasQuals);
        if (loaded && !fused) _setCellStates(row, rc, a, b);
        const bool withQuals = loadReads && row.hasQuals && row.seq != nullptr && (signalMode == 2 || refMode0);
        if (withQuals) groupScores_.load(*row.seq, !forSignals);  // signals read no carry-forward scores
        // Weights are read only with the reads loaded.
        auto pass = [&](auto kLoad, auto kRef, auto kSignals, auto kCells) {
            if constexpr (decltype(kLoad)::value) {
                if (withQuals) rowPass(kLoad, kRef, kSignals, kCells, T(), row, rc, a, b);
                else rowPass(kLoad, kRef, kSignals, kCells, F(), row, rc, a, b);
            } else {
                rowPass(kLoad, kRef, kSignals, kCells, F(), row, rc, a, b);
            }
        };
        if (forSignals) {
            if (fused && row.hasFlows) pass(T(), F(), T(), C1());
            else if (fused) pass(T(), F(), T(), C2());
            else if (loadReads) pass(T(), F(), T(), C0());
            else pass(F(), F(), T(), C0());
        } else if (loadReads) {
            if (refMode0) pass(T(), T(), F(), C0());
            else pass(T(), F(), F(), C0());
        } else {
            if (refMode0) pass(F(), T(), F(), C0());
            else pass(F(), F(), F(), C0());
        }
    }
}

void Alignment::setAvgQualityScore() {
    if (signalMode != 2) return;
    for (int r = 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        AlignCell* rc = cells[r];
        int b = -1;
        for (int c = row.startCol; c < row.endCol; c++) {
            if (rc[c].base == '-') continue;
            if (c > b + 1) {
                const int from = b < 0 ? row.startCol : b + 1;
                const int q = b < 0 ? rc[c].quality : (rc[b].quality + rc[c].quality) / 2;
                const int q2 = b < 0 ? rc[c].quality2 : (rc[b].quality2 + rc[c].quality2) / 2;
                for (int k = from; k < c; k++) {
                    rc[k].quality = uint8_t(q);
                    rc[k].quality2 = uint8_t(q2);
                }
            }
            b = c;
        }
        if (b < 0) continue;
        for (int k = b + 1; k < row.endCol; k++) {
            rc[k].quality = rc[b].quality;
            rc[k].quality2 = rc[b].quality2;
        }
    }
}

bool Alignment::getNucFreqs(int col, std::vector<std::pair<int, int>>& freqs) const {
    for (int r = 0; r < numRows; r++) {
        const AlignRow& row = rows[size_t(r)];
        if (row.isRef || col < row.startCol || col >= row.endCol) continue;
        const int n = SeqUtil::charToThreeBits(cells[r][col].base);
        SAFE_ASSERT(0 <= n && n <= 5);
        if (row.isReverse == 0) freqs.at(size_t(n)).first += 1;
        else freqs.at(size_t(n)).second += 1;
    }
    return true;
}

void Alignment::printSignalDistribution(FILE* file, int col) const {
    SAFE_ASSERT(file != nullptr);
    fprintf(file, "\nSignal Distribution:\n");
    std::map<int, int> hist;
    getSignalsAtCol(hist, cols[size_t(col)].nmerStartCol);
    writeSignalHistogram(file, hist);
}

void Alignment::getSignalsAtCol(std::map<int, int>& out, int col) const {
    // The scan stops at the first row that starts more than five columns before the column,
    // so nothing is gathered.
    int r = (numRows > 0 && rows[0].isRef) ? 1 : 0;
    while (r < numRows && rows[size_t(r)].startCol + 5 < col) r++;
    (void)out;
}

void Alignment::writeSignalHistogram(FILE* file, const std::map<int, int>& hist) {
    SAFE_ASSERT(file != nullptr);
    int stars = 0;
    bool first = true;
    int prev = 0;
    for (const auto& kv : hist) {
        const int d = first ? 0 : kv.first - prev;
        if (d > 60) {
            fprintf(file, "\n");
        } else if (d > 10) {
            for (int v = prev + 10; v < kv.first; v += 10) fprintf(file, "\t%.1f: [0 ]\n", v / 100.0);
        }
        fprintf(file, "\t%.1f: [%-2d] ", kv.first / 100.0, kv.second);
        const int n = std::min(kv.second, 80);
        for (int i = 0; i < n; i++) fputc('*', file);
        stars += n;
        if (kv.second <= 80) fprintf(file, "\n");
        else fprintf(file, "(%d)\n", kv.second);
        prev = kv.first;
        first = false;
    }
    fprintf(file, "TOTAL: %d\n\n", stars);
}
