/*
 * Checks the edges that join two chord ends wherever a read runs directly from one chord into
 * another. The tests lay short reads over fixed chords, which makes the matrix create, share and
 * delete edges, and then look at the edge lists of both chords, the walk over an edge's crossings
 * and the cached end columns. End 0 is a chord's 5' side and end 1 its 3' side. After many of the
 * edits checkChordGraph() must return an empty string, meaning that it found nothing inconsistent.
 */
#include "chords/ChordEdge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "util/IntNull.h"

namespace {

// Fifteen copies of ACGT give exactly 60 columns, and no two neighbouring columns hold the same
// base.
const std::string kCols = [] {
    std::string s;
    while (s.size() < 60) s += "ACGT";
    return s;
}();

/// The chord's columns from..from+n-1.
stringbuffer colText(int from, int n) { return stringbuffer(kCols.substr(size_t(from), size_t(n)).c_str()); }

/// Two chords of 60 columns without runs (ids 0 and 1) in an assembly graph.
struct TwoChords {
    ChordGraphSetup g{true};
    Chord* a;
    Chord* b;
    TwoChords() {
        a = newChord();
        b = newChord();
    }
    Chord* newChord() {
        stringbuffer cols(kCols.c_str());
        Chord* c = new Chord(INTNULL, 60, cols, {}, true);
        // The cache hands out the ids, so the chord must be added before getId() is used to build
        // a ChordEnd.
        g.matrix->getChordCache()->addChord(c);
        c->recomputeColDepthDiff();
        return c;
    }
    /// A read of 2n bases: n at the end of chord a ending at lastCol, n at the start of b.
    int crossingRead(int lastCol, int n = 5) {
        // With lastCol 40 and n 5, read positions 1 to 5 lie on columns 36..40 of a and positions
        // 6 to 10 on columns 0..4 of b. The end position passed is exclusive, so the first node's
        // end, 6, equals the second node's start, and that adjacency makes the crossing.
        const int id = g.addRead(2 * n);
        EXPECT_TRUE(g.matrix->addSeqToChord(a, lastCol - n + 1, n, id, 1, n + 1, colText(lastCol - n + 1, n)));
        EXPECT_TRUE(g.matrix->addSeqToChord(b, 0, n, id, n + 1, 2 * n + 1, colText(0, n)));
        return id;
    }
    ChordEdgePtr edgeAB() { return a->findEdge(1, ChordEnd(b->getId(), 0)); }
};

TEST(ChordEdge, CrossingOfAForwardRead) {
    TwoChords t;
    const int r = t.crossingRead(40);
    ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
    ChordEdgePtr e = t.edgeAB();
    ASSERT_TRUE(e != nullptr);
    EXPECT_EQ(t.a->getNumEdges(1), 1);
    EXPECT_EQ(t.b->getNumEdges(0), 1);
    ChordNodePtr cn = t.g.matrix->getSeqList(r), next = cn->getSeqNext();
    EXPECT_EQ(e->getEnd(0), ChordEnd(t.a->getId(), 1));
    // The record of a crossing hangs on the later of its two nodes along the read; the earlier
    // node has none for this crossing.
    ChordEdgeNodePtr en = next->getEdgeNode();
    ASSERT_TRUE(en != nullptr);
    EXPECT_EQ(en->getNode(0), cn);
    EXPECT_EQ(en->getNode(1), next);
    EXPECT_EQ(en->getPreviousChordNode(), cn);
    EXPECT_TRUE(cn->getEdgeNode() == nullptr);
    // Given the earlier node of a crossing, getEndNode() returns whichever of the two nodes lies
    // at the asked chord end.
    EXPECT_EQ(e->getEndNode(ChordEnd(t.b->getId(), 0), cn), next);
    EXPECT_EQ(e->getEndNode(ChordEnd(t.a->getId(), 1), cn), cn);
    EXPECT_TRUE(e->find(ChordEnd(t.a->getId(), 1), cn));
    EXPECT_TRUE(e->find(ChordEnd(t.b->getId(), 0), next));
    EXPECT_EQ(t.a->getNodeEdge(1, cn), e);
    // Inserting the same crossing again changes nothing.
    e->insert(cn);
    EXPECT_EQ(e->getNumNodes(), 1);
}

TEST(ChordEdge, WalkIsNewestFirstAndEnds) {
    TwoChords t;
    const int r1 = t.crossingRead(40), r2 = t.crossingRead(37), r3 = t.crossingRead(40);
    ChordEdgePtr e = t.edgeAB();
    const ChordEnd endA(t.a->getId(), 1);
    std::vector<int> seen;
    // getNext() is told only the end, so the edge itself remembers the place in the walk. Two
    // walks over one edge must not be interleaved.
    for (ChordNodePtr n = e->getFirst(endA); n != nullptr; n = e->getNext(endA)) seen.push_back(n->getSeqId());
    EXPECT_EQ(seen, (std::vector<int>{r3, r2, r1}));
    EXPECT_TRUE(e->getNext(endA) == nullptr);
    EXPECT_TRUE(e->getNext() == nullptr);
    // This edge belongs to no chord, so it is cleared before use and freed by hand.
    ChordEdgePtr fresh = ChordEdgePtr::alloc();
    fresh->clear();
    EXPECT_TRUE(fresh->getFirst() == nullptr);
    EXPECT_TRUE(fresh->getNext() == nullptr);
    EXPECT_TRUE(fresh->getFirstPair().first == nullptr);
    fresh.free();
}

TEST(ChordEdge, EndColumnsCachedAndScanned) {
    TwoChords t;
    t.crossingRead(40);
    t.crossingRead(37);
    t.crossingRead(40);
    ChordEdgePtr e = t.edgeAB();
    const ChordEnd endA(t.a->getId(), 1);
    EXPECT_EQ(e->getEndColumn(endA, ChordNodePtr(), INTNULL), 40);
    // The cached count belongs to the largest end column: two reads end at 40. It is indexed by
    // the edge's own order of ends, which need not put a first, so the index is looked up.
    EXPECT_EQ(e->endColCounts[e->getEnd(0) == endA ? 0 : 1], 2);
    // Asks for the largest end column that a node ending at lastCol may still use; the bound lies
    // 6 columns beyond it. The node is in no chord or read list, so the probe deletes it itself.
    auto probe = [&](int lastCol) {
        ChordNodePtr cn = ChordNode::newNode();
        cn->setChordOffset(lastCol);
        cn->setChordLength(1);
        const int v = e->getEndColumn(endA, cn, INTNULL);
        ChordNode::deleteNode(cn);
        return v;
    };
    EXPECT_EQ(probe(34), 40);  // bound 40: from the cache
    EXPECT_EQ(probe(32), 37);  // bound 38: scanned
    testing::internal::CaptureStdout();
    e->printEndPositions(endA, stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "40:2,37:1");
    // At the 5' end of b every read starts at column 0.
    const ChordEnd endB(t.b->getId(), 0);
    ChordNodePtr cn = ChordNode::newNode();
    cn->setChordOffset(5);
    EXPECT_EQ(e->getEndColumn(endB, cn, INTNULL), 0);
    ChordNode::deleteNode(cn);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Here the bound is 36, below both 37 and 40, so no read qualifies and the lookup ends the
    // process instead of returning a column.
    EXPECT_EXIT(probe(30), ::testing::ExitedWithCode(255), "maxpos != -1");
}

TEST(ChordEdge, PrintEndPositionsInOrderOfFirstAppearance) {
    TwoChords t;
    t.crossingRead(12);
    t.crossingRead(10);
    t.crossingRead(12);
    testing::internal::CaptureStdout();
    // The walk meets the newest read first, which ends at 12, so 12 is printed first with both its
    // reads; ascending order would start with 10.
    t.edgeAB()->printEndPositions(ChordEnd(t.a->getId(), 1), stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "12:2,10:1");
}

TEST(ChordEdge, EdgeListsAndRemoval) {
    TwoChords t;
    const int r1 = t.crossingRead(40);
    t.crossingRead(40);
    ChordEdgePtr e = t.edgeAB();
    EXPECT_EQ(e->getNumNodes(), 2);
    // Adding the crossing twice leaves one; removing both deletes the edge.
    ChordNodePtr cn = t.g.matrix->getSeqList(r1);
    // The crossing is already on the edge, so this call must find it and leave the count at 2.
    t.a->addToEdges(cn, t.b, cn->getSeqNext(), true);
    EXPECT_EQ(e->getNumNodes(), 2);
    t.g.matrix->removeNodeFromChords(cn->getSeqNext());
    EXPECT_EQ(e->getNumNodes(), 1);
    ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
    // The id is kept because b is deleted with its last read and the pointer may not be used after
    // that.
    const int bId = t.b->getId();
    t.g.matrix->removeSeqFromChords(r1 + 1, {}, true);  // b's last read: b goes
    EXPECT_EQ(t.g.matrix->getChord(bId), nullptr);
    EXPECT_EQ(t.a->getNumEdges(1), 0);
    ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
    EXPECT_TRUE(t.a->getEdgeNoFail(ChordEnd(bId, 1), 0) == nullptr);
}

TEST(ChordEdge, ListPositions) {
    TwoChords t;
    Chord* c = t.newChord();
    Chord* d = t.newChord();
    // Reads from a's 3' end into b, c and d: three edges at a's end 1, newest first.
    std::vector<ChordEdgePtr> made;
    for (Chord* other : {t.b, c, d}) {
        const int id = t.g.addRead(10);
        t.g.matrix->addSeqToChord(t.a, 55, 5, id, 1, 6, colText(55, 5));
        t.g.matrix->addSeqToChord(other, 0, 5, id, 6, 11, colText(0, 5));
        made.push_back(t.a->findEdge(1, ChordEnd(other->getId(), 0)));
    }
    EXPECT_EQ(t.a->getNumEdges(1), 3);
    // New edges go to the front of the list, so index 0 is the edge made last.
    EXPECT_EQ(t.a->getEdge(1, 0), made[2]);
    EXPECT_EQ(t.a->getEdge(1, 2), made[0]);
    // An index equal to the number of edges gives null, so a loop may run until null. One step
    // further, index 4 here, ends the process.
    EXPECT_TRUE(t.a->getEdge(1, 3) == nullptr);
    EXPECT_EQ(t.a->getEdgeNoFail(ChordEnd(t.a->getId(), 1), 1), made[1]);
    EXPECT_TRUE(t.a->getEdgeNoFail(ChordEnd(t.a->getId(), 1), 3) == nullptr);
    // getEndEdges() appends to the vector: the marker put in beforehand stays at index 0 and the
    // real edge follows it.
    std::vector<ChordEdgePtr> atEnd0(1, ChordEdgePtr(99u));
    t.b->getEndEdges(0, atEnd0);
    ASSERT_EQ(atEnd0.size(), 2u);
    EXPECT_EQ(atEnd0[1], made[0]);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(t.a->getEdge(1, 4), ::testing::ExitedWithCode(255), "edge != __null");
}

TEST(ChordEdge, NoEdgeWithoutAdjacencyOrOnOneChordEnd) {
    TwoChords t;
    // A gap of one base on the read: no crossing.
    const int id = t.g.addRead(11);
    t.g.matrix->addSeqToChord(t.a, 55, 5, id, 1, 6, colText(55, 5));
    t.g.matrix->addSeqToChord(t.b, 0, 5, id, 7, 12, colText(0, 5));
    EXPECT_EQ(t.a->getNumEdges(1), 0);
    // Forward then reverse in one chord: the read turns back into the same end.
    const int turn = t.g.addRead(10);
    t.g.matrix->addSeqToChord(t.b, 50, 5, turn, 1, 6, colText(50, 5));
    t.g.matrix->addSeqToChord(t.b, 55, 5, turn, 10, 5, colText(55, 5));
    EXPECT_EQ(t.b->getNumEdges(1), 0);
    // Forward off b's 3' end into b's 5' end: a self edge in both lists.
    const int self = t.g.addRead(10);
    t.g.matrix->addSeqToChord(t.b, 10, 5, self, 6, 11, colText(10, 5));
    t.g.matrix->addSeqToChord(t.b, 20, 5, self, 1, 6, colText(20, 5));
    EXPECT_EQ(t.b->getNumEdges(0), 1);
    EXPECT_EQ(t.b->getNumEdges(1), 1);
    ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
    t.g.matrix->removeSeqFromChords(self, {}, false);
    EXPECT_EQ(t.b->getNumEdges(0), 0);
    EXPECT_EQ(t.b->getNumEdges(1), 0);
    ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
}

TEST(ChordEdge, MappingChordsHaveNoEdges) {
    // The layout matches the one that gives edges in an assembly graph, so only the graph's kind
    // can account for the zero count.
    ChordGraphSetup g(false);
    stringbuffer cols(kCols.c_str());
    Chord* a = new Chord(INTNULL, 60, cols, {}, false);
    Chord* b = new Chord(INTNULL, 60, cols, {}, false);
    g.matrix->getChordCache()->addChord(a);
    g.matrix->getChordCache()->addChord(b);
    const int id = g.addRead(10);
    g.matrix->addSeqToChord(a, 55, 5, id, 1, 6, colText(55, 5));
    g.matrix->addSeqToChord(b, 0, 5, id, 6, 11, colText(0, 5));
    EXPECT_EQ(a->getNumEdges(1), 0);
    a->markEdgesDirty();
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdgeDeathTest, BrokenUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ChordEdgePtr e = ChordEdgePtr::alloc();
            e->set(ChordEnd(1, 0), ChordEnd(1, 0));
        },
        ::testing::ExitedWithCode(255), "end1 != end2");
    TwoChords t;
    t.crossingRead(40);
    // erase() needs the crossing's record, and taking it off the list first leaves nothing to
    // find. The statement runs in a child process, so the graph in this process keeps its edge.
    EXPECT_EXIT(
        {
            ChordEdgePtr e = t.edgeAB();
            e->removeFromList(e->edgeNodes);  // the later node keeps no crossing now
            ChordNodePtr cn = t.g.matrix->getSeqList(0);
            e->erase(cn);
        },
        ::testing::ExitedWithCode(255), "edgeNode != __null");
}

}  // namespace
