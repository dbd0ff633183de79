// Simulated reads laid at their true places in chords cut along a random genome: the run's
// signal distribution is learned as the contig phase does, then every stretch is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimAlignSetup.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "reads/SeqUtil.h"

namespace {

/// Makes two in five reads covering single-column group c disagree: they show another base
/// (kind 0) or two bases more in the flow (kind 1). Returns the number of reads changed.
int plantDisagreement(Alignment& a, int c, int kind) {
    AlignColumn& k = a.cols[size_t(c)];
    int n = 0;
    for (int r = k.firstRow, seen = 0; r < k.endRow; r++) {
        const AlignRow& row = a.rows[size_t(r)];
        AlignCell& cell = a.cells[r][c];
        if (c < row.startCol || c >= row.endCol || cell.base == '-' || seen++ % 5 >= 2) continue;
        if (kind == 0) {
            const char other = cell.base == 'A' ? 'C' : 'A';
            k.baseCounts[SeqUtil::charToThreeBits(cell.base)]--;
            k.baseCounts[SeqUtil::charToThreeBits(other)]++;
            cell.base = other;
        } else {
            cell.signal = uint16_t(cell.signal + 200);
            cell.nmerLen = uint8_t(cell.nmerLen + 2);
        }
        n++;
    }
    return n;
}

}  // namespace

TEST(ConsensusWholePath, DeepStretchesCallTheGenomeAndDisagreementLowersScores) {
    const int perChord = 500;
    SimAlignSetup s(23, 20000, 20.0, 250, perChord, 0.5);
    ASSERT_GT(s.numLaid, int(s.reads.size() * 9 / 10));
    const int numChords = int(s.regions.size());
    ASSERT_EQ(numChords, 40);

    // Signals of every group, two chords at a time.
    Alignment a;
    Threshold thr;
    thr.reset();
    for (int i = 0; i + 1 < numChords; i += 2) {
        std::vector<ChordRegion> regs(s.regions.begin() + i, s.regions.begin() + i + 2);
        a.set(s.g.matrix, regs, true, 2);
        a.computeConsensusSignals();
        for (int c = 0; c < a.numCols; c = a.cols[size_t(c)].nmerEndCol + 1)
            if (a.getNumSignal(c) > 0) thr.addSignal(a.getSignal(c));
    }
    thr.computeDistribution();
    ASSERT_GE(thr.numPeaks, 3);
    EXPECT_NEAR(thr.peaks[1], 1.0f, 0.1f);

    int compared = 0, planted[2] = {0, 0};
    long agreeCols = 0, agreeScore = 0;
    for (int i = 1; i + 2 < numChords; i++) {
        std::vector<ChordRegion> regs(s.regions.begin() + i, s.regions.begin() + i + 2);
        a.set(s.g.matrix, regs, true, 2);
        std::vector<int> plantedCols[2];
        if (i % 4 == 0) {
            for (int c = 0, kind = 0; c < a.numCols; c += 37) {
                const AlignColumn& k = a.cols[size_t(c)];
                if (k.nmerStartCol != c || k.nmerEndCol != c || k.depth < 15 || k.consensus == '-') continue;
                if (plantDisagreement(a, c, kind) >= 5) plantedCols[kind].push_back(c);
                kind ^= 1;
            }
        }
        a.computeConsensus(&thr);

        std::string cons;
        int minDepth = 1 << 30;
        for (int c = 0; c < a.numCols; c++) {
            const AlignColumn& k = a.cols[size_t(c)];
            minDepth = std::min(minDepth, k.depth);
            if (k.consensus == '-') continue;
            cons += k.consensus;
            EXPECT_GE(k.score, 1);
            EXPECT_LE(k.score, 64);
            if (k.baseCounts[SeqUtil::charToThreeBits(k.consensus)] == k.depth) {
                agreeCols++;
                agreeScore += k.score;
            }
        }
        // Another base in two reads of five caps the score at 20; a longer flow signal in two
        // of five widens the signal spread and lowers it (the call stays one base).
        for (int c : plantedCols[0]) EXPECT_LE(a.getScore(c), 20) << c;
        for (int c : plantedCols[1]) EXPECT_LT(a.getScore(c), 40) << c;
        planted[0] += int(plantedCols[0].size());
        planted[1] += int(plantedCols[1].size());

        if (minDepth < 10) continue;
        compared++;
        EXPECT_EQ(cons, s.genome.substr(size_t(i * perChord), size_t(2 * perChord))) << "chords " << i;
    }
    EXPECT_GE(compared, 30);
    EXPECT_GE(planted[0], 20);
    EXPECT_GE(planted[1], 20);
    ASSERT_GT(agreeCols, 10000);
    EXPECT_GT(double(agreeScore) / double(agreeCols), 60.0);

    // Bases-and-signals mode weighs signals by the reads' expected qualities in a second pass.
    std::vector<ChordRegion> regs(s.regions.begin() + 10, s.regions.begin() + 12);
    a.set(s.g.matrix, regs, true, 1);
    a.computeConsensus(&thr);
    std::string cons;
    for (int c = 0; c < a.numCols; c++)
        if (a.getConsensus(c) != '-') cons += a.getConsensus(c);
    EXPECT_EQ(cons, s.genome.substr(size_t(10 * perChord), size_t(2 * perChord)));
}
