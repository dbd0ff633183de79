/*
 * Checks the edits that reshape chords: split, flip, divide, concatenate and merge, along with the
 * depth and consensus figures used in detangling. Each test builds chords from short repeating
 * patterns, lays reads over them with the chord's own bases, runs an edit and then compares
 * lengths, columns and node positions. Two checks recur: readBack() puts a read together again
 * from its nodes, which shows lost or moved bases, and checkChordGraph() returns an empty string
 * when lists and edges agree. Edits may delete a chord, so tests note the ids they need
 * beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "util/IntNull.h"

namespace {

// The phase picks the place in the repeat at which the text starts, so pattern(60, 40) equals
// columns 40..99 of pattern(100). Neighbouring bases differ, which keeps runs out of tests that do
// not want them.
std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

Chord* newChord(ChordGraphSetup& g, const std::string& cols) { return g.addChord(cols); }

/// Lays read positions start.. forward over columns from..from+n-1 with the chord's bases.
void lay(ChordGraphSetup& g, Chord* c, int id, int from, int n, int start) {
    // The bases come from the chord itself, so the read agrees with each column it covers. The end
    // position start + n is exclusive. A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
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
    // A cut at 0 or at the full length would leave an empty piece, so null is returned and the
    // chord is not touched.
    EXPECT_EQ(g.matrix->splitChord(c, 0, 0, true), nullptr);
    EXPECT_EQ(g.matrix->splitChord(c, 50, 1, false), nullptr);
    EXPECT_EQ(c->getLength(), 50);
    EXPECT_EQ(c->getNumNodes(), 1);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

// Mode 0 leaves the left piece in the given chord and puts the right one in a new chord; mode 1
// does the opposite. Either way the right piece counts its columns from the cut, so the read at
// column 45 moves to 45 - 40 = 5.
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
    // Tags cover start up to but not including end. The cut at 40 therefore crosses fwd and rev,
    // while before, ending at 40, and after, starting at 40, each stay in one piece.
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
    // A cut tag goes on in a new tag reached by seqNext, in the order of its strand. The forward
    // tag 30..50 becomes 30..40 on the left, then 0..10 on the right.
    ASSERT_NE(fwd.seqNext, nullptr);
    EXPECT_EQ(fwd.seqNext->chordId, r->getId());
    EXPECT_EQ(fwd.seqNext->start, 0);
    EXPECT_EQ(fwd.seqNext->end, 10);
    // On the reverse strand the right piece comes first: 35..45 becomes 0..5 on the right, then
    // 35..40 on the left.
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
    // The left list holds fwd, before and the second part of rev; the right list holds rev, after
    // and the second part of fwd.
    EXPECT_EQ(left, 3);
    EXPECT_EQ(right, 3);
    // The split allocated the two second parts, so they are deleted here. Both lists are emptied
    // first because they also point at tags on this stack.
    TagChordNode* copies[] = {fwd.seqNext, rev.seqNext};
    c->tagList = nullptr;
    r->tagList = nullptr;
    for (TagChordNode* t : copies) delete t;
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, CheckAddColumnSplitsNearTheMiddle) {
    ChordGraphSetup g;
    Chord* c = covered(g, pattern(985));
    // True means that there is room and nothing was done: 985 + 4 = 989 passes. With 5 more the
    // sum is 990, and the chord is split and false returned.
    EXPECT_TRUE(g.matrix->checkAddChordColumn(c, 4));
    EXPECT_EQ(c->getLength(), 985);
    EXPECT_FALSE(g.matrix->checkAddChordColumn(c, 5));
    // Every column is a consensus change: the closest to 492 wins.
    EXPECT_EQ(c->getLength(), 492);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");

    // 40 columns without room for 960 more: the window is 10..29, its only change at 25.
    std::string cols = std::string(5, 'A') + std::string(20, 'C') + std::string(10, 'G') + std::string(5, 'T');
    // The consensus changes at 5, 25 and 35, and only 25 lies inside the window. The middle, 20,
    // is no change, so the cut goes to 25.
    Chord* s = covered(g, cols);
    EXPECT_FALSE(g.matrix->checkAddChordColumn(s, 960));
    EXPECT_EQ(s->getLength(), 25);
    std::string longCols(985, 'A');
    // The only change is at 500, so the cut goes there and not to the middle at 492.
    for (int i = 500; i < 985; i++) longCols[size_t(i)] = 'C';
    Chord* l = covered(g, longCols);
    EXPECT_FALSE(g.matrix->checkAddChordColumn(l, 5));
    EXPECT_EQ(l->getLength(), 500);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordEdits, ConcatRefusesOverLongAndJoinsWithTrims) {
    ChordGraphSetup g;
    Chord* a = covered(g, pattern(600));
    // The phase is 499 so that column 51 of b, with phase 550, carries on where a stops after
    // losing its last 50 columns.
    Chord* b = covered(g, pattern(500, 600 - 50 - 51));
    const int before = g.matrix->getNumChords();
    ASSERT_EQ(before, 2);
    // 550 kept columns and 450 kept columns make 1000, one too many. The refusal comes before any
    // trimming, so both chords keep their lengths and no chord is added.
    EXPECT_EQ(g.matrix->concatChords(a, 50, b, 50, false), nullptr);
    EXPECT_EQ(a->getLength(), 600);
    EXPECT_EQ(b->getLength(), 500);
    EXPECT_EQ(g.matrix->getNumChords(), before);
    const int aId = a->getId();
    const int bId = b->getId();
    // Trimming one column more gives 550 + 449 = 999, which is accepted. The joined chord is a,
    // and b is deleted.
    EXPECT_EQ(g.matrix->concatChords(a, 50, b, 51, true), a);
    EXPECT_EQ(a->getLength(), 999);
    EXPECT_EQ(g.matrix->getChord(bId), nullptr);
    std::vector<int> lens;
    for (int id = 0; id < g.matrix->getNumChords(); id++) {
        Chord* c = g.matrix->getChord(id);
        if (c != nullptr && id != aId) lens.push_back(c->getLength());
    }
    std::sort(lens.begin(), lens.end());
    // The trimmed ends are not lost: they live on as chords of 50 and 51 columns, which keep the
    // bases of the reads that ran through them.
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
    // The new chord is cut down to the columns its node covers, 20..49 of the old chord, so it is
    // 30 long.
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
    // The read runs from a into b. After the flip its node in b is reversed and the crossing
    // reaches b's other end, yet the read must give the same bases.
    g.matrix->flipChord(b);
    EXPECT_EQ(readBack(g, id), pattern(80));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

// The flip's edges, one per crossing read: the same ends, counts and order as when every node's
// edges are taken away, the chord flipped and the edges put back, each looked up anew.
TEST(ChordEdits, FlipGivesTheEdgesOfRemovingAndAddingEach) {
    // Builds the same graph each time it is called: six reads cross from a into b and six from b
    // into c, with differing end columns. Some reads are longer than the parts laid, which is
    // enough here because only edges are compared.
    auto build = [](ChordGraphSetup& g) {
        Chord* a = newChord(g, pattern(40));
        Chord* b = newChord(g, pattern(40, 40));
        Chord* c = newChord(g, pattern(40, 80));
        for (int k = 0; k < 3; k++) {  // a into b, over b into c, b into c
            const int ab = g.addRead(50), abc = g.addRead(60 + k), bc = g.addRead(45);
            lay(g, a, ab, 30 + k, 10 - k, 1);
            lay(g, b, ab, 0, 40 - k, 11 - k);
            lay(g, a, abc, 39, 1, 1);
            lay(g, b, abc, 0, 40, 2);
            lay(g, c, abc, 0, 5 + k, 42);
            lay(g, b, bc, 20 + k, 20 - k, 1);
            lay(g, c, bc, 0, 10, 21 - k);
        }
        lay(g, b, g.addRead(40), 0, 40, 1);  // within b alone
        return b;
    };
    // Lists the edges as plain numbers: a header for each chord end, then the other chord, its end
    // and the number of crossings for each edge. Edges stay in list order, so a change of order
    // shows too.
    auto edges = [](ChordGraphSetup& g) {
        std::vector<std::vector<int>> out;
        for (int id = 0; id < g.matrix->getNumChords(); id++) {
            const Chord* c = g.matrix->getChord(id);
            for (int e = 0; e < 2 && c != nullptr; e++) {
                out.push_back({id, e});
                for (int i = 0; i < c->getNumEdges(e); i++) {
                    const ChordEdgePtr edge = c->getEdge(e, i);
                    const ChordEnd o = edge->getOtherEnd(ChordEnd(id, e));
                    out.push_back({o.first, o.second, edge->getNumNodes()});
                }
            }
        }
        return out;
    };
    ChordGraphSetup fast, each;
    Chord* b1 = build(fast);
    Chord* b2 = build(each);
    // The two builds must agree before the flip, or a later difference would say nothing about it.
    ASSERT_EQ(edges(fast), edges(each));
    fast.matrix->flipChord(b1);
    // The crossings come off for the whole chord before flip() swaps its ends, because edges are
    // filed by chord end. They go back on only afterwards, when each node has its new direction.
    for (ChordNodePtr n = b2->getNodeList(); n != nullptr; n = n->getChordNext()) each.matrix->removeFromEdges(n);
    b2->flip();
    for (ChordNodePtr n = b2->getNodeList(); n != nullptr; n = n->getChordNext()) each.matrix->addToEdges(n, true);
    b2->markEdgesDirty();
    EXPECT_EQ(edges(fast), edges(each));
    EXPECT_EQ(checkChordGraph(*fast.matrix), "");
}

// ---------------------------------------------------------------- detangle

/// Column 5 of a 20-column chord where `gaps` of `reads` covering nodes have a gap.
Chord* gapColumn(ChordGraphSetup& g, int reads, int gaps) {
    // A read with a gap has one base fewer than the columns it covers: 19 bases over 20 columns,
    // hence the exclusive end position 20 in place of 21.
    Chord* c = newChord(g, pattern(20));
    for (int r = 0; r < reads; r++) {
        stringbuffer t(pattern(20).c_str());
        if (r < gaps) t[5] = '-';
        const int id = g.addRead(r < gaps ? 19 : 20);
        EXPECT_TRUE(g.matrix->addSeqToChord(c, 0, 20, id, 1, r < gaps ? 20 : 21, t));
    }
    return c;
}

TEST(ChordDetangle, ConsensusColumnsAndOutputForms) {
    struct Case {
        int reads, gaps;
        bool consensus;
    };
    // Two bases against two gaps still make a consensus column; one base against two gaps does
    // not. Reads with a gap count in the depth in both cases.
    for (const Case& k : {Case{4, 2, true}, Case{3, 2, false}}) {
        ChordGraphSetup g;
        Chord* c = gapColumn(g, k.reads, k.gaps);
        EXPECT_EQ(g.matrix->getDetangleDepth(c, 5), k.reads);
        stringbuffer all, lower, plain;
        // The first flag keeps columns outside the consensus and the second writes them as
        // lower-case bases. Column 5 thus comes out as c, as a dash, or not at all.
        g.matrix->getChordDetangleConsensus(c, lower, true, true);
        g.matrix->getChordDetangleConsensus(c, all, true, false);
        g.matrix->getChordDetangleConsensus(c, plain, false, false);
        std::string want = pattern(20);
        if (k.consensus) {
            EXPECT_EQ(std::string(lower.c_str()), want);
            EXPECT_EQ(std::string(plain.c_str()), want);
        } else {
            EXPECT_EQ(std::string(lower.c_str()), want.substr(0, 5) + "c" + want.substr(6));
            EXPECT_EQ(std::string(all.c_str()), want.substr(0, 5) + "-" + want.substr(6));
            EXPECT_EQ(std::string(plain.c_str()), want.substr(0, 5) + want.substr(6));
        }
        stringbuffer text;
        std::vector<int> cols;
        EXPECT_EQ(g.matrix->getChordDetangleConsCols(c, text, cols), 20);
        EXPECT_EQ(int(cols.size()), k.consensus ? 20 : 19);
        // numCols starts at 7 to show that the call adds to it: 7 + 20 = 27. A caller that wants
        // the figures of one chord must clear it first.
        int consLength = 0, depthSum = 0, numCols = 7;
        g.matrix->getChordDetangleConsInfo(c, consLength, depthSum, numCols);
        EXPECT_EQ(consLength, k.consensus ? 20 : 19);
        EXPECT_EQ(depthSum, 20 * k.reads);
        EXPECT_EQ(numCols, 27);
    }
}

TEST(ChordDetangle, ReadsContinuingPastTheChordCount) {
    ChordGraphSetup g;
    Chord* a = newChord(g, pattern(10));
    Chord* c = newChord(g, pattern(30));
    Chord* b = newChord(g, pattern(10));
    const int through = g.addRead(30), starts = g.addRead(20);
    lay(g, a, through, 0, 10, 1);
    lay(g, c, through, 10, 10, 11);
    lay(g, b, through, 0, 10, 21);
    // The read's node covers only columns 10..19, but the read comes in from a and goes on into b,
    // so it counts as depth 1 over all 30 columns.
    for (int col : {0, 9, 10, 19, 20, 29}) EXPECT_EQ(g.matrix->getDetangleDepth(c, col), 1) << col;
    lay(g, c, starts, 10, 10, 1);
    lay(g, b, starts, 0, 10, 11);
    EXPECT_EQ(g.matrix->getDetangleDepth(c, 5), 1);
    // The second read starts inside the chord at column 10 and runs on into b, so it counts from
    // there to the right end: depth 1 at column 5 and 2 at column 25.
    EXPECT_EQ(g.matrix->getDetangleDepth(c, 25), 2);
    EXPECT_EQ(g.matrix->getDetangleEndDepths(c), std::make_pair(1, 2));
    int consLength = 0, depthSum = 0, numCols = 0;
    g.matrix->getChordDetangleConsInfo(c, consLength, depthSum, numCols);
    EXPECT_EQ(depthSum, 30 + 20);
    // Only columns 10..19 have bases. The others have depth from reads passing by but no base to
    // call, so they are not consensus.
    EXPECT_EQ(consLength, 10);
    EXPECT_EQ(numCols, 30);
    // A single node covering its chord: depth 1 and consensus everywhere.
    Chord* one = covered(g, pattern(50));
    consLength = depthSum = numCols = 0;
    g.matrix->getChordDetangleConsInfo(one, consLength, depthSum, numCols);
    EXPECT_EQ(consLength, 50);
    EXPECT_EQ(depthSum, 50);
    EXPECT_EQ(numCols, 50);
}


// ---------------------------------------------------------------- merge

struct MergeOut {
    // Receives the columns cut off outside the merged ranges as chords of their own; a pointer
    // stays null when nothing was cut on that side.
    Chord *left1 = nullptr, *right1 = nullptr, *left2 = nullptr, *right2 = nullptr;
};

Chord* merge(ChordGraphSetup& g, Chord* c1, int s1, int l1, Chord* c2, int s2, int l2, bool flip, MergeOut& o) {
    return g.matrix->mergeChords(c1, s1, l1, c2, s2, l2, flip, false, false, false, &o.left1, &o.right1, &o.left2,
                                 &o.right2, nullptr);
}

// A null chord counts as length -1, so a missing piece shows as a failed comparison and not as a
// crash.
int lengthOf(const Chord* c) { return c == nullptr ? -1 : c->getLength(); }

TEST(ChordMerge, WideningOverRuns) {
    ChordGraphSetup g;
    Chord* c1 = covered(g, "AACCCGGT");
    Chord* c2 = covered(g, "CCCGG");
    MergeOut o;
    // The asked range, columns 3..5, starts inside CCC and ends inside GG. It grows to the whole
    // runs, columns 2..6, which leaves AA on the left and T on the right.
    ASSERT_EQ(merge(g, c1, 3, 3, c2, 0, 5, false, o), c1);
    EXPECT_EQ(colsOf(c1), "CCCGG");
    EXPECT_EQ(lengthOf(o.left1), 2);
    EXPECT_EQ(lengthOf(o.right1), 1);
    EXPECT_EQ(o.left2, nullptr);
    EXPECT_EQ(o.right2, nullptr);
    EXPECT_EQ(c1->getNumNodes(), 2);
    EXPECT_EQ(readBack(g, 0), "AACCCGGT");
    EXPECT_EQ(readBack(g, 1), "CCCGG");
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMerge, GapFreeMergeCutsPiecesAndKeepsOffsets) {
    ChordGraphSetup g;
    Chord* c1 = covered(g, pattern(100));
    Chord* c2 = covered(g, pattern(50, 20));
    const int inner = g.addRead(20);
    lay(g, c2, inner, 10, 20, 1);
    const int c2Id = c2->getId();
    MergeOut o;
    // Columns 20..69 of c1 equal all of c2, because c2 starts at phase 20. The alignment needs no
    // gaps, so the nodes of c2 move over with their offsets unchanged.
    ASSERT_EQ(merge(g, c1, 20, 50, c2, 0, 50, false, o), c1);
    EXPECT_EQ(lengthOf(o.left1), 20);
    EXPECT_EQ(lengthOf(o.right1), 30);
    EXPECT_EQ(c1->getLength(), 50);
    EXPECT_EQ(g.matrix->getChord(c2Id), nullptr);
    EXPECT_EQ(g.matrix->getSeqList(inner)->getChordId(), c1->getId());
    EXPECT_EQ(g.matrix->getSeqList(inner)->getChordOffset(), 10);
    EXPECT_EQ(g.matrix->getSeqList(1)->getChordOffset(), 0);
    EXPECT_EQ(readBack(g, 0), pattern(100));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMerge, FlipSwapsTheSecondChordsPieces) {
    ChordGraphSetup g;
    // Columns 20..69 of c2 read ACGT...AC, whose reverse complement is GTAC...GT, the same text as
    // a pattern that starts at phase 2.
    Chord* c1 = covered(g, pattern(50, 2));
    Chord* c2 = covered(g, pattern(100));
    MergeOut o;
    ASSERT_EQ(merge(g, c1, 0, 50, c2, 20, 50, true, o), c1);
    EXPECT_EQ(o.left1, nullptr);
    EXPECT_EQ(o.right1, nullptr);
    // Columns 0..19 and 70..99 are cut from c2. After the flip the 30 columns from its right end
    // lie on the left, so the two lengths swap.
    EXPECT_EQ(lengthOf(o.left2), 30);
    EXPECT_EQ(lengthOf(o.right2), 20);
    EXPECT_EQ(c1->getLength(), 50);
    EXPECT_EQ(readBack(g, 1), pattern(100));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMerge, OverLongAlignmentIsRefusedWithPiecesHandedOut) {
    ChordGraphSetup g;
    Chord* c1 = covered(g, pattern(999));
    Chord* c2 = covered(g, pattern(20));
    MergeOut o;
    // Null here does not mean that nothing happened: c2 was cut to its first 5 columns before the
    // alignment was refused. The 15 columns cut off are handed out in right2, and a caller must go
    // on with the shortened c2 and that piece.
    EXPECT_EQ(merge(g, c1, 0, 999, c2, 0, 5, false, o), nullptr);
    EXPECT_EQ(o.left1, nullptr);
    EXPECT_EQ(lengthOf(o.right2), 15);
    EXPECT_EQ(c1->getLength(), 999);
    EXPECT_EQ(c2->getLength(), 5);
    EXPECT_EQ(readBack(g, 1), pattern(20));
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMerge, CrossingReadInsideARunGetsRoom) {
    ChordGraphSetup g;
    // The run of A covers columns 35..44, and the read leaves c1 and enters c2 inside it.
    const std::string cols = pattern(35) + std::string(10, 'A') + pattern(5, 1);
    Chord* c1 = covered(g, cols);
    Chord* c2 = covered(g, cols);
    const int x = g.addRead(20);
    lay(g, c1, x, 30, 10, 1);
    lay(g, c2, x, 37, 10, 11);
    const std::string bases = readBack(g, x);
    MergeOut o;
    ASSERT_EQ(merge(g, c1, 0, 50, c2, 0, 50, false, o), c1);
    // The read's first node ends at column 39 and its second starts at column 37. On one chord the
    // second must start at 40 or later, 3 columns on, so the run grows from 10 to 13 and the chord
    // from 50 to 53 columns.
    EXPECT_EQ(c1->getLength(), 53);
    EXPECT_EQ(colsOf(c1), pattern(35) + std::string(13, 'A') + pattern(5, 1));
    EXPECT_EQ(readBack(g, x), bases);
    ChordNodePtr n = g.matrix->getSeqList(x);
    EXPECT_EQ(n->getChordOffset(), 30);
    EXPECT_EQ(checkChordGraph(*g.matrix), "");
}

}  // namespace

// ---------------------------------------------------------------- space columns of mapping chords

// A mapping chord whose columns 50 and 51 were inserted (space columns) for a read that carries
// bases there: the reference node reads gaps over them. Splitting, dividing or joining the chord
// keeps those columns spaces, so every node still reads its own bases and can be split again.
TEST(ChordEdits, MappingChordEditsKeepInsertedSpaceColumns) {
    enum Op { Split, SplitKeepRight, Divide, ConcatLeft, ConcatRight };
    for (Op op : {Split, SplitKeepRight, Divide, ConcatLeft, ConcatRight}) {
        SCOPED_TRACE(int(op));
        ChordGraphSetup g(false);
        Chord* c = newChord(g, pattern(100));
        // The read has 20 bases before the inserted columns, 2 on them and 20 after them, so it
        // covers columns 30..71 once those are in place.
        const int ref = g.addRead(100), read = g.addRead(42);
        lay(g, c, ref, 0, 100, 1);
        // The reference read is laid before the columns go in, so it has gaps there and its 100
        // bases do not change.
        ASSERT_FALSE(c->addColumns(50, stringbuffer("TT")));
        stringbuffer t;
        c->getColChars(t, 30, 42);
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 30, 42, read, 1, 43, t));
        // Follows the chord that holds the inserted columns after the edit. A cut at 40 puts them
        // in the right piece, which is the new chord in mode 0 and c itself in mode 1.
        Chord* spaced = c;
        if (op == Split || op == SplitKeepRight) {
            Chord* n = g.matrix->splitChord(c, 40, op == Split ? 0 : 1, false);
            ASSERT_NE(n, nullptr);
            spaced = op == Split ? n : c;
        } else if (op == Divide) {
            std::vector<ChordNodePtr> nodes{g.matrix->getSeqList(read)};
            spaced = g.matrix->divideChord(c, nodes);
            ASSERT_NE(spaced, nullptr);
        } else {
            Chord* other = covered(g, pattern(60, 2));
            spaced = op == ConcatLeft ? g.matrix->concatChords(c, 0, other, 0, false)
                                      : g.matrix->concatChords(other, 0, c, 0, false);
            ASSERT_NE(spaced, nullptr);
        }
        EXPECT_EQ(readBack(g, ref), pattern(100));
        // Columns 52..71 are the old columns 50..69, so the part of the read after TT is the
        // pattern from 50.
        EXPECT_EQ(readBack(g, read), pattern(20, 30) + "TT" + pattern(20, 50));
        EXPECT_EQ(checkChordGraph(*g.matrix), "");
        // Each node across the inserted columns splits just after them.
        int at = INTNULL;
        // Ends just after the last space column. After a split at 40 the inserted columns are 10
        // and 11, giving 12; in the divided chord, which starts at the old column 30, they are 20
        // and 21, giving 22.
        for (int col = 0; col < spaced->getLength(); col++)
            if (spaced->spaces_test(col)) at = col + 1;
        ASSERT_NE(at, INTNULL);
        for (ChordNodePtr n = spaced->getNodeList(), next; n != nullptr; n = next) {
            // The next node is taken before the split, because splitNode() changes the list being
            // walked.
            next = n->getChordNext();
            bool ok = false;
            spaced->splitNode(n, at, &ok);
            EXPECT_TRUE(ok) << "read " << n->getSeqId();
        }
    }
}
