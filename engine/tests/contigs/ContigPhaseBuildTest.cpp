// The contig phase's entry: progress lines per project kind, the serial-I/O read order pass and
// the branches of the de novo sequences.
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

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
#include "LogCapture.h"

namespace {

using P = HandChordGraph::Piece;

/// Two chords of 300 columns, each read whole by four reads, joined by two reads.
void twoChords(HandChordGraph& h) {
    Chord* a = h.chord(HandChordGraph::randomBases(300, 1));
    Chord* b = h.chord(HandChordGraph::randomBases(300, 2));
    h.reads(4, {P{a, 0, 300}});
    h.reads(4, {P{b, 0, 300}});
    h.reads(2, {P{a, 290, 10}, P{b, 0, 10}});
}

/// The phase's progress log of one buildScaffolds call, with its result.
struct Built {
    std::string log;
    int result = -1;
    int numScaffolds = 0;
};

Built build(ChordGraphSetup& g) {
    Built b;
    LogCapture log;
    g.ctx->logger = &log.log;
    ContigPhase p(g.ctx.get(), g.matrix, nullptr);
    std::unique_ptr<ScaffoldList> list(p.scaffoldList);
    std::unique_ptr<Threshold> threshold(p.threshold);
    b.result = p.buildScaffolds();
    g.ctx->logger = nullptr;
    b.log = log.text();
    b.numScaffolds = list->numScaffolds;
    return b;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

bool exists(const std::string& path) {
    FILE* f = fopen(path.c_str(), "r");
    if (f != nullptr) fclose(f);
    return f != nullptr;
}

void touch(const std::string& path) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
}

}  // namespace

TEST(ContigPhaseBuildTest, ProgressLinesPerProjectKind) {
    {
        HandChordGraph h;
        twoChords(h);
        const Built b = build(h.g);
        EXPECT_EQ(count(b.log, "Building contigs/scaffolds...\n"), 1) << b.log;
        EXPECT_EQ(count(b.log, "Building"), 1) << b.log;
        EXPECT_EQ(count(b.log, "Computing signals...\n"), 1) << b.log;
        EXPECT_EQ(b.result, 0);
        EXPECT_GE(b.numScaffolds, 1);
        EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
    }
    {
        HandChordGraph h;
        h.g.ctx->cDNAMode = true;
        twoChords(h);
        const Built b = build(h.g);
        EXPECT_EQ(count(b.log, "Building contigs/isotigs...\n"), 1) << b.log;
        EXPECT_EQ(count(b.log, "Building"), 1) << b.log;
        EXPECT_EQ(count(b.log, "Computing signals...\n"), 1) << b.log;
    }
    {
        ChordGraphSetup g(false);
        g.addReference(HandChordGraph::randomBases(500, 3));
        const Built b = build(g);
        EXPECT_EQ(count(b.log, "Building"), 0) << b.log;
        EXPECT_EQ(count(b.log, "Computing signals...\n"), 1) << b.log;
        EXPECT_EQ(b.numScaffolds, 1);
    }
}

// The read order pass of serial I/O runs only when the store does not keep every read; it
// first clears the batch files of an earlier run.
TEST(ContigPhaseBuildTest, SerialReadOrderPass) {
    for (const bool keepAll : {false, true}) {
        HandChordGraph h;
        twoChords(h);
        h.g.ctx->useSerialIO = true;
        h.g.store->keepAll = keepAll;
        const std::string stale = h.g.ctx->typeDir + "/.SIO99";
        touch(stale);
        build(h.g);
        EXPECT_EQ(exists(stale), keepAll) << "keepAll " << keepAll;
    }
}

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
