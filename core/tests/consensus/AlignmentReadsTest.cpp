#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimAlignSetup.h"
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
