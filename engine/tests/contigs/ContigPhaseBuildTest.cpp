// The de novo sequences' branches without read pairs (the entry's progress lines and read
// order pass are shown by the engine's whole-path tests).
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

using P = HandChordGraph::Piece;

/// Two chords of 300 columns, each read whole by four reads, joined by two reads; the reads
/// belong to one read file.
void twoChords(HandChordGraph& h) {
    addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
    mkdir(h.g.ctx->typeDir.c_str(), 0755);
    Chord* a = h.chord(HandChordGraph::randomBases(300, 1));
    Chord* b = h.chord(HandChordGraph::randomBases(300, 2));
    h.reads(4, {P{a, 0, 300}});
    h.reads(4, {P{b, 0, 300}});
    h.reads(2, {P{a, 290, 10}, P{b, 0, 10}});
}

bool exists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (f != nullptr) fclose(f);
    return f != nullptr;
}

}  // namespace

// Without pairs the full sequence ends with flipped, marked contigs and no scaffolding files;
// the shortened sequence leaves the list untouched.
TEST(ContigPhaseBuildTest, SequencesWithoutPairs) {
    HandChordGraph h;
    twoChords(h);
    h.g.ctx->pairdistFlag = true;
    {
        ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
        std::unique_ptr<ScaffoldList> list(p.scaffoldList);
        std::unique_ptr<Threshold> threshold(p.threshold);
        p.buildDetangleScaffolds();
        EXPECT_EQ(list->numScaffolds, 0);
    }
    ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
    std::unique_ptr<ScaffoldList> list(p.scaffoldList);
    std::unique_ptr<Threshold> threshold(p.threshold);
    p.buildAsmScaffolds();
    EXPECT_GE(list->numScaffolds, 1);
    EXPECT_FALSE(exists(h.g.ctx->typeDir + "/JovPairDistribution.txt"));
    EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
}
