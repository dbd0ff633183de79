#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "LogCapture.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "phases/DetangleUtil.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"

namespace {

using P = HandChordGraph::Piece;

int liveChords(ChordMatrix& m) { return int(HandChordGraph::liveChords(m).size()); }

TEST(DetangleUtilSplit, EdgeAtEndByColumnAndFinalRun) {
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::cycle(20));
    Chord* x = h.chord(HandChordGraph::cycle(30) + "GGGGG");
    Chord* b = h.chord(HandChordGraph::cycle(20));
    struct Case {
        int lastCol;  // last column of x the read covers before leaving into b
        bool atEnd;
    };
    // 34 is the last column; 30..34 are the final run of G; column 29 (a C) lies before it.
    for (const Case& c : {Case{34, true}, Case{31, true}, Case{30, true}, Case{29, false}}) {
        HandChordGraph k;
        Chord* kx = k.chord(HandChordGraph::cols(x));
        Chord* kb = k.chord(HandChordGraph::cols(b));
        k.read({P{kx, c.lastCol - 4, 5}, P{kb, 0, 5}});
        ChordEdgePtr e = kx->edges[1];
        ASSERT_TRUE(e != nullptr);
        EXPECT_EQ(isEdgeAtEnd(kx, ChordEnd(kx->getId(), 1), e), c.atEnd) << "last column " << c.lastCol;
    }
    // At a 5' end only column 0 counts.
    h.read({P{a, 15, 5}, P{x, 0, 5}});
    h.read({P{b, 15, 5}, P{x, 1, 5}});
    ASSERT_EQ(x->getNumEdges(0), 2);
    for (ChordEdgePtr e = x->edges[0]; e != nullptr; e = DetangleUtil::nextEdgeAt(e, ChordEnd(x->getId(), 0))) {
        const bool fromA = e->getOtherEnd(ChordEnd(x->getId(), 0)).first == a->getId();
        EXPECT_EQ(isEdgeAtEnd(x, ChordEnd(x->getId(), 0), e), fromA);
    }
}

TEST(DetangleUtilSplit, ThreePrimeSplitAfterTheRunWhereReadsLeave) {
    HandChordGraph h;
    Chord* x = h.chord(HandChordGraph::cycle(30) + "TTT" + HandChordGraph::cycle(27));  // 60 columns
    Chord* b = h.chord(HandChordGraph::cycle(20));
    Chord* c = h.chord(HandChordGraph::cycle(20, 1));
    h.read({P{x, 0, 60}, P{b, 0, 10}});
    // Leaves x at column 31, inside the run of T at 30..32: the split comes at 33.
    h.read({P{x, 10, 22}, P{c, 0, 10}});
    LogCapture log;
    Chord* made = DetangleUtil::splitChordByEdges(h.g.matrix, x, 1, &log.log);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(x->getLength(), 33);
    EXPECT_EQ(made->getLength(), 27);
    char line[200];
    snprintf(line, sizeof line, "SplitChord:  Splitting chord %d at column 33 (because of edge %d-3' -> %d-5').\n",
             x->getId(), x->getId(), c->getId());
    EXPECT_EQ(log.text().find(line), 0u) << log.text();
    EXPECT_NE(log.text().find("Split completed.\n"), std::string::npos);
    EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
    // The read into c now leaves x at its end: nothing more to split.
    EXPECT_EQ(DetangleUtil::splitChordByEdges(h.g.matrix, x, 1, nullptr), nullptr);
}

TEST(DetangleUtilSplit, NoSplitWithoutEdgesOrInsideTheEndZone) {
    HandChordGraph h;
    Chord* x = h.chord(HandChordGraph::cycle(60));
    Chord* b = h.chord(HandChordGraph::cycle(20));
    Chord* c = h.chord(HandChordGraph::cycle(20, 2));
    EXPECT_EQ(DetangleUtil::splitChordByEdges(h.g.matrix, x, 0, nullptr), nullptr);
    EXPECT_EQ(DetangleUtil::splitChordByEdges(h.g.matrix, x, 1, nullptr), nullptr);
    h.read({P{x, 0, 60}, P{b, 0, 10}});
    EXPECT_EQ(DetangleUtil::splitChordByEdges(h.g.matrix, x, 1, nullptr), nullptr);
    // A read of the at-end edge that leaves x at column 30 widens the zone to 30..59, so the
    // read into c leaving at column 39 splits nothing.
    h.read({P{x, 0, 31}, P{b, 0, 10}});
    h.read({P{x, 10, 30}, P{c, 0, 10}});
    EXPECT_EQ(DetangleUtil::splitChordByEdges(h.g.matrix, x, 1, nullptr), nullptr);
    EXPECT_EQ(x->getLength(), 60);
    EXPECT_EQ(liveChords(*h.g.matrix), 3);
}

TEST(DetangleUtilSplit, FivePrimeSplitAtTheRunWhereReadsEnter) {
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::cycle(20));
    Chord* d = h.chord(HandChordGraph::cycle(20, 3));
    Chord* x = h.chord(HandChordGraph::cycle(20) + "AAAA" + HandChordGraph::cycle(36, 1));  // run at 20..23
    h.read({P{a, 10, 10}, P{x, 0, 60}});
    h.read({P{d, 10, 10}, P{x, 22, 30}});
    Chord* made = DetangleUtil::splitChordByEdges(h.g.matrix, x, 0, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(x->getLength(), 20);
    EXPECT_EQ(HandChordGraph::cols(made).substr(0, 4), "AAAA");
    EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
}

TEST(DetangleUtilSplit, FivePrimeRunReachingColumnZeroSplitsNothing) {
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::cycle(20));
    Chord* d = h.chord(HandChordGraph::cycle(20, 3));
    Chord* x = h.chord("CCCCCCCC" + HandChordGraph::cycle(52, 1));
    // Laid first, the read entering inside the run of C at 0..7 keeps its start at column 5.
    h.read({P{d, 10, 10}, P{x, 5, 30}});
    h.read({P{a, 10, 10}, P{x, 0, 60}});
    LogCapture log;
    EXPECT_EQ(DetangleUtil::splitChordByEdges(h.g.matrix, x, 0, &log.log), nullptr);
    EXPECT_EQ(x->getLength(), 60);
    EXPECT_EQ(liveChords(*h.g.matrix), 3);
    EXPECT_NE(log.text().find("at column 0 (because"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Split completed.\n"), std::string::npos);
}

TEST(DetangleUtilSplit, DepthNextToTheSplitAllowsFiftyPerRead) {
    for (int depth : {50, 51}) {
        HandChordGraph h;
        Chord* x = h.chord(HandChordGraph::cycle(60));
        Chord* b = h.chord(HandChordGraph::cycle(20));
        Chord* c = h.chord(HandChordGraph::cycle(20, 1));
        h.read({P{x, 0, 60}, P{b, 0, 10}});
        h.read({P{x, 10, 30}, P{c, 0, 10}});  // leaves at 39: split column 40
        for (int i = 1; i < depth; i++) h.read({P{x, 35, 10}});
        ASSERT_EQ(x->getDepthAt(40), depth);
        Chord* made = DetangleUtil::splitChordByEdges(h.g.matrix, x, 1, nullptr);
        EXPECT_EQ(made != nullptr, depth == 50) << "depth " << depth;
    }
}

/// A short chord s and a long chord o, each covered by a read of its own, joined by
/// `crossings` reads from s's 3' end into o's 5' end (or o's 3' end when reverse).
struct PackPair {
    HandChordGraph h;
    Chord* s;
    Chord* o;
    PackPair(int sLen, int oLen, bool reverse = false, int crossings = 1) {
        s = h.chord(HandChordGraph::cycle(sLen));
        o = h.chord(HandChordGraph::cycle(oLen, 2));
        h.read({P{s, 0, sLen}});
        h.read({P{o, 0, oLen}});
        for (int i = 0; i < crossings; i++)
            h.read({P{s, sLen - 10, 10}, reverse ? P{o, oLen - 10, 10, true} : P{o, 0, 10}});
    }
};

TEST(DetangleUtilPack, RefusalsLeaveTheGraphAlone) {
    struct Case {
        const char* name;
        int sLen;
        bool crossing;                        // lay the usual read from s's 3' end into o
        std::function<void(PackPair&)> more;  // further reads or locks
    };
    auto none = [](PackPair&) {};
    const std::vector<Case> cases = {
        {"packs", 100, true, none},
        {"201 columns", 201, true, none},
        {"two edges at the end", 100, true,
         [](PackPair& p) {
             p.h.read({P{p.s, 90, 10}, P{p.h.chord(HandChordGraph::cycle(30)), 0, 10}});
         }},
        {"edge back to itself", 100, false,
         [](PackPair& p) {
             p.h.read({P{p.s, 90, 10}, P{p.s, 0, 10}});
         }},
        {"edge short of the end", 100, false,
         [](PackPair& p) {
             p.h.read({P{p.s, 85, 10}, P{p.o, 0, 10}});
         }},
        {"other has two edges", 100, true,
         [](PackPair& p) {
             p.h.read({P{p.h.chord(HandChordGraph::cycle(30)), 20, 10}, P{p.o, 0, 10}});
         }},
        {"edge short of other's end", 100, false,
         [](PackPair& p) {
             p.h.read({P{p.s, 90, 10}, P{p.o, 3, 10}});
         }},
        {"chord held by another job", 100, true, [](PackPair& p) { p.h.holdByOtherJob(p.s->getId()); }},
        {"other held by another job", 100, true, [](PackPair& p) { p.h.holdByOtherJob(p.o->getId()); }},
    };
    for (const Case& c : cases) {
        PackPair p(c.sLen, 300, false, c.crossing ? 1 : 0);
        c.more(p);
        const int sId = p.s->getId(), oId = p.o->getId();
        const int chords = liveChords(*p.h.g.matrix);
        Chord* joined = DetangleUtil::newPackChord(p.h.g.matrix, p.s, 1, nullptr, false);
        const bool packs = std::string(c.name) == "packs";
        EXPECT_EQ(joined != nullptr, packs) << c.name;
        EXPECT_EQ(liveChords(*p.h.g.matrix), packs ? chords - 1 : chords) << c.name;
        if (!packs) {
            EXPECT_EQ(p.s->getLength(), c.sLen) << c.name;
            EXPECT_EQ(p.o->getLength(), 300) << c.name;
        }
        p.h.holdByOtherJob(sId, INTNULL);
        p.h.holdByOtherJob(oId, INTNULL);
        EXPECT_EQ(checkChordGraph(*p.h.g.matrix), "") << c.name;
    }
}

TEST(DetangleUtilPack, LengthsUpTo979JoinDirectlyAndLongerPairsSplitFirst) {
    struct Case {
        int sLen, oLen;
        bool openFarEnd;    // allowOpenFarEnd
        int farEdges;       // edges at s's 5' end
        int otherFarEdges;  // edges at o's 3' end
        int joined;         // length of the joined chord, 0 when refused
        int rest;           // length of o's piece left over by the pre-split
    };
    const std::vector<Case> cases = {
        {200, 779, false, 0, 0, 979, 0},   {200, 780, false, 0, 0, 0, 0},  // open far end not allowed
        {200, 780, true, 1, 0, 0, 0},                                      // one edge at the far end: never
        {200, 780, true, 0, 0, 490, 490},                                  // half of the sum
        {200, 780, false, 2, 0, 490, 490},                                 // two far edges always proceed
        {200, 780, true, 0, 1, 960, 20},                                   // o continues on one edge: 960 in all
        {190, 205, true, 0, 0, 395, 0},
    };
    for (const Case& c : cases) {
        PackPair p(c.sLen, c.oLen);
        for (int i = 0; i < c.farEdges; i++) p.h.read({P{p.h.chord(HandChordGraph::cycle(40)), 30, 10}, P{p.s, 0, 10}});
        for (int i = 0; i < c.otherFarEdges; i++)
            p.h.read({P{p.o, c.oLen - 10, 10}, P{p.h.chord(HandChordGraph::cycle(40)), 0, 10}});
        const int oId = p.o->getId();
        const int before = liveChords(*p.h.g.matrix);
        Chord* joined = DetangleUtil::newPackChord(p.h.g.matrix, p.s, 1, nullptr, c.openFarEnd);
        const std::string at = std::to_string(c.sLen) + "+" + std::to_string(c.oLen);
        if (c.joined == 0) {
            EXPECT_EQ(joined, nullptr) << at;
            EXPECT_EQ(liveChords(*p.h.g.matrix), before) << at;
            continue;
        }
        ASSERT_EQ(joined, p.s) << at;
        EXPECT_EQ(joined->getLength(), c.joined) << at;
        // The pre-split leaves o's far piece behind; o itself was joined into s.
        Chord* rest = p.h.g.matrix->getChord(oId);
        EXPECT_EQ(rest, nullptr) << at;
        EXPECT_EQ(liveChords(*p.h.g.matrix), c.rest > 0 ? before : before - 1) << at;
        if (c.rest > 0) {
            Chord* last = p.h.g.matrix->getChord(p.h.g.matrix->getNumChords() - 1);
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->getLength(), c.rest) << at;
        }
        EXPECT_EQ(checkChordGraph(*p.h.g.matrix), "") << at;
    }
}

TEST(DetangleUtilPack, SameEndsFlipTheThinnerChordOrTheLowerIdOnATie) {
    struct Case {
        int sExtra, oExtra;  // reads lying inside s or o alone
        bool flipS;
    };
    for (const Case& c : {Case{0, 0, true}, Case{2, 0, false}, Case{0, 2, true}}) {
        PackPair p(100, 150, true);
        for (int i = 0; i < c.sExtra; i++) p.h.read({P{p.s, 10, 20}});
        for (int i = 0; i < c.oExtra; i++) p.h.read({P{p.o, 10, 20}});
        const std::string sCols = HandChordGraph::cols(p.s), oCols = HandChordGraph::cols(p.o);
        const int sId = p.s->getId(), oId = p.o->getId();
        LogCapture log;
        Chord* joined = DetangleUtil::newPackChord(p.h.g.matrix, p.s, 1, &log.log, false);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(joined->getLength(), 250);
        const int flipped = c.flipS ? sId : oId;
        EXPECT_NE(log.text().find("   -> Flipped chord " + std::to_string(flipped) + ".\n"), std::string::npos)
            << log.text();
        // The joined columns: o's then s's reverse complement, or s's then o's reverse complement.
        const std::string cols = HandChordGraph::cols(joined);
        EXPECT_EQ(cols.substr(c.flipS ? 150 : 0, c.flipS ? 100 : 100), c.flipS ? SeqUtil::reverseComplement(sCols) : sCols);
        EXPECT_EQ(checkChordGraph(*p.h.g.matrix), "");
    }
}

TEST(DetangleUtilPack, PackSeqChordsTriesOnlyEndsTheReadPassesThrough) {
    HandChordGraph h;
    Chord* a = h.chord(HandChordGraph::cycle(50));
    Chord* k = h.chord(HandChordGraph::cycle(50, 1));
    const int through = h.read({P{a, 40, 10}, P{k, 0, 20}});
    const int starts = h.read({P{k, 0, 30}});  // its first node is in k: k's 5' end is not tried
    EXPECT_FALSE(DetangleUtil::packSeqChords(h.g.matrix, starts, nullptr));
    EXPECT_EQ(liveChords(*h.g.matrix), 2);
    LogCapture log;
    EXPECT_TRUE(DetangleUtil::packSeqChords(h.g.matrix, through, &log.log));
    EXPECT_EQ(liveChords(*h.g.matrix), 1);
    EXPECT_NE(log.text().find("   -> Packing occurred from " + std::to_string(a->getId()) + "-3'\n"), std::string::npos)
        << log.text();
    EXPECT_FALSE(DetangleUtil::packSeqChords(h.g.matrix, through, nullptr));
    EXPECT_THROW(DetangleUtil::packSeqChords(h.g.matrix, 99, nullptr), std::out_of_range);
    EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
}

}  // namespace
