#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HandChordGraph.h"
#include "SeqCacheSetup.h"
#include "SimAlignSetup.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "reads/Sequence.h"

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
// strands: the cells agree with the read's own run queries.
TEST(AlignmentReads, ReadsWithoutFlowsTakeTheirRunsFromTheirBases) {
    HandChordGraph h;
    const std::string cols = HandChordGraph::randomBases(300, 5) + "AAAAACCCCGGGTTTTTT" +
                             HandChordGraph::randomBases(120, 6);
    Chord* c = h.chord(cols);
    struct Lay {
        int from, n;
        bool reverse;
    };
    const Lay lays[] = {{0, 150, false}, {40, 160, false}, {100, 150, true},
                        {250, 120, false}, {260, 150, true}, {290, 40, true}};
    std::vector<std::pair<std::string, std::string>> reads;
    for (size_t i = 0; i < sizeof lays / sizeof lays[0]; i++) {
        std::string b = cols.substr(size_t(lays[i].from), size_t(lays[i].n));
        if (lays[i].reverse) {
            std::reverse(b.begin(), b.end());
            for (char& x : b) x = x == 'A' ? 'T' : x == 'C' ? 'G' : x == 'G' ? 'C' : 'A';
        }
        reads.emplace_back("r" + std::to_string(i), b);
    }
    const int first = addTestReads(*h.g.store, h.g.dir.file("r.fna"), reads);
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
        EXPECT_EQ(checked, 150 + 160 + 150 + 120 + 150 + 40);
    }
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
}
