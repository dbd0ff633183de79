#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "LogCapture.h"
#include "SimChordGraph.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/DetangleUtil.h"
#include "util/stringbuffer.h"

namespace {

/// Simulated reads laid along a genome into chords cut at random places; then random clean-up
/// operations on random chords and reads. After every call the graph is consistent and every
/// read whose bases were not dropped with a removed dead end still spells its bases.
void runCleanUps(uint64_t seed, int (&changes)[6]) {
    ChordGraphSetup g(true);
    SimChordGraph sim;
    ASSERT_TRUE(sim.build(g, seed, 120));
    std::set<int> cut;  // reads that lost bases with a removed dead end
    auto verify = [&](const char* what, int step) {
        ASSERT_EQ(checkChordGraph(*g.matrix), "") << what << " " << step;
        stringbuffer out;
        for (size_t i = 0; i < sim.ids.size(); i++) {
            if (cut.count(sim.ids[i]) != 0) continue;
            out.clear();
            g.matrix->getSeqFromChords(sim.ids[i], out);
            ASSERT_EQ(std::string(out.c_str()), sim.bases[i]) << what << " " << step << " read " << sim.ids[i];
        }
    };
    auto live = [&]() { return HandChordGraph::liveChords(*g.matrix); };
    std::mt19937 rng{uint32_t(seed)};
    // Short chords give packing and dead ends something to do; chords divided into two copies
    // make forks to zip and reads leaving chords away from their ends.
    for (int i = 0; i < 60; i++) {
        std::vector<Chord*> chords = live();
        Chord* c = chords[rng() % chords.size()];
        if (i % 3 != 0) {
            if (c->getLength() > 12) g.matrix->splitChord(c, 1 + int(rng() % unsigned(c->getLength() - 1)), 0, false);
            continue;
        }
        std::vector<ChordNodePtr> nodes;
        for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext())
            if (rng() % 2) nodes.push_back(n);
        if (!nodes.empty() && int(nodes.size()) < c->getNumNodes()) g.matrix->divideChord(c, nodes);
    }
    verify("cut", 0);
    for (int step = 1; step <= 150; step++) {
        std::vector<Chord*> chords = live();
        Chord* c = chords[rng() % chords.size()];
        const int end = int(rng() % 2);
        switch (rng() % 6) {
            case 0:
                changes[0] += DetangleUtil::splitChordByEdges(g.matrix, c, end, nullptr) != nullptr;
                verify("split", step);
                break;
            case 1:
                changes[1] += DetangleUtil::newPackChord(g.matrix, c, end, nullptr, rng() % 2 == 0) != nullptr;
                verify("pack", step);
                break;
            case 2: {
                const int id = sim.ids[rng() % sim.ids.size()];
                for (int k = 0; k < 9 && DetangleUtil::packSeqChords(g.matrix, id, nullptr); k++) changes[2]++;
                verify("packSeq", step);
                break;
            }
            case 3:
                changes[3] += DetangleUtil::zipChordEnd(g.matrix, c, end, nullptr);
                verify("zipChordEnd", step);
                break;
            case 4: {
                std::vector<int> reads;
                for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext())
                    reads.push_back(n->getSeqId());
                LogCapture log;
                if (DetangleUtil::zipDeadEnd(g.matrix, c, &log.log)) {
                    changes[4]++;
                    if (log.text().find("zipDeadEnd found") == std::string::npos)
                        cut.insert(reads.begin(), reads.end());
                }
                verify("zipDeadEnd", step);
                break;
            }
            default:
                changes[5] += DetangleUtil::divide(g.matrix, c, nullptr);
                verify("divide", step);
        }
    }
}

TEST(DetangleUtilRandom, CleanUpsKeepTheGraphConsistentAndReadsWhole) {
    int changes[6] = {0, 0, 0, 0, 0, 0};
    for (uint64_t seed : {1u, 2u, 3u, 4u}) {
        runCleanUps(seed, changes);
        if (HasFatalFailure()) return;
    }
    // The cut chords are packed again and the divided copies zipped.
    EXPECT_GT(changes[1] + changes[2], 0);
    EXPECT_GT(changes[3], 0);
}

}  // namespace
