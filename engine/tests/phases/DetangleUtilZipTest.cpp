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
#include "reads/SeqUtil.h"
#include "util/IntNull.h"

namespace {

using P = HandChordGraph::Piece;

/// The first 60 columns of b with substitutions at 5, 12, 19, 26 and `dels` deletions from
/// column 36 on: 8 differences plus one per deletion against b.
std::string variant(const std::string& b, int dels) {
    std::string a = b.substr(0, 70);
    for (int k = 0; k < 4; k++) {
        char& c = a[size_t(5 + 7 * k)];
        c = c == 'A' ? 'C' : 'A';
    }
    for (int k = 0; k < dels; k++) a.erase(size_t(36 + 6 * k), 1);
    return a.substr(0, 60);
}

/// A fork: x's 3' end leads into the 5' ends of a and b (b's 3' end when bReverse), every
/// chord covered by a read of its own.
struct Fork {
    HandChordGraph h;
    Chord* x;
    Chord* a;
    Chord* b;
    Fork(const std::string& aCols, const std::string& bCols, bool bReverse = false) {
        x = h.chord(HandChordGraph::randomBases(40, 3));
        a = h.chord(aCols);
        b = h.chord(bCols);
        const int bl = b->getLength();
        for (Chord* c : {x, a, b}) h.read({P{c, 0, c->getLength()}});
        h.read({P{x, 30, 10}, P{a, 0, 10}});
        h.read({P{x, 30, 10}, bReverse ? P{b, bl - 10, 10, true} : P{b, 0, 10}});
    }
};

TEST(DetangleUtilZip, BranchesZipWithAtMostASixthOfTheShorterLengthInDifferences) {
    const std::string b = HandChordGraph::randomBases(100, 7);
    for (int dels : {2, 3}) {
        Fork f(variant(b, dels), b);
        const int aId = f.a->getId(), bId = f.b->getId();
        LogCapture log;
        const bool zipped = DetangleUtil::zipChordEnd(f.h.g.matrix, f.x, 1, &log.log);
        EXPECT_EQ(zipped, dels == 2) << "differences " << 8 + dels;
        EXPECT_EQ(f.x->getNumEdges(1), zipped ? 1 : 2);
        // One branch was merged into the other.
        const int gone = int(f.h.g.matrix->getChord(aId) == nullptr) + int(f.h.g.matrix->getChord(bId) == nullptr);
        EXPECT_EQ(gone, zipped ? 1 : 0);
        if (zipped) {
            char head[64];
            snprintf(head, sizeof head, "zipChordEnd found, chord %d-3':\n", f.x->getId());
            EXPECT_EQ(log.text().find(head), 0u) << log.text();
            EXPECT_NE(log.text().find("Results:\n"), std::string::npos);
        } else {
            EXPECT_EQ(log.text(), "");
        }
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

TEST(DetangleUtilZip, BranchesOnOppositeEndsAlignOnOneStrandAndMergeFlipped) {
    const std::string b = HandChordGraph::randomBases(100, 11);
    Fork f(b.substr(0, 60), SeqUtil::reverseComplement(b), true);
    EXPECT_TRUE(DetangleUtil::zipChordEnd(f.h.g.matrix, f.x, 1, nullptr));
    EXPECT_EQ(f.x->getNumEdges(1), 1);
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
}

TEST(DetangleUtilZip, ChordEndsThatAreNoForkStayUnzipped) {
    const std::string b = HandChordGraph::randomBases(100, 7);
    const std::string a = b.substr(0, 60);
    struct Case {
        const char* name;
        int end;
        void (*more)(Fork&);
    };
    const std::vector<Case> cases = {
        // x's 5' end has one edge only.
        {"one edge", 0,
         [](Fork& f) {
             f.h.read({P{f.h.chord(HandChordGraph::randomBases(20, 5)), 10, 10}, P{f.x, 0, 10}});
         }},
        {"three edges", 1,
         [](Fork& f) {
             f.h.read({P{f.x, 30, 10}, P{f.h.chord(HandChordGraph::cols(f.a)), 0, 10}});
         }},
        {"branch held by another job", 1, [](Fork& f) { f.h.holdByOtherJob(f.b->getId()); }},
    };
    for (const Case& c : cases) {
        Fork f(a, b);
        c.more(f);
        const int chords = f.h.g.matrix->getNumChords();
        EXPECT_FALSE(DetangleUtil::zipChordEnd(f.h.g.matrix, f.x, c.end, nullptr)) << c.name;
        EXPECT_EQ(f.h.g.matrix->getNumChords(), chords) << c.name;
        EXPECT_EQ(f.x->getNumEdges(1), std::string(c.name) == "three edges" ? 3 : 2) << c.name;
    }
    // Two edges from x's 3' end into both ends of one chord.
    HandChordGraph h;
    Chord* x = h.chord(HandChordGraph::randomBases(40, 3));
    Chord* y = h.chord(a);
    h.read({P{y, 0, 60}});
    h.read({P{x, 30, 10}, P{y, 0, 10}});
    h.read({P{x, 30, 10}, P{y, 50, 10, true}});
    ASSERT_EQ(x->getNumEdges(1), 2);
    EXPECT_FALSE(DetangleUtil::zipChordEnd(h.g.matrix, x, 1, nullptr));
    EXPECT_EQ(y->getLength(), 60);
}

/// A neighbour n whose 3' end leads into a dead end d (5' end) and a third chord t (5' end).
struct DeadEnd {
    HandChordGraph h;
    Chord* n;
    Chord* d;
    Chord* t;
    /// dCols: the dead end's columns; dReads: reads from n into d; nOnly: reads in n alone;
    /// nLeave: the last column of n the reads into d cover.
    DeadEnd(const std::string& dCols, int dReads = 1, int nOnly = 1, int nLeave = 59) {
        n = h.chord(HandChordGraph::randomBases(60, 21));
        t = h.chord(HandChordGraph::randomBases(60, 22));
        d = h.chord(dCols);
        h.read({P{t, 0, 60}});
        h.reads(nOnly, {P{n, 0, 60}});
        h.read({P{n, 50, 10}, P{t, 0, 10}});
        const int dl = d->getLength();
        h.reads(dReads, {P{n, nLeave - 9, 10}, P{d, 0, dl}});
    }
};

TEST(DetangleUtilZip, DeadEndMatchingTheOtherBranchIsMergedIntoIt) {
    for (int len : {8, 9}) {
        const std::string t = HandChordGraph::randomBases(60, 22);
        DeadEnd f(t.substr(0, size_t(len)));
        const int dId = f.d->getId();
        LogCapture log;
        const bool zipped = DetangleUtil::zipDeadEnd(f.h.g.matrix, f.d, &log.log);
        EXPECT_EQ(zipped, len == 8) << len << " columns";
        EXPECT_EQ(f.h.g.matrix->getChord(dId) == nullptr, zipped);
        EXPECT_EQ(f.n->getNumEdges(1), zipped ? 1 : 2);
        if (zipped) {
            EXPECT_EQ(log.text().find("zipDeadEnd found, chord " + std::to_string(dId) + ":\n"), 0u);
        }
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

TEST(DetangleUtilZip, DeadEndNeedsBothBranchesAtTheNeighboursEnd) {
    const std::string t = HandChordGraph::randomBases(60, 22);
    DeadEnd f(t.substr(0, 8), 1, 1, 55);
    EXPECT_FALSE(DetangleUtil::zipDeadEnd(f.h.g.matrix, f.d, nullptr));
    EXPECT_EQ(f.d->getLength(), 8);
}

TEST(DetangleUtilZip, UnmatchedDeadEndIsRemovedWhenTinyAndThin) {
    // Three columns unlike t's first three, four reads, beside a neighbour of 41 or 40 nodes.
    const std::string t = HandChordGraph::randomBases(60, 22);
    std::string odd;
    for (int i = 0; i < 3; i++) odd += t[size_t(i)] == 'A' ? 'C' : 'A';
    struct Case {
        int nNodes;
        bool removed;
    };
    for (const Case& c : {Case{41, true}, Case{40, false}}) {
        DeadEnd f(odd, 4, c.nNodes - 5);
        ASSERT_EQ(f.n->getNumNodes(), c.nNodes);
        const int dId = f.d->getId();
        EXPECT_EQ(DetangleUtil::zipDeadEnd(f.h.g.matrix, f.d, nullptr), c.removed) << c.nNodes;
        EXPECT_EQ(f.h.g.matrix->getChord(dId) == nullptr, c.removed);
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

TEST(DetangleUtilZip, DeadEndBesideThreeBranchesIsOnlyEverRemoved) {
    const std::string t = HandChordGraph::randomBases(60, 22);
    struct Case {
        std::string cols;
        int nNodes;
        bool removed;
    };
    // Even a dead end matching t is not merged; four columns are too many to remove.
    for (const Case& c :
         {Case{t.substr(0, 3), 41, true}, Case{t.substr(0, 3), 40, false}, Case{t.substr(0, 4), 50, false}}) {
        DeadEnd f(c.cols, 4, c.nNodes - 6);
        f.h.read({P{f.n, 50, 10}, P{f.h.chord(HandChordGraph::randomBases(30, 23)), 0, 10}});
        ASSERT_EQ(f.n->getNumEdges(1), 3);
        ASSERT_EQ(f.n->getNumNodes(), c.nNodes);
        const int dId = f.d->getId();
        EXPECT_EQ(DetangleUtil::zipDeadEnd(f.h.g.matrix, f.d, nullptr), c.removed) << c.cols << " " << c.nNodes;
        EXPECT_EQ(f.h.g.matrix->getChord(dId) == nullptr, c.removed);
        EXPECT_EQ(f.t->getLength(), 60);
    }
}

TEST(DetangleUtilZip, TriangleLeftByTheMergeIsJoinedUnlessAnotherJobHoldsThePiece) {
    for (bool held : {false, true}) {
        const std::string t = HandChordGraph::randomBases(60, 22);
        DeadEnd f(t.substr(0, 8));
        // A read from n entering t at column 20: after the merge cuts t behind the dead end's
        // stretch, n leads both to the merged piece and to t's remainder.
        f.h.read({P{f.n, 50, 10}, P{f.t, 20, 10}});
        const int rest = f.h.g.matrix->getNumChords();  // the id the remainder will get
        if (held) f.h.holdByOtherJob(rest);
        LogCapture log;
        EXPECT_TRUE(DetangleUtil::zipDeadEnd(f.h.g.matrix, f.d, &log.log));
        const std::string text = log.text();
        if (held) {
            EXPECT_NE(text.find("Corrected triangle operation failed.\n"), std::string::npos) << text;
            EXPECT_EQ(f.n->getNumEdges(1), 2);
            ASSERT_NE(f.h.g.matrix->getChord(rest), nullptr);
            f.h.holdByOtherJob(rest, INTNULL);
        } else {
            EXPECT_NE(text.find("Corrected triangle:\n"), std::string::npos) << text;
            EXPECT_EQ(f.h.g.matrix->getChord(rest), nullptr);
            EXPECT_EQ(f.n->getNumEdges(1), 1);
            EXPECT_EQ(f.t->getLength(), 60);
        }
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    }
}

}  // namespace
