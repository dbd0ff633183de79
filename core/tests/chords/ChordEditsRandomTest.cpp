#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "SimChordGraph.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "util/stringbuffer.h"

namespace {

/// Simulated reads laid along a genome, then the chords go through random splits, flips,
/// divisions merged back, and concatenations; the graph stays consistent and every read comes
/// back whole after every edit.
void runEdits(uint64_t seed) {
    ChordGraphSetup g(true);
    SimChordGraph sim;
    ASSERT_TRUE(sim.build(g, seed, 120));
    const std::vector<int>& ids = sim.ids;
    const std::vector<std::string>& bases = sim.bases;
    auto verify = [&](const char* what, int step) {
        ASSERT_EQ(checkChordGraph(*g.matrix), "") << what << " " << step;
        stringbuffer out;
        for (size_t i = 0; i < ids.size(); i++) {
            out.clear();
            g.matrix->getSeqFromChords(ids[i], out);
            ASSERT_EQ(std::string(out.c_str()), bases[i]) << what << " " << step << " read " << ids[i];
        }
    };
    verify("laid", 0);
    auto live = [&]() {
        std::vector<Chord*> v;
        for (int id = 0; id < g.matrix->getNumChords(); id++)
            if (Chord* c = g.matrix->getChord(id)) v.push_back(c);
        return v;
    };
    std::mt19937 rng{uint32_t(seed)};
    int merges = 0, joins = 0;
    for (int step = 0; step < 60; step++) {
        std::vector<Chord*> chords = live();
        Chord* c = chords[rng() % chords.size()];
        switch (rng() % 4) {
        case 0:
            if (c->getLength() > 2) {
                const int at = 1 + int(rng() % unsigned(c->getLength() - 1));
                g.matrix->splitChord(c, at, int(rng() % 2), false);
            }
            verify("split", step);
            break;
        case 1:
            g.matrix->flipChord(c);
            verify("flip", step);
            break;
        case 2: {
            std::vector<ChordNodePtr> nodes;
            for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext())
                if (rng() % 2) nodes.push_back(n);
            if (nodes.empty() || int(nodes.size()) == c->getNumNodes()) break;
            Chord* d = g.matrix->divideChord(c, nodes);
            verify("divide", step);
            Chord* m = g.matrix->mergeChords(c, 0, c->getLength(), d, 0, d->getLength(), false, false, rng() % 2 == 0,
                                              false, nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(m, c);
            merges++;
            verify("merge", step);
            break;
        }
        default: {
            Chord* d = chords[rng() % chords.size()];
            if (d == c) break;
            const int te = c->getLength() > 20 ? int(rng() % 3) : 0;
            const int ts = d->getLength() > 20 ? int(rng() % 3) : 0;
            joins += g.matrix->concatChords(c, te, d, ts, false) != nullptr;
            verify("concat", step);
        }
        }
    }
    EXPECT_GT(merges, 0);
    EXPECT_GT(joins, 0);

    // The edited graph's state file reads back into a consistent graph holding every read.
    const std::string path = g.dir.file(".ChordMatrixMetadata");
    g.matrix->write(path);
    ChordGraphSetup h(true);
    for (const std::string& b : bases) h.addRead(int(b.size()));
    h.matrix->read(path);
    ASSERT_EQ(checkChordGraph(*h.matrix), "");
    stringbuffer out;
    for (size_t i = 0; i < ids.size(); i++) {
        out.clear();
        h.matrix->getSeqFromChords(ids[i], out);
        EXPECT_EQ(std::string(out.c_str()), bases[i]) << "read back " << ids[i];
    }
    // A chord's node order is not kept by reading (the reader puts nodes in read order), so the
    // edited graph's file and the read graph's file differ only in that order: same size. From
    // the read graph on, write, read and write give the same bytes.
    const std::string again = h.dir.file("again");
    h.matrix->write(again);
    EXPECT_EQ(readFileBytes(again).size(), readFileBytes(path).size());
    ChordGraphSetup k(true);
    for (const std::string& b : bases) k.addRead(int(b.size()));
    k.matrix->read(again);
    const std::string third = k.dir.file("third");
    k.matrix->write(third);
    EXPECT_EQ(readFileBytes(third), readFileBytes(again));
}

// A chord's detangle depth sum, its depths summed over all columns at once, against the depth
// counted column by column, on split chords whose reads run on into the other piece, and
// again after flips.
TEST(ChordEditsRandom, DetangleDepthSumIsTheSumOfColumnDepths) {
    ChordGraphSetup g(true);
    SimChordGraph sim;
    ASSERT_TRUE(sim.build(g, 29, 120));
    auto check = [&](const char* what) {
        int partial = 0;  // chords with nodes whose reads go on beyond them
        for (int id = 0; id < g.matrix->getNumChords(); id++) {
            Chord* c = g.matrix->getChord(id);
            if (c == nullptr) continue;
            int want = 0, spans = 0;
            for (int col = 0; col < c->getLength(); col++) want += g.matrix->getDetangleDepth(c, col);
            for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext())
                spans += n->getChordLength();
            partial += want > spans;
            int consLength = 0, depthSum = 0, numCols = 0;
            g.matrix->getChordDetangleConsInfo(c, consLength, depthSum, numCols);
            EXPECT_EQ(depthSum, want) << what << " chord " << id;
            EXPECT_EQ(numCols, c->getLength()) << what << " chord " << id;
        }
        EXPECT_GT(partial, 0) << what;
    };
    // Split chords: the reads through them go on in the other piece.
    for (int id = 0, n = g.matrix->getNumChords(); id < n; id++)
        if (Chord* c = g.matrix->getChord(id); c != nullptr && c->getLength() > 20)
            g.matrix->splitChord(c, c->getLength() / 3, id % 2, false);
    check("split");
    for (int id = 0; id < g.matrix->getNumChords(); id += 2)
        if (Chord* c = g.matrix->getChord(id)) g.matrix->flipChord(c);
    check("flipped");
}

TEST(ChordEditsRandom, SimulatedGraphStaysConsistentThroughEdits) {
    runEdits(5);
    runEdits(17);
}

}  // namespace
