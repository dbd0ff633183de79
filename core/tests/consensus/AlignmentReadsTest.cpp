#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Fnv64.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"
#include "SimAlignSetup.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"

// Simulated reads decoded through the read store: flows, signals, qualities and states.
TEST(AlignmentReads, LoadedReadsCarryFlowsQualitiesAndStates) {
    SimAlignSetup s(7, 3000, 15.0, 200, 500, 0.5);
    ASSERT_GT(s.numLaid, 150);
    std::vector<ChordRegion> regs(s.regions.begin() + 1, s.regions.begin() + 3);
    Alignment a;
    a.set(s.g.matrix, regs, true, 2);
    ASSERT_GT(a.numRows, 10);
    int checked = 0, clean = 0, groupsSeen = 0, nonRefMatch = 0, colsSeen = 0;
    for (int r = 0; r < a.numRows; r++) {
        const AlignRow& row = a.rows[size_t(r)];
        ASSERT_TRUE(row.seq != nullptr);
        EXPECT_TRUE(row.hasFlows);
        EXPECT_TRUE(row.hasQuals);
        for (int c = row.startCol; c < row.endCol; c++) {
            const AlignCell& cell = a.cells[r][c];
            if (cell.base == '-') continue;
            // The cell's base is the read's base at its position.
            stringbuffer b;
            row.seq->getSubstring(b, cell.seqPos, cell.seqPos);
            char want = b[0];
            if (row.isReverse) want = "TGCA"[std::string("ACGT").find(want)];
            EXPECT_EQ(cell.base, want);
            if (a.cols[size_t(c)].nmerStartCol != c) {
                EXPECT_EQ(cell.signal, row.seq->getFlowSignalAtBase(cell.seqPos));
                EXPECT_EQ(cell.quality, row.seq->getRawQualityScore(cell.seqPos));
            }
            checked++;
        }
        // A gap takes the position of the read's next base in column order.
        int next = row.isReverse ? row.seqEnd - 1 : row.seqEnd + 1;
        for (int c = row.endCol - 1; c >= row.startCol; c--) {
            const AlignCell& cell = a.cells[r][c];
            if (cell.base == '-') EXPECT_EQ(cell.seqPos, next) << r << " " << c;
            else next = cell.seqPos;
        }
        for (int c = row.startCol; c < row.endCol; c = a.cols[size_t(c)].nmerEndCol + 1) {
            if (a.cols[size_t(c)].nmerStartCol != c) continue;
            groupsSeen++;
            if (a.cells[r][c].snpMode == 1) clean++;
        }
    }
    EXPECT_GT(checked, 2000);
    EXPECT_GT(clean * 10, groupsSeen * 8);  // low noise: most groups are clean runs
    // The majority consensus follows the genome where coverage is good.
    std::string cons;
    for (int c = 0; c < a.numCols; c++)
        if (a.cols[size_t(c)].consensus != '-') cons += a.cols[size_t(c)].consensus;
    for (size_t i = 0; i + 50 < cons.size(); i += 50) {
        colsSeen++;
        if (s.genome.find(cons.substr(i, 30)) != std::string::npos) nonRefMatch++;
    }
    EXPECT_GT(nonRefMatch * 10, colsSeen * 9);
    // Re-set reuses every buffer.
    AlignCell* row0 = a.cells[0];
    a.set(s.g.matrix, regs, true, 2);
    EXPECT_EQ(a.cells[0], row0);
}

// A group's weight is its read's expected quality over the group's positions (its first
// cell's and its last base's), clamped to the read.
TEST(AlignmentReads, GroupWeightsAreTheReadsExpectedQuality) {
    SimAlignSetup s(11, 3000, 15.0, 200, 500, 0.5);
    std::vector<ChordRegion> regs(s.regions.begin() + 1, s.regions.begin() + 4);
    Alignment a;
    a.set(s.g.matrix, regs, true, 2);
    ASSERT_GT(a.numRows, 10);
    int groups = 0;
    for (int r = 0; r < a.numRows; r++) {
        const AlignRow& row = a.rows[size_t(r)];
        if (row.isRef || !row.hasQuals || row.seq == nullptr) continue;
        const int len = row.seq->getLength();
        const AlignCell* rc = a.cells[r];
        for (int c = row.startCol; c < row.endCol;) {
            const int e = a.cols[size_t(c)].nmerEndCol;
            if (e >= row.endCol) break;  // the group runs past the row: not finished there
            int p2 = rc[c].seqPos;
            for (int k = c; k <= e; k++)
                if (rc[k].base != '-') p2 = rc[k].seqPos;
            int x = std::min(rc[c].seqPos, p2), y = std::max(rc[c].seqPos, p2);
            if (x < 1 || y > len) {
                x = std::min(std::max(x, 1), len);
                y = std::min(std::max(y, 1), len);
            }
            ASSERT_EQ(int(rc[c].quality2), std::min(row.seq->getExpQualityScore(x, y), 127)) << r << " " << c;
            groups++;
            c = e + 1;
        }
    }
    EXPECT_GT(groups, 3000);
}

namespace {

std::string bases(const Alignment& a) {
    std::string s;
    for (int c = 0; c < a.numCols; c++)
        if (a.cols[size_t(c)].consensus != '-') s += a.cols[size_t(c)].consensus;
    return s;
}

}  // namespace

// The stretch laid out reverse-complemented (regions in reverse order, each flipped) shows the
// reverse complement of the same majority bases, row for row.
TEST(AlignmentReads, FlippedStretchMirrorsTheForwardOne) {
    SimAlignSetup s(11, 2500, 12.0, 200, 400, 0.5);
    std::vector<ChordRegion> fwd(s.regions.begin() + 1, s.regions.begin() + 4);
    std::vector<ChordRegion> rev(fwd.rbegin(), fwd.rend());
    for (ChordRegion& r : rev) r.flipFlag = true;
    for (int mode : {0, 2}) {
        Alignment a, b;
        a.set(s.g.matrix, fwd, true, mode);
        b.set(s.g.matrix, rev, true, mode);
        ASSERT_EQ(a.numRows, b.numRows);
        ASSERT_EQ(a.numCols, b.numCols);
        EXPECT_EQ(FlowSim::reverseComplement(bases(a)), bases(b)) << mode;
        int sameRows = 0;
        for (int r = 0; r < a.numRows; r++) {
            const int rb = b.getRowNum(a.rows[size_t(r)].seqId);
            ASSERT_GE(rb, 0);
            EXPECT_EQ(a.rows[size_t(r)].isReverse, 1 - b.rows[size_t(rb)].isReverse);
            stringbuffer x, y;
            a.getAlignedSeq(r, x, 0, a.numCols);
            b.getAlignedSeq(rb, y, 0, b.numCols);
            std::string xs, ys;
            for (int i = 0; i < x.getLen(); i++) if (x[i] != '-') xs += x[i];
            for (int i = 0; i < y.getLen(); i++) if (y[i] != '-') ys += y[i];
            EXPECT_EQ(FlowSim::reverseComplement(xs), ys);
            sameRows += a.rows[size_t(r)].seqStart == b.rows[size_t(rb)].seqEnd;
        }
        EXPECT_EQ(sameRows, a.numRows);
    }
}

// Reads without flows (FASTA) take a cell's run start and length from the read's bases, on both
// strands, clipped or not, of any length: the cells agree with the read's own run queries.
TEST(AlignmentReads, ReadsWithoutFlowsTakeTheirRunsFromTheirBases) {
    HandChordGraph h;
    const std::string cols = HandChordGraph::randomBases(300, 5) + "AAAAACCCCGGGTTTTTT" +
                             HandChordGraph::randomBases(120, 6);
    Chord* c = h.chord(cols);
    struct Lay {
        int from, n;
        bool reverse;
        int clipLeft, clipRight;  // bases of the read outside its clip
    };
    const Lay lays[] = {{0, 150, false, 0, 0},  {40, 160, false, 0, 0}, {100, 150, true, 0, 0},
                        {250, 120, false, 0, 0}, {260, 150, true, 0, 0}, {290, 40, true, 0, 0},
                        {10, 143, false, 3, 2},  {120, 151, true, 1, 4},  {305, 37, false, 7, 0},
                        {200, 99, true, 0, 3}};
    std::vector<std::pair<std::string, std::string>> reads;
    for (size_t i = 0; i < sizeof lays / sizeof lays[0]; i++) {
        std::string b = cols.substr(size_t(lays[i].from), size_t(lays[i].n));
        if (lays[i].reverse) {
            std::reverse(b.begin(), b.end());
            for (char& x : b) x = x == 'A' ? 'T' : x == 'C' ? 'G' : x == 'G' ? 'C' : 'A';
        }
        b = std::string("CAGTGCA", size_t(lays[i].clipLeft)) + b + std::string("TGCA", size_t(lays[i].clipRight));
        reads.emplace_back("r" + std::to_string(i), b);
    }
    const int first = addTestReads(*h.g.store, h.g.dir.file("r.fna"), reads);
    for (size_t i = 0; i < sizeof lays / sizeof lays[0]; i++) {
        if (lays[i].clipLeft + lays[i].clipRight == 0) continue;
        SeqCacheMetadata& m = h.g.store->scmList[size_t(first) + i];
        m.setClipOffset(lays[i].clipLeft + 1);
        m.length = lays[i].n;
    }
    h.g.matrix->constructorPart2();
    for (size_t i = 0; i < sizeof lays / sizeof lays[0]; i++) {
        const Lay& l = lays[i];
        stringbuffer text;
        c->getColChars(text, l.from, l.n);
        const int id = first + int(i);
        ASSERT_TRUE(l.reverse ? h.g.matrix->addSeqToChord(c, l.from, l.n, id, l.n, 0, text)
                              : h.g.matrix->addSeqToChord(c, l.from, l.n, id, 1, l.n + 1, text));
    }
    Alignment a;
    for (int mode : {1, 2}) {
        a.set(h.g.matrix, c, true, mode);
        ASSERT_EQ(a.numRows, int(sizeof lays / sizeof lays[0]));
        int checked = 0;
        for (int r = 0; r < a.numRows; r++) {
            AlignRow& row = a.rows[size_t(r)];
            ASSERT_TRUE(row.seq != nullptr);
            EXPECT_FALSE(row.hasFlows);
            const Lay& l = lays[row.seqId - first];
            EXPECT_EQ(row.seq->clipOffset, l.clipLeft);
            EXPECT_EQ(row.seq->length, l.n);
            for (int col = row.startCol; col < row.endCol; col++) {
                const AlignCell& cell = a.cells[r][col];
                if (cell.base == '-') continue;
                // A group's first cell keeps its run start only in a clean group.
                if (a.cols[size_t(col)].nmerStartCol != col || cell.snpMode == 1) {
                    EXPECT_EQ(cell.flowIndex, row.seq->getNmerStartPos(cell.seqPos, row.isReverse)) << r << " " << col;
                }
                EXPECT_EQ(cell.signal, row.seq->getNmerSize(cell.seqPos) * 100) << r << " " << col;
                checked++;
            }
        }
        int bases = 0;
        for (const Lay& l : lays) bases += l.n;
        EXPECT_EQ(checked, bases);
    }
}

// Reads without flows, some with substitutions and an N, on both strands: an alignment set for
// a used range gives the cells of the groups touching it the read states of the whole one (runs,
// end flags, scores, n-mer states), and its calls there the same signals.
TEST(AlignmentReads, RangeStatesOfReadsWithoutFlowsAsTheWholeAlignment) {
    HandChordGraph h;
    const std::string cols = HandChordGraph::randomBases(300, 5) + "AAAAACCCCGGGTTTTTT" +
                             HandChordGraph::randomBases(200, 6);
    Chord* c = h.chord(cols);
    const int n = int(cols.size());
    std::mt19937 rng(9);
    struct Lay {
        int from, len;
        bool reverse;
        std::string text;  // the read's bases in column order
    };
    std::vector<Lay> lays;
    std::vector<std::pair<std::string, std::string>> reads;
    for (int i = 0; i < 40; i++) {
        Lay l;
        l.len = 60 + int(rng() % 100);
        l.from = int(rng() % unsigned(n - l.len));
        l.reverse = rng() % 2 == 1;
        l.text = cols.substr(size_t(l.from), size_t(l.len));
        // Substitutions, an N and deletions ('-' in the text), none at the read's ends.
        for (int k = int(rng() % 5); k-- > 0;) l.text[1 + rng() % unsigned(l.len - 2)] = "ACGTN-"[rng() % 6];
        std::string b;
        for (char x : l.text)
            if (x != '-') b += x;
        if (l.reverse) {
            std::reverse(b.begin(), b.end());
            for (char& x : b) x = x == 'A' ? 'T' : x == 'C' ? 'G' : x == 'G' ? 'C' : x == 'T' ? 'A' : 'N';
        }
        reads.emplace_back("r" + std::to_string(i), b);
        lays.push_back(l);
    }
    const int first = addTestReads(*h.g.store, h.g.dir.file("r.fna"), reads);
    h.g.matrix->constructorPart2();
    for (size_t i = 0; i < lays.size(); i++) {
        const Lay& l = lays[i];
        const stringbuffer text(l.text.c_str());
        const int id = first + int(i);
        const int bases = int(reads[i].second.size());
        ASSERT_TRUE(l.reverse ? h.g.matrix->addSeqToChord(c, l.from, l.len, id, bases, 0, text)
                              : h.g.matrix->addSeqToChord(c, l.from, l.len, id, 1, bases + 1, text));
    }
    Alignment whole, part;
    whole.set(h.g.matrix, c, true, 1);
    ASSERT_EQ(whole.numRows, int(lays.size()));
    whole.computeConsensusSignals();
    std::vector<ChordRegion> regs(1);
    regs[0].chordId = c->getId();
    regs[0].endCol = n;
    int cellsSeen = 0, states[8] = {};
    struct Range {
        int from, to;
    };
    for (const Range& r : {Range{0, n}, Range{0, 1}, Range{100, 250}, Range{300, 318}, Range{n - 40, n},
                           Range{151, 152}}) {
        SCOPED_TRACE(r.from);
        part.set(h.g.matrix, regs, true, 1, r.from, r.to);
        part.computeConsensusSignals(r.from, r.to);
        const int groupFrom = whole.cols[size_t(r.from)].nmerStartCol;
        const int groupTo = whole.cols[size_t(r.to - 1)].nmerEndCol + 1;
        // Rows left out do not reach the groups; the others keep their order.
        for (int w = 0, q = 0; w < whole.numRows; w++) {
            const AlignRow& wr = whole.rows[size_t(w)];
            if (wr.endCol <= groupFrom || wr.startCol >= groupTo) {
                if (q < part.numRows && part.rows[size_t(q)].seqId == wr.seqId) q++;
                continue;
            }
            ASSERT_LT(q, part.numRows);
            ASSERT_EQ(part.rows[size_t(q)].seqId, wr.seqId);
            for (int col = std::max(wr.startCol, groupFrom); col < std::min(wr.endCol, groupTo); col++, cellsSeen++) {
                AlignCell x = part.cells[q][col], y = whole.cells[w][col];
                x.snpModeVsRef = y.snpModeVsRef = 0;
                x.cafieScore = y.cafieScore = 0;
                // A group starting before the range is not called there.
                if (whole.cols[size_t(col)].nmerStartCol < r.from) x.assignedSignal = y.assignedSignal = 0;
                ASSERT_EQ(memcmp(&x, &y, sizeof(AlignCell)), 0) << w << " " << col;
                if (whole.cols[size_t(col)].nmerStartCol == col) states[y.snpMode & 7]++;
            }
            q++;
        }
        for (int col = r.from; col < r.to; col++) {
            if (whole.cols[size_t(col)].nmerStartCol != col) continue;
            ASSERT_EQ(part.getNumSignal(col), whole.getNumSignal(col)) << col;
            ASSERT_EQ(part.getSignal(col), whole.getSignal(col)) << col;
        }
    }
    EXPECT_GT(cellsSeen, 3000);
    // The reads' changes make groups of every state but one longer than the consensus.
    for (int st : {1, 4, 5, 6, 7}) EXPECT_GT(states[st], 0) << st;
}

// Signals called over a column range equal the whole call's on every group starting in the
// range, also in an alignment re-set from another stretch.
TEST(AlignmentReads, RangeSignalsEqualTheWholeCallInTheRange) {
    SimAlignSetup s(7, 3000, 15.0, 200, 500, 0.5);
    std::vector<ChordRegion> regs(s.regions.begin() + 1, s.regions.begin() + 3);
    std::vector<ChordRegion> other(s.regions.begin() + 3, s.regions.begin() + 5);
    Alignment whole, part;
    whole.set(s.g.matrix, regs, true, 1);
    whole.computeConsensusSignals();
    part.set(s.g.matrix, other, true, 1);
    part.computeConsensusSignals();
    struct Range {
        int from, to;
    };
    for (const Range& r : {Range{0, 1}, Range{101, 703}, Range{0, whole.numCols}, Range{650, whole.numCols + 50}}) {
        part.set(s.g.matrix, regs, true, 1);
        part.computeConsensusSignals(r.from, r.to);
        ASSERT_EQ(part.numCols, whole.numCols);
        int groups = 0;
        for (int c = 0; c < whole.numCols; c = whole.getNextNmerCol(c)) {
            if (c < r.from || c >= r.to) continue;
            groups++;
            const AlignColumn& w = whole.cols[size_t(c)];
            const AlignColumn& p = part.cols[size_t(c)];
            EXPECT_EQ(p.numSignal, w.numSignal) << c;
            EXPECT_EQ(p.consSignalInt, w.consSignalInt) << c;
            EXPECT_EQ(part.getSignal(c), whole.getSignal(c)) << c;
            for (int k = c; k <= w.nmerEndCol; k++) EXPECT_EQ(part.cols[size_t(k)].consensus, whole.cols[size_t(k)].consensus);
            for (int row = 0; row < whole.numRows; row++)
                if (whole.rows[size_t(row)].startCol <= c && c < whole.rows[size_t(row)].endCol) {
                    EXPECT_EQ(part.cells[row][c].assignedSignal, whole.cells[row][c].assignedSignal) << row << " " << c;
                }
        }
        EXPECT_GT(groups, 0);
    }
    // From the group holding a column inside a group: every column from there on as the whole call.
    int mid = 300;
    while (whole.cols[size_t(mid)].nmerStartCol == mid) mid++;
    part.set(s.g.matrix, regs, true, 1);
    part.computeConsensusSignals(part.cols[size_t(mid)].nmerStartCol, 900);
    for (int c = mid; c < 900; c++) {
        EXPECT_EQ(part.cols[size_t(c)].consensus, whole.cols[size_t(c)].consensus) << c;
        EXPECT_EQ(part.getSignal(c), whole.getSignal(c)) << c;
    }
}

namespace {

/// FNV-1a over every row, cell and column field of an alignment.
struct Digest : Fnv64 {
    using Fnv64::add;
    void add(const Alignment& a) {
        add(a.numRows);
        add(a.numCols);
        for (int r = 0; r < a.numRows; r++) {
            const AlignRow& w = a.rows[size_t(r)];
            for (int64_t v : {int64_t(w.seqId), int64_t(w.dupRow), int64_t(w.dupCount), int64_t(w.startCol),
                              int64_t(w.endCol), int64_t(w.leftExt), int64_t(w.rightExt), int64_t(w.seqStart),
                              int64_t(w.seqEnd), int64_t(w.isReverse), int64_t(w.numDiffs), int64_t(w.hasN)})
                add(v);
            for (int c = w.startCol; c < w.endCol; c++) {
                const AlignCell& x = a.cells[r][c];
                for (int64_t v : {int64_t(x.base), int64_t(x.inEndNmer), int64_t(x.quality), int64_t(x.diffFlag),
                                  int64_t(x.quality2), int64_t(x.snpMode), int64_t(x.snpModeVsRef),
                                  int64_t(x.cafieScore), int64_t(x.nmerLen), int64_t(x.flowIndex), int64_t(x.seqPos),
                                  int64_t(x.nmerStart), int64_t(x.nmerEnd), int64_t(x.signal),
                                  int64_t(x.assignedSignal)})
                    add(v);
            }
        }
        for (int c = 0; c < a.numCols; c++) {
            const AlignColumn& k = a.cols[size_t(c)];
            for (int64_t v : {int64_t(k.consensus), int64_t(k.colBase), int64_t(k.depth), int64_t(k.nmerStartCol),
                              int64_t(k.nmerEndCol), int64_t(k.consNmerLen), int64_t(k.refNmerLen),
                              int64_t(k.firstRow), int64_t(k.endRow), int64_t(k.uniqueDepth), int64_t(k.score)})
                add(v);
            for (int b = 0; b < 7; b++) add(k.baseCounts[b]);
            if (k.nmerStartCol == c) {
                add(k.numSignal);
                add(k.consSignalInt);
            }
        }
    }
};

}  // namespace

// Layout, states and signals of random stretches (parts of chords, flipped, every mode) are
// those the earlier row set-up gave: the digest was taken from it.
TEST(AlignmentReads, LayoutOfRandomStretchesAsBefore) {
    SimAlignSetup s(11, 4000, 12.0, 200, 400, 0.7);
    ASSERT_GT(s.regions.size(), size_t(6));
    std::mt19937 rng(5);
    Alignment a;
    Digest d;
    for (int round = 0; round < 40; round++) {
        const int k = 1 + int(rng() % 3);
        const size_t i = rng() % (s.regions.size() - size_t(k));
        std::vector<ChordRegion> regs(s.regions.begin() + long(i), s.regions.begin() + long(i) + k);
        ChordRegion& f = regs.front();
        ChordRegion& l = regs.back();
        if (rng() % 2) f.startCol = int(rng() % unsigned(f.endCol / 2 + 1));
        if (rng() % 2) l.endCol = std::max(l.startCol + 1, l.endCol - int(rng() % unsigned(l.endCol / 2 + 1)));
        if (round % 3 == 2) {
            std::reverse(regs.begin(), regs.end());
            for (ChordRegion& r : regs) r.flipFlag = 1;
        }
        const int mode = round % 4 == 3 ? 0 : 1 + round % 2;
        a.set(s.g.matrix, regs, round % 5 != 4, mode);
        a.computeConsensusSignals();
        d.add(a);
    }
    EXPECT_EQ(d.h, 744387599625135303ull);
}

// An alignment set for a used column range reads back as the whole one there: depths,
// consensus, signals, and every cell of the groups touching the range in the rows reaching into
// it. Rows far from the range may be left out, the others keep their order; they may end short
// of their ends away from the range.
TEST(AlignmentReads, UsedRangeReadsBackAsTheWholeAlignment) {
    SimAlignSetup s(13, 4000, 14.0, 200, 400, 0.7);
    std::mt19937 rng(3);
    Alignment whole, part;
    int skipped = 0, cellsSeen = 0, dropped = 0, retried = 0;
    const int farCols = Alignment::farCols;
    for (int round = 0; round < 90; round++) {
        // The last rounds keep few columns around the range: most such layouts cannot show
        // that the rows left out change nothing and are laid out again with every row.
        Alignment::farCols = round < 60 ? farCols : round % 3;
        const size_t i = rng() % (s.regions.size() - 3);
        std::vector<ChordRegion> regs(s.regions.begin() + long(i), s.regions.begin() + long(i) + 3);
        if (round % 3 == 2) {
            std::reverse(regs.begin(), regs.end());
            for (ChordRegion& r : regs) r.flipFlag = 1;
        }
        whole.set(s.g.matrix, regs, true, 1);
        const int n = whole.numCols;
        int from = round == 0 ? 0 : int(rng() % unsigned(n)), to = round == 1 ? n : from + int(rng() % unsigned(n - from + 1));
        if (round == 2) from = to = n;        // empty, at the end
        if (round == 3) from = -5, to = n + 9;  // beyond both ends
        if (round == 4) from = 200, to = 201;   // one column
        const int64_t drops = part.numFarDrops, retries = part.numFarRetries;
        const int32_t firstId = Alignment::uniqueIdCounter.load();
        part.set(s.g.matrix, regs, true, 1, from, to);
        ASSERT_EQ(Alignment::uniqueIdCounter.load(), firstId + n);  // a second layout takes no more ids
        ASSERT_EQ(part.cols[0].uniqueColId, firstId);
        dropped += int(part.numFarDrops - drops);
        retried += int(part.numFarRetries - retries);
        ASSERT_EQ(part.numCols, n);
        const int lo = std::max(from, 0), hi = std::min(to, n);
        // Calls read the groups from the one holding the first used column (mapping windows)
        // or those starting in the range (contig sections): both within these columns.
        const int groupFrom = lo < hi ? whole.cols[size_t(lo)].nmerStartCol : n;
        const int groupTo = lo < hi ? whole.cols[size_t(hi - 1)].nmerEndCol + 1 : n;
        // The part's rows are the whole's in order, less some that do not reach the range, and
        // they cover the same columns of the groups read.
        auto cover = [&](const AlignRow& row) {
            const int a = std::max(row.startCol, groupFrom), b = std::min(row.endCol, groupTo);
            return a < b ? std::make_pair(a, b) : std::make_pair(0, 0);
        };
        std::vector<int> rowOf(size_t(whole.numRows), -1);
        for (int r = 0, w = 0; r < part.numRows; r++, w++) {
            const AlignRow& pr = part.rows[size_t(r)];
            while (w < whole.numRows &&
                   !(whole.rows[size_t(w)].seqId == pr.seqId && cover(whole.rows[size_t(w)]) == cover(pr)))
                w++;
            ASSERT_LT(w, whole.numRows) << round << " " << r;
            rowOf[size_t(w)] = r;
        }
        auto sameCells = [&](const char* when, int groupFrom) {
            for (int r = 0; r < whole.numRows; r++) {
                const AlignRow& w = whole.rows[size_t(r)];
                if (w.endCol <= lo || w.startCol >= hi) {
                    skipped++;
                    continue;
                }
                ASSERT_GE(rowOf[size_t(r)], 0) << round << " " << r;
                const int q = rowOf[size_t(r)];
                if (w.startCol >= groupFrom) {
                    ASSERT_EQ(part.rows[size_t(q)].seqStart, w.seqStart);
                }
                if (w.endCol <= groupTo) {
                    ASSERT_EQ(part.rows[size_t(q)].seqEnd, w.seqEnd);
                }
                // Every field but those only difference listing reads.
                for (int c = std::max(w.startCol, groupFrom); c < std::min(w.endCol, groupTo); c++, cellsSeen++) {
                    AlignCell x = part.cells[q][c], y = whole.cells[r][c];
                    x.snpModeVsRef = y.snpModeVsRef = 0;
                    x.cafieScore = y.cafieScore = 0;
                    ASSERT_EQ(memcmp(&x, &y, sizeof(AlignCell)), 0) << when << " " << round << " " << r << " " << c;
                }
            }
        };
        // Read states before any call.
        sameCells("set", groupFrom);
        if (lo >= hi) continue;
        whole.computeConsensusSignals();
        // Starting at lo, the group holding it (when it starts before) is not called.
        const int callFrom = round % 2 == 0 || groupFrom == lo ? groupFrom : whole.cols[size_t(lo)].nmerEndCol + 1;
        part.computeConsensusSignals(round % 2 == 0 ? groupFrom : lo, to);
        sameCells("called", callFrom);
        for (int c = lo; c < hi; c++) {
            ASSERT_EQ(part.getDepth(c), whole.getDepth(c)) << c;
            ASSERT_EQ(part.cols[size_t(c)].nmerStartCol, whole.cols[size_t(c)].nmerStartCol) << round << " " << c;
            if (round % 2 == 1 && whole.cols[size_t(c)].nmerStartCol < lo) continue;  // group not called
            ASSERT_EQ(part.getConsensus(c), whole.getConsensus(c)) << round << " " << c;
            ASSERT_EQ(part.getNumSignal(c), whole.getNumSignal(c)) << round << " " << c;
            ASSERT_EQ(part.getSignal(c), whole.getSignal(c)) << round << " " << c;
        }
    }
    EXPECT_GT(skipped, 100);
    EXPECT_GT(cellsSeen, 10000);
    Alignment::farCols = farCols;
    EXPECT_GT(dropped, 30);  // rows were left out in many rounds
    EXPECT_GT(retried, 5);
}

// Every gap cell of a row holds the read position of the first base to its right (past the
// row's last base, the one after it), for rows over several chords, a chord laid out twice in a
// row (a read's positions start again there) and a used range.
TEST(AlignmentReads, GapCellsHoldTheNextBasePosition) {
    // Chords shorter than the reads: a read's node covers a chord laid out twice end to end.
    SimAlignSetup s(17, 3000, 16.0, 250, 60, 1.0);
    ASSERT_GT(s.regions.size(), size_t(12));
    struct Case {
        std::vector<int> regions;  // indexes into s.regions
        int from, to;              // used range; from > to: none
    };
    const Case cases[] = {{{1, 2, 3, 4, 5}, 1, 0}, {{2, 3, 4, 5, 6}, 60, 200}, {{4, 4}, 1, 0}, {{6, 7, 7, 8}, 1, 0},
                          {{9, 9, 10}, 30, 150}, {{11, 12, 12}, 1, 0}};
    Alignment a;
    int spanning = 0;
    for (const Case& k : cases) {
        std::vector<ChordRegion> regs;
        for (int i : k.regions) regs.push_back(s.regions[size_t(i)]);
        if (k.from > k.to) a.set(s.g.matrix, regs, true, 1);
        else a.set(s.g.matrix, regs, true, 1, k.from, k.to);
        for (int r = 0; r < a.numRows; r++) {
            const AlignRow& row = a.rows[size_t(r)];
            if (row.seqEnd == INTNULL) continue;
            spanning += row.startCol < a.regionCols[1] && row.endCol > a.regionCols[1];
            int next = row.isReverse ? row.seqEnd - 1 : row.seqEnd + 1;
            for (int c = row.endCol - 1; c >= row.startCol; c--) {
                const AlignCell& cell = a.cells[r][c];
                if (cell.base != '-') next = cell.seqPos;
                else ASSERT_EQ(cell.seqPos, next) << k.regions.size() << " " << r << " " << c;
            }
        }
    }
    EXPECT_GT(spanning, 20);
}
