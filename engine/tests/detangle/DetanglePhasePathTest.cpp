#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "util/stringbuffer.h"

namespace {

using P = HandChordGraph::Piece;

/// b and c both lead into n's 5' end; the reads from b show n's columns with some bases changed.
struct Branch : DetangleFixture {
    Chord* b = chord(HandChordGraph::randomBases(30, 1));
    Chord* c = chord(HandChordGraph::randomBases(30, 2));
    Chord* n = chord(HandChordGraph::cycle(40, 1));
    int firstB = -1;
    Branch(int fromB, int fromC, const std::vector<int>& changed) {
        std::string cols = HandChordGraph::cols(n);
        for (int k : changed) cols[size_t(k)] = cols[size_t(k)] == 'A' ? 'C' : 'A';
        for (int i = 0; i < fromB; i++) {
            const int id = h.g.addRead(70);
            if (firstB < 0) firstB = id;
            stringbuffer t1, t2(cols.c_str());
            b->getColChars(t1, 0, 30);
            EXPECT_TRUE(matrix().addSeqToChord(b, 0, 30, id, 1, 31, t1));
            EXPECT_TRUE(matrix().addSeqToChord(n, 0, 40, id, 31, 71, t2));
        }
        reads(fromC, {P{c, 0, 30}, P{n, 0, 40}});
    }
};

TEST(DetanglePhasePath, SignatureWeightByLevel) {
    struct Case { const char* what; std::vector<int> changed; int level; bool split; };
    const Case cases[] = {
        {"one substitution at level 2", {12}, 2, false},
        {"one substitution at level 3", {12}, 3, true},
        {"two substitutions at level 2", {12, 14}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Branch f(10, 10, c.changed);
        f.phase.avgDepth = 10;
        const int nid = f.n->getId();
        EXPECT_EQ(f.phase.splitFlow2(f.b, 1, c.level), c.split) << f.log.text();
        if (c.split) {
            EXPECT_NE(f.log.text().find("10 nodes in reflection diff list.\n0 forward outliers, 0 reflection outliers.\n"),
                      std::string::npos);
            // The reads from b have a path of their own through n's columns.
            ChordNodePtr inN = f.matrix().getSeqList(f.firstB)->getSeqNext();
            EXPECT_NE(inN->getChordId(), nid);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhasePath, EdgeReadCountAgainstTheDepth) {
    // avgDepth 30: from 18 to 42 reads.
    for (int reads : {17, 18, 42, 43}) {
        SCOPED_TRACE(reads);
        Branch f(reads, 10, {12, 14});
        f.phase.avgDepth = 30;
        EXPECT_EQ(f.phase.splitFlow2(f.b, 1, 3), reads >= 18 && reads <= 42);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhasePath, PathsAndReadsOnThem) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(30, 1));
    Chord* m = f.chord(HandChordGraph::randomBases(30, 2));
    Chord* z = f.chord(HandChordGraph::randomBases(30, 3));
    Chord* o = f.chord(HandChordGraph::randomBases(30, 4));
    const int on = f.read({P{a, 0, 30}, P{m, 0, 30}, P{z, 0, 30}});
    f.reads(2, {P{a, 0, 30}, P{m, 0, 30}, P{z, 0, 30}});
    // A read from o that ends in m is on neither end of the path.
    const int off = f.read({P{o, 0, 30}, P{m, 0, 30}});
    const std::vector<ChordEnd> path{{a->getId(), 1}, {m->getId(), 0}, {z->getId(), 0}};
    EXPECT_TRUE(f.phase.testPath(f.nodeIn(on, z), path));
    EXPECT_FALSE(f.phase.testPath(f.nodeIn(off, m), path));
    EXPECT_FALSE(f.phase.testPath(f.nodeIn(on, m), path));
    EXPECT_TRUE(f.phase.splitPath({path[0], path[1]}));
    EXPECT_EQ(f.liveChords(), 4);
    EXPECT_TRUE(f.phase.splitPath(path)) << f.log.text();
    // m's reads of the path moved into a chord of their own; the read from o stays in m.
    EXPECT_EQ(m->getNumNodes(), 1);
    EXPECT_NE(f.nodeIn(on, a)->getSeqNext()->getChordId(), m->getId());
    EXPECT_EQ(f.check(), "");
    EXPECT_FALSE(f.phase.splitPath({{a->getId(), 0}, path[1], path[2]}));
    EXPECT_NE(f.log.text().find("Cannot find 5' end of path.\n"), std::string::npos);
}

}  // namespace
