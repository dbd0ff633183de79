/*
 * Runs the larger steps of DetanglePhase, from computeAverages and single phases up to
 * detangleGraph and finalPass, on small graphs laid by hand. A test creates chords, lays reads
 * over them as lists of pieces (chord, start column, length and optionally strand), sets flags on
 * the context and then calls the step. Results are read back from the graph, the outlier marks and
 * the log text. Flags have to be set before the call, because the same graph gives other results
 * with them. A step may remove chords, so survivors are looked up by ids.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "chords/ChordCache.h"
#include "util/stringbuffer.h"

namespace {

using P = HandChordGraph::Piece;

// True for a directory as well as a file, and false on any stat failure, so a path that cannot be
// reached counts as absent.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(DetanglePhaseDriver, EmptyGraphAveragesAndDebugLog) {
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        HandChordGraph h;
        Context* ctx = h.g.ctx.get();
        mkdir(ctx->typeDir.c_str(), 0755);
        // With npdFlag off, the averages block and both files are expected; with it on, none of
        // the three.
        ctx->npdFlag = !debug;
        // Capture starts before the phase exists, and the inner block destroys the phase before
        // text and files are examined, so whatever its constructor and destructor write is
        // included.
        testing::internal::CaptureStdout();
        {
            DetanglePhase phase(ctx, h.g.matrix);
            phase.detangleGraph(true);
            EXPECT_EQ(phase.avgDepth, 0);
            // Without chords there is nothing to average: the depth is 0 and the difference falls
            // back to 5.0.
            EXPECT_FLOAT_EQ(phase.avgDiff, 5.0f);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("\n  Avg. Depth:  0\n  Avg. Diff:  5.00\n") != std::string::npos, debug) << out;
        EXPECT_EQ(exists(ctx->typeDir + "/detangle.log"), debug);
        EXPECT_EQ(exists(ctx->typeDir + "/chordsummary"), debug);
    }
}

TEST(DetanglePhaseDriver, ExpectedDepthReplacesTheAverage) {
    DetangleFixture f;
    Chord* x = f.chord(HandChordGraph::randomBases(130, 3));
    // Five reads over all 130 columns make the depth 5.
    f.reads(5, {P{x, 0, 130}});
    f.phase.computeAverages();
    EXPECT_EQ(f.phase.avgDepth, 5);
    EXPECT_FLOAT_EQ(f.phase.avgDiff, 0.0f);
    f.h.g.ctx->expectedDepth = 12;
    // The averages have to be computed again for the new setting to show: the graph is unchanged,
    // yet the depth goes from 5 to 12.
    f.phase.computeAverages();
    EXPECT_EQ(f.phase.avgDepth, 12);
}

/// A read of `len` bases with packed bases, laid at read positions 1..50 in chord a and
/// len - 49..len in chord b, with a gap between.
struct Gapped : DetangleFixture {
    Chord* a = chord(HandChordGraph::randomBases(50, 1));
    Chord* b = chord(HandChordGraph::randomBases(50, 2));
    int id;
    explicit Gapped(int len) {
        // These two reads give a and b content of their own, so neither chord depends on the
        // gapped read alone.
        read({P{a, 0, 50}});
        read({P{b, 0, 50}});
        id = h.g.addRead(len);
        const std::string bases = HandChordGraph::randomBases(len, 9);
        const std::vector<unsigned char> scores(size_t(len), 30);
        h.g.store->packedReads.setSequence(id, len, bases.c_str(), scores.data());
        // The packed bases come from seed 9 and are unrelated to a and b, so the characters of
        // both nodes are copied from the chords' columns.
        stringbuffer t1, t2;
        a->getColChars(t1, 0, 50);
        b->getColChars(t2, 0, 50);
        EXPECT_TRUE(matrix().addSeqToChord(a, 0, 50, id, 1, 51, t1));
        // Read positions count from 1 and the end is exclusive. For len 550 this node covers 501
        // to 550 and the one in a covers 1 to 50, so positions 51 to 500 lie in no chord: a gap of
        // 450 bases.
        EXPECT_TRUE(matrix().addSeqToChord(b, 0, 50, id, len - 49, len + 1, t2));
    }
};

TEST(DetanglePhaseDriver, GappedReadIsDroppedAsOutlier) {
    Gapped f(550);
    f.phase.phase1(INTNULL);
    EXPECT_TRUE(f.isOutlier(f.id));
    EXPECT_EQ(f.numNodes(f.id), 0);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseDriver, ReadGapsAreFilledInPiecesOfTwoHundred) {
    Gapped f(550);
    // This flag alone separates the case from the test above, where the same read is dropped.
    f.h.g.ctx->urtFlag = true;
    f.phase.phase1(INTNULL);
    EXPECT_FALSE(f.isOutlier(f.id));
    std::vector<int> lengths;
    for (ChordNodePtr n = f.matrix().getSeqList(f.id); n != nullptr; n = n->getSeqNext())
        lengths.push_back(n->getSeqLength());
    // The 450 missing bases become nodes of 200, 200 and 50, placed between the two laid nodes of
    // 50.
    EXPECT_EQ(lengths, (std::vector<int>{50, 200, 200, 50, 50}));
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseDriver, ThinEdgesAndStubsNextToThickChords) {
    DetangleFixture f;
    Chord* thick = f.chord(HandChordGraph::randomBases(100, 1));
    f.reads(500, {P{thick, 0, 100}});
    struct Stub { int len; int reads; bool removed; int id; };
    // The cases come in pairs around a limit: 4 reads survive from 20 columns but not 19, and 3
    // reads from 60 but not 59. Two reads are too few at 20 columns, where 4 suffice.
    std::vector<Stub> stubs = {{19, 4, true, -1}, {20, 4, false, -1}, {59, 3, true, -1}, {60, 3, false, -1},
                               {20, 2, true, -1}};
    unsigned seed = 10;
    for (Stub& s : stubs) {
        Chord* c = f.chord(HandChordGraph::randomBases(s.len, seed++));
        s.id = c->getId();
        f.reads(s.reads, {P{thick, 80, 20}, P{c, 0, s.len}});
    }
    Chord* lone = f.chord(HandChordGraph::randomBases(40, 99));
    // A single read links lone to the thick chord. It is the one outlier in the log line below,
    // while the three dead ends are the stubs marked as removed.
    const int single = f.read({P{thick, 80, 20}, P{lone, 0, 40}});
    f.read({P{lone, 0, 40}});
    f.phase.phase1(INTNULL);
    for (const Stub& s : stubs) {
        SCOPED_TRACE(testing::Message() << s.len << " columns, " << s.reads << " reads");
        EXPECT_EQ(f.chord(s.id) == nullptr, s.removed);
    }
    EXPECT_TRUE(f.isOutlier(single));
    EXPECT_EQ(f.numNodes(single), 0);
    EXPECT_NE(f.log.text().find("Removed 3 dead end chords, 1 outliers.\n"), std::string::npos) << f.log.text();
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseDriver, ReadPassingAChordTwiceInARowOnBothStrands) {
    // Forward: the first node in read order moves out; reverse: the second.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse);
        DetangleFixture f;
        Chord* x = f.chord(HandChordGraph::randomBases(10, 4));
        const int id = f.read({P{x, 0, 10, reverse}, P{x, 0, 10, reverse}});
        f.read({P{x, 0, 10}});
        f.phase.phase2();
        ChordNodePtr first = f.matrix().getSeqList(id);
        ChordNodePtr second = first->getSeqNext();
        EXPECT_EQ(first->getChordId() == x->getId(), reverse);
        EXPECT_EQ(second->getChordId() == x->getId(), !reverse);
        EXPECT_NE(first->getChordId(), second->getChordId());
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseDriver, LevelsByMode) {
    for (bool cdna : {false, true}) {
        SCOPED_TRACE(cdna);
        DetangleFixture f;
        f.h.g.ctx->cDNAMode = cdna;
        Chord* x = f.chord(HandChordGraph::randomBases(40, 4));
        f.reads(3, {P{x, 0, 40}});
        f.phase.detangleGraph(true);
        const std::string text = f.log.text();
        EXPECT_NE(text.find("Starting level 3, phase 9...\n"), std::string::npos);
        EXPECT_EQ(text.find("Starting level 4, phase 3...\n") != std::string::npos, !cdna);
        // Without the closing dots this also rules out phases 10 to 19 of level 4, in both modes.
        EXPECT_EQ(text.find("Starting level 4, phase 1"), std::string::npos);
        // Nothing changed: no second round anywhere.
        EXPECT_EQ(text.find("   Round 2\n"), std::string::npos);
    }
}

TEST(DetanglePhaseDriver, EditOnlyRunOnlyEdits) {
    // Finish mode on an unchanged graph: no index and no edit file, so editing only packs.
    DetangleFixture f;
    f.h.g.ctx->finishMode = true;
    mkdir(f.h.g.ctx->typeDir.c_str(), 0755);
    Chord* x = f.chord(HandChordGraph::randomBases(40, 4));
    Chord* d = f.chord(HandChordGraph::randomBases(10, 5));
    f.read({P{x, 0, 40}, P{d, 0, 10}});
    f.phase.detangleGraph(false);
    EXPECT_EQ(f.log.text().find("Phase 1: "), std::string::npos);
    // Packing joined x and d, which one read connects, into a single chord.
    EXPECT_EQ(f.liveChords(), 1);
    EXPECT_EQ(f.check(), "");
    // A changed graph is detangled in finish mode too: the loose small chord goes.
    f.phase.detangleGraph(true);
    EXPECT_NE(f.log.text().find("Phase 1: "), std::string::npos);
    EXPECT_EQ(f.liveChords(), 0);
}

TEST(DetanglePhaseDriver, FinalPassRemovesDeadEndChainsUnlessKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        DetangleFixture f;
        f.h.g.ctx->udFlag = keep;
        Chord* a = f.chord(HandChordGraph::randomBases(300, 1));
        Chord* b = f.chord(HandChordGraph::randomBases(300, 2));
        Chord* c = f.chord(HandChordGraph::randomBases(300, 3));
        Chord* d = f.chord(HandChordGraph::randomBases(100, 4));
        Chord* e = f.chord(HandChordGraph::randomBases(300, 5));
        Chord* g = f.chord(HandChordGraph::randomBases(300, 6));
        // a and b lead into c, which has a dead end d: c joins two paths, so a's chain stops
        // there; b's reads start inside it beyond column 10.
        f.reads(6, {P{a, 0, 300}, P{c, 0, 300}, P{d, 0, 50}});
        f.reads(6, {P{b, 200, 100}, P{c, 0, 300}});
        // e and g alone form a chain of 600 columns with dead ends on both sides.
        f.reads(6, {P{e, 0, 300}, P{g, 0, 300}});
        // Ids are saved because finalPass may remove the chords, after which the pointers must not
        // be used.
        const int ids[] = {a->getId(), b->getId(), c->getId(), d->getId()};
        const int eid = e->getId(), gid = g->getId();
        f.phase.finalPass();
        for (int id : ids) EXPECT_NE(f.chord(id), nullptr) << id;
        EXPECT_EQ(f.chord(eid) == nullptr, !keep);
        EXPECT_EQ(f.chord(gid) == nullptr, !keep);
        EXPECT_EQ(f.check(), "");
    }
}

}  // namespace
