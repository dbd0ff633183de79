#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "util/IntNull.h"

namespace {

std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

Chord* newChord(ChordGraphSetup& g, const std::string& cols) {
    stringbuffer sb(cols.c_str());
    Chord* c = new Chord(INTNULL, int(cols.size()), sb, {}, !g.matrix->isMapping());
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}

/// Lays read positions start.. forward over columns from..from+n-1 with the chord's bases.
void lay(ChordGraphSetup& g, Chord* c, int id, int from, int n, int start) {
    stringbuffer t;
    c->getColChars(t, from, n);
    ASSERT_TRUE(g.matrix->addSeqToChord(c, from, n, id, start, start + n, t));
}

/// A chord of the given columns covered by one read of its own.
Chord* covered(ChordGraphSetup& g, const std::string& cols) {
    Chord* c = newChord(g, cols);
    lay(g, c, g.addRead(int(cols.size())), 0, int(cols.size()), 1);
    return c;
}

std::string colsOf(const Chord* c) {
    stringbuffer t;
    c->getColChars(t, 0, c->getLength());
    return t.c_str();
}

std::string readBack(ChordGraphSetup& g, int id) {
    stringbuffer out;
    g.matrix->getSeqFromChords(id, out);
    return out.c_str();
}

TEST(ChordEdits, SplitAtTheEndsChangesNothing) {
    ChordGraphSetup g;
    Chord* c = covered(g, pattern(50));
    EXPECT_EQ(g.matrix->splitChord(c, 0, 0, true), nullptr);
    EXPECT_EQ(g.matrix->splitChord(c, 50, 1, false), nullptr);
    EXPECT_EQ(c->getLength(), 50);
    EXPECT_EQ(c->getNumNodes(), 1);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, SplitModesKeepOneSideAndRebaseTheOther) {
    for (int mode = 0; mode < 2; mode++) {
        ChordGraphSetup g;
        Chord* c = newChord(g, pattern(100));
        const int whole = g.addRead(100), left = g.addRead(30), right = g.addRead(50);
        lay(g, c, whole, 0, 100, 1);
        lay(g, c, left, 5, 30, 1);
        lay(g, c, right, 45, 50, 1);
        Chord* n = g.matrix->splitChord(c, 40, mode, false);
        ASSERT_NE(n, nullptr);
        Chord* l = mode == 0 ? c : n;
        Chord* r = mode == 0 ? n : c;
        EXPECT_EQ(l->getLength(), 40);
        EXPECT_EQ(r->getLength(), 60);
        EXPECT_EQ(colsOf(l), pattern(40));
        EXPECT_EQ(colsOf(r), pattern(60, 40));
        EXPECT_EQ(g.matrix->getSeqList(left)->getChordId(), l->getId());
        ChordNodePtr rn = g.matrix->getSeqList(right);
        EXPECT_EQ(rn->getChordId(), r->getId());
        EXPECT_EQ(rn->getChordOffset(), 5);
        // The node across the cut is now two read-contiguous nodes joined by a crossing.
        ChordNodePtr w = g.matrix->getSeqList(whole);
        EXPECT_EQ(w->getChordId(), l->getId());
        ASSERT_NE(w->getSeqNext(), nullptr);
        EXPECT_EQ(w->getSeqNext()->getChordId(), r->getId());
        EXPECT_NE(w->getSeqNext()->getEdgeNode(), nullptr);
        EXPECT_EQ(readBack(g, whole), pattern(100));
        EXPECT_EQ(checkChordGraph(*g.matrix), "") << "mode " << mode;
    }
}

TEST(ChordEdits, TagsAcrossTheCutFollowTheirStrand) {
    ChordGraphSetup g;
    Chord* c = covered(g, pattern(100));
    TagChordNode fwd, rev, before, after;
    fwd.start = 30, fwd.end = 50, fwd.strand = 0;
    rev.start = 35, rev.end = 45, rev.strand = 1;
    before.start = 0, before.end = 40;
    after.start = 40, after.end = 60;
    for (TagChordNode* t : {&fwd, &rev, &before, &after}) {
        t->chordId = c->getId();
        c->addToTagList(t);
    }
    Chord* r = g.matrix->splitChord(c, 40, 0, false);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fwd.chordId, c->getId());
    EXPECT_EQ(fwd.end, 40);
    ASSERT_NE(fwd.seqNext, nullptr);
    EXPECT_EQ(fwd.seqNext->chordId, r->getId());
    EXPECT_EQ(fwd.seqNext->start, 0);
    EXPECT_EQ(fwd.seqNext->end, 10);
    EXPECT_EQ(rev.chordId, r->getId());
    EXPECT_EQ(rev.start, 0);
    EXPECT_EQ(rev.end, 5);
    ASSERT_NE(rev.seqNext, nullptr);
    EXPECT_EQ(rev.seqNext->chordId, c->getId());
    EXPECT_EQ(rev.seqNext->start, 35);
    EXPECT_EQ(rev.seqNext->end, 40);
    EXPECT_EQ(before.chordId, c->getId());
    EXPECT_EQ(after.chordId, r->getId());
    EXPECT_EQ(after.start, 0);
    EXPECT_EQ(after.end, 20);
    int left = 0, right = 0;
    for (TagChordNode* t = c->tagList; t != nullptr; t = t->chordNext) left++;
    for (TagChordNode* t = r->tagList; t != nullptr; t = t->chordNext) right++;
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 3);
    TagChordNode* copies[] = {fwd.seqNext, rev.seqNext};
    c->tagList = nullptr;
    r->tagList = nullptr;
    for (TagChordNode* t : copies) delete t;
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, CheckAddColumnSplitsNearTheMiddle) {
    ChordGraphSetup g;
    Chord* c = covered(g, pattern(985));
    EXPECT_TRUE(g.matrix->checkAddChordColumn(c, 4));
    EXPECT_EQ(c->getLength(), 985);
    EXPECT_FALSE(g.matrix->checkAddChordColumn(c, 5));
    // Every column is a consensus change: the closest to 492 wins.
    EXPECT_EQ(c->getLength(), 492);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");

    std::string longCols(985, 'A');
    for (int i = 500; i < 985; i++) longCols[size_t(i)] = 'C';
    Chord* l = covered(g, longCols);
    EXPECT_FALSE(g.matrix->checkAddChordColumn(l, 5));
    EXPECT_EQ(l->getLength(), 500);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, ConcatRefusesOverLongAndJoinsWithTrims) {
    ChordGraphSetup g;
    Chord* a = covered(g, pattern(600));
    Chord* b = covered(g, pattern(500, 600 - 50 - 51));
    const int before = g.matrix->getNumChords();
    ASSERT_EQ(before, 2);
    EXPECT_EQ(g.matrix->concatChords(a, 50, b, 50, false), nullptr);
    EXPECT_EQ(a->getLength(), 600);
    EXPECT_EQ(b->getLength(), 500);
    EXPECT_EQ(g.matrix->getNumChords(), before);
    const int aId = a->getId();
    const int bId = b->getId();
    EXPECT_EQ(g.matrix->concatChords(a, 50, b, 51, true), a);
    EXPECT_EQ(a->getLength(), 999);
    EXPECT_EQ(g.matrix->getChord(bId), nullptr);
    std::vector<int> lens;
    for (int id = 0; id < g.matrix->getNumChords(); id++) {
        Chord* c = g.matrix->getChord(id);
        if (c != nullptr && id != aId) lens.push_back(c->getLength());
    }
    std::sort(lens.begin(), lens.end());
    EXPECT_EQ(lens, (std::vector<int>{50, 51}));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, DivideMovesTheListedNodes) {
    ChordGraphSetup g;
    Chord* c = newChord(g, pattern(60));
    const int r1 = g.addRead(60), r2 = g.addRead(30), r3 = g.addRead(30);
    lay(g, c, r1, 0, 60, 1);
    lay(g, c, r2, 0, 30, 1);
    lay(g, c, r3, 20, 30, 1);
    std::vector<ChordNodePtr> nodes{g.matrix->getSeqList(r3)};
    Chord* n = g.matrix->divideChord(c, nodes);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->getNumNodes(), 1);
    EXPECT_EQ(c->getNumNodes(), 2);
    EXPECT_EQ(g.matrix->getSeqList(r3)->getChordId(), n->getId());
    EXPECT_EQ(n->getLength(), 30);
    EXPECT_EQ(readBack(g, r3), pattern(30, 20));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, FlipKeepsReadsAndEdges) {
    ChordGraphSetup g;
    Chord* a = newChord(g, pattern(40));
    Chord* b = newChord(g, pattern(40, 40));
    const int id = g.addRead(80);
    lay(g, a, id, 0, 40, 1);
    lay(g, b, id, 0, 40, 41);
    g.matrix->flipChord(b);
    EXPECT_EQ(readBack(g, id), pattern(80));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

}  // namespace
