/*
 * Runs the print methods of ContigPhase on a small hand-built chord graph, once with npsFlag set
 * and once cleared, and checks that the dump files exist in the second case and not in the first.
 * Contigs have to be built before printing, because the scaffolds being printed come from
 * asmBuildContigs.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "HandChordGraph.h"
#include "TempDir.h"

namespace {
using P = HandChordGraph::Piece;
// The digit in a name is the number given to the print call, as in printScaffolds(1) and
// scaffolds1.txt.
const char* const kDumps[] = {"scaffolds1.txt", "graphchords.txt", "flowgraph2.txt", "flowchords2.txt",
                              "flowpaths.txt", "flowgraph3.txt"};
}  // namespace

TEST(ContigPhaseDumpsTest, OnlyWithDebugOutput) {
    for (bool debug : {false, true}) {
        HandChordGraph h;
        mkdir(h.g.ctx->typeDir.c_str(), 0755);
        h.g.ctx->npsFlag = !debug;
        Chord* a = h.chord(HandChordGraph::randomBases(60, 1));
        Chord* b = h.chord(HandChordGraph::randomBases(60, 2));
        Chord* c = h.chord(HandChordGraph::randomBases(60, 3));
        Chord* d = h.chord(HandChordGraph::randomBases(60, 4));
        for (Chord* x : {a, b, c, d}) h.reads(2, {P{x, 0, 60}});
        // The end of a now leads to b and c, and b is also entered from d. These forks keep the
        // chords from merging, so a stays a contig of one chord and 60 columns.
        h.read({P{a, 50, 10}, P{b, 0, 10}});
        h.read({P{a, 50, 10}, P{c, 0, 10}});
        h.read({P{d, 50, 10}, P{b, 0, 10}});
        ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
        p.asmBuildContigs();
        // This link gets a's scaffold listed in scaffolds1.txt; scaffold 1 has none and must not
        // appear.
        p.chordScaffolds[size_t(a->getId())]->addPair(1, 5, 100);
        p.printScaffolds(1);
        p.printGraphChords();
        p.printFlowGraph(2);
        p.printFlowGraph2(3);
        for (const char* n : kDumps)
            EXPECT_EQ(access((h.g.ctx->typeDir + "/" + n).c_str(), F_OK) == 0, debug) << n;
        if (debug) {
            const std::string sc = readFileBytes(h.g.ctx->typeDir + "/scaffolds1.txt");
            EXPECT_EQ(sc.compare(0, 34, "Scaffold 0:  1 chords, 60 columns\n"), 0) << sc;
            EXPECT_EQ(sc.find("Scaffold 1:"), std::string::npos);  // no pair links
            const std::string fg = readFileBytes(h.g.ctx->typeDir + "/flowgraph2.txt");
            EXPECT_EQ(fg.compare(0, 2, "4\n"), 0) << fg;
            EXPECT_NE(fg.find("I\t1\t"), std::string::npos) << fg;
        }
        delete p.scaffoldList;
        delete p.threshold;
    }
}
