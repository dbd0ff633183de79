#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "ChordLayout.h"
#include "SimChordGraph.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "util/stringbuffer.h"

namespace {

struct Laid {
    int seqId;
    std::string bases;  ///< read orientation
};

/// Simulated reads laid into chords along their genome, then removed at random through the
/// graph's removal operations; the checker must hold after every step and every remaining
/// read must come back whole from its nodes.
void runRandom(uint64_t seed, int removalKind) {
    ChordGraphSetup g(true);
    SimChordGraph sim;
    ASSERT_TRUE(sim.build(g, seed, 150));
    ASSERT_GT(sim.ids.size(), 100u);
    const ChordLayout& layout = *sim.layout;
    std::vector<Laid> laid;
    for (size_t i = 0; i < sim.ids.size(); i++) laid.push_back(Laid{sim.ids[i], sim.bases[i]});
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
    int edges = 0, nodes = 0;
    for (int id : layout.chordIds) {
        edges += g.matrix->getChord(id)->getNumEdges(1);
        nodes += g.matrix->getChord(id)->getNumNodes();
    }
    EXPECT_GT(edges, 0);                      // reads cross chord boundaries
    EXPECT_GT(nodes, int(laid.size()) + 50);  // so most have two nodes or more
    auto verifyReads = [&](const std::set<int>& gone) {
        stringbuffer out;
        for (const Laid& l : laid) {
            out.clear();
            std::pair<int, int> ends = g.matrix->getSeqFromChords(l.seqId, out);
            if (gone.count(l.seqId)) {
                EXPECT_EQ(out.getLen(), 0);
                continue;
            }
            EXPECT_EQ(std::string(out.c_str()), l.bases) << "read " << l.seqId;
            EXPECT_EQ(ends.first, 1);
            EXPECT_EQ(ends.second, int(l.bases.size()));
        }
    };
    verifyReads({});

    // Whole-chord flips (nodes taken off their edges around it, as the matrix's flip does),
    // then trimGaps and trim on every chord: reads keep their bases.
    std::mt19937 rng{uint32_t(seed)};
    for (int k = 0; k < 4; k++) {
        Chord* c = g.matrix->getChord(layout.chordIds[rng() % layout.chordIds.size()]);
        std::vector<ChordNodePtr> nodes;
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) nodes.push_back(cn);
        for (ChordNodePtr cn : nodes) g.matrix->removeFromEdges(cn);
        c->flip();
        for (ChordNodePtr cn : nodes) g.matrix->addToEdges(cn, true);
        ASSERT_EQ(checkChordGraph(*g.matrix), "") << "flip " << k;
    }
    for (int id : layout.chordIds) {
        g.matrix->getChord(id)->trimGaps();
        g.matrix->getChord(id)->trim();
    }
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
    verifyReads({});

    std::vector<int> order;
    for (const Laid& l : laid) order.push_back(l.seqId);
    std::shuffle(order.begin(), order.end(), rng);
    std::set<int> gone;
    size_t k = 0;
    for (int step = 0; step < 12 && k < order.size() * 3 / 4; step++) {
        std::set<int> batch;
        for (int n = 0; n < 8 && k < order.size(); n++) batch.insert(order[k++]);
        if (removalKind == 0) {
            g.matrix->removeSeqListFromChords(batch);
        } else {
            for (int id : batch) {
                // Node by node from the read's chain.
                while (g.matrix->getSeqList(id) != nullptr) {
                    ChordNodePtr cn = g.matrix->getSeqList(id);
                    if (rng() % 2) {
                        while (cn->getSeqNext() != nullptr) cn = cn->getSeqNext();
                    }
                    g.matrix->removeNodeFromChords(cn);
                    ASSERT_EQ(checkChordGraph(*g.matrix), "") << "read " << id;
                }
            }
        }
        gone.insert(batch.begin(), batch.end());
        ASSERT_EQ(checkChordGraph(*g.matrix), "") << "step " << step;
        verifyReads(gone);
    }
}

TEST(ChordGraphRandom, ReadsLaidAlongGenomeThenRemovedAsLists) { runRandom(11, 0); }
TEST(ChordGraphRandom, ReadsLaidAlongGenomeThenRemovedNodeByNode) { runRandom(23, 1); }

}  // namespace
