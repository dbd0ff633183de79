#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "LogCapture.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/DetangleUtil.h"

namespace {

using P = HandChordGraph::Piece;

/// A chord x with up to four neighbours on each side (made on first use); paths are laid as
/// reads from a 5'-side neighbour's 3' end through the whole of x into a 3'-side neighbour's
/// 5' end.
struct Crossing {
    HandChordGraph h;
    Chord* x;
    std::vector<Chord*> left{4, nullptr}, right{4, nullptr};
    explicit Crossing(int len) { x = h.chord(HandChordGraph::cycle(len)); }
    Chord* l(int i) {
        if (left[size_t(i)] == nullptr) left[size_t(i)] = h.chord(HandChordGraph::cycle(20, i));
        return left[size_t(i)];
    }
    Chord* r(int i) {
        if (right[size_t(i)] == nullptr) right[size_t(i)] = h.chord(HandChordGraph::cycle(20, i + 1));
        return right[size_t(i)];
    }
    /// `count` reads from l(from) through x into r(to); returns the first id.
    int path(int from, int to, int count) {
        return h.reads(count, {P{l(from), 10, 10}, P{x, 0, x->getLength()}, P{r(to), 0, 10}});
    }
    /// The chord holding the read's node that lies in x's columns (x or the divided-off chord).
    int chordOfRead(int id) {
        for (ChordNodePtr n = h.g.matrix->getSeqList(id); n != nullptr; n = n->getSeqNext()) {
            const int c = n->getChordId();
            bool side = false;
            for (Chord* k : left) side |= k != nullptr && k->getId() == c;
            for (Chord* k : right) side |= k != nullptr && k->getId() == c;
            if (!side) return c;
        }
        return -1;
    }
};

TEST(DetangleUtilDivide, OfTwoCandidatePathsTheSmallerOneMovesOut) {
    Crossing c(30);
    const int big = c.path(0, 0, 6);
    const int small = c.path(1, 1, 5);
    const int inside = c.h.read({P{c.x, 5, 10}});
    const int endsFromSmall = c.h.read({P{c.l(1), 10, 10}, P{c.x, 0, 15}});
    const int endsFromBig = c.h.read({P{c.l(0), 10, 10}, P{c.x, 0, 15}});
    const int before = c.h.g.matrix->getNumChords();
    LogCapture log;
    ASSERT_TRUE(DetangleUtil::divide(c.h.g.matrix, c.x, &log.log));
    ASSERT_EQ(c.h.g.matrix->getNumChords(), before + 1);
    const int made = before;
    EXPECT_EQ(c.h.g.matrix->getChord(made)->getNumNodes(), 5 + 2);
    EXPECT_EQ(c.x->getNumNodes(), 6 + 1);
    for (int id = small; id < small + 5; id++) EXPECT_EQ(c.chordOfRead(id), made);
    for (int id = big; id < big + 6; id++) EXPECT_EQ(c.chordOfRead(id), c.x->getId());
    EXPECT_EQ(c.chordOfRead(inside), made);
    EXPECT_EQ(c.chordOfRead(endsFromSmall), made);
    EXPECT_EQ(c.chordOfRead(endsFromBig), c.x->getId());
    char head[120];
    snprintf(head, sizeof head, "Divide path found:  %d-3' to %d to %d-5',  0 outliers\n", c.l(1)->getId(),
             c.x->getId(), c.r(1)->getId());
    EXPECT_EQ(log.text().find(head), 0u) << log.text();
    snprintf(head, sizeof head, "  %d-3' to %d to %d-5':  6 nodes\n", c.l(0)->getId(), c.x->getId(), c.r(0)->getId());
    EXPECT_NE(log.text().find(head), std::string::npos);
    EXPECT_NE(log.text().find("Splitting 7 nodes.\n"), std::string::npos);
    EXPECT_EQ(checkChordGraph(*c.h.g.matrix), "");
}

TEST(DetangleUtilDivide, SupportAndOutliersDecideByChordLength) {
    struct Case {
        int len;
        int outliers;  // nodes of a path sharing the 6-node path's 5' neighbour
        bool divided;
    };
    const std::vector<Case> cases = {
        {39, 0, true}, {99, 0, true}, {39, 1, true}, {40, 1, false}, {19, 2, true}, {20, 2, false}, {10, 3, false},
    };
    for (const Case& k : cases) {
        Crossing c(k.len);
        c.path(0, 0, 6);
        if (k.outliers > 0) c.path(0, 2, k.outliers);
        c.path(1, 1, 4);  // support 5 with the next path, yet too small to be chosen itself
        c.path(3, 3, 1);
        EXPECT_EQ(DetangleUtil::divide(c.h.g.matrix, c.x, nullptr), k.divided)
            << k.len << " columns, " << k.outliers << " outliers";
        // The 6-node path moves out.
        if (k.divided) {
            EXPECT_EQ(c.x->getNumNodes(), k.outliers + 5);
        }
        EXPECT_EQ(checkChordGraph(*c.h.g.matrix), "");
    }
}

TEST(DetangleUtilDivide, ChordsThatDoNotQualifyStayWhole) {
    struct Case {
        const char* name;
        int len;
        int paths[2];  // nodes of the paths left[0]->right[0] and left[1]->right[1]
    };
    const std::vector<Case> cases = {
        {"100 columns", 100, {6, 5}},
        {"support of 4", 30, {5, 4}},
    };
    for (const Case& k : cases) {
        Crossing c(k.len);
        c.path(0, 0, k.paths[0]);
        c.path(1, 1, k.paths[1]);
        EXPECT_FALSE(DetangleUtil::divide(c.h.g.matrix, c.x, nullptr)) << k.name;
        EXPECT_EQ(c.x->getNumNodes(), k.paths[0] + k.paths[1]) << k.name;
    }
    // One edge at the 3' end.
    Crossing c(30);
    c.path(0, 0, 6);
    c.path(1, 0, 5);
    ASSERT_EQ(c.x->getNumEdges(1), 1);
    EXPECT_FALSE(DetangleUtil::divide(c.h.g.matrix, c.x, nullptr));
    EXPECT_FALSE(DetangleUtil::divideBySeq(c.h.g.matrix, c.x, nullptr));
}

}  // namespace
