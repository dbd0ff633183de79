/*
 * Exercises the in-memory chord graph: laying reads on chords, querying them, splitting
 * references, and removing or merging nodes. Reads are laid through addSeqToChord, which creates
 * the node, links it into the read's chain in position order and ties neighbouring chords with an
 * edge where the read continues. Most tests use chords with a repeating ACGT pattern, so the
 * expected bases can be computed from column numbers. Tests that change the graph mostly end with
 * checkChordGraph, which returns an empty string for a consistent graph. Error paths are checked
 * through captured output or a child process.
 */
#include "chords/ChordMatrix.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "overlap/SeqRegions.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/IntNull.h"

namespace {

typedef SeqCacheMetadata M;

// The phase shifts the start, so pattern(n, from) is the stretch of a chord that begins at column
// from. For example, pattern(4, 1) is CGTA.
std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

/// A chord of the ACGT pattern (no runs).
Chord* newChord(ChordGraphSetup& g, int len = 200) {
    stringbuffer cols(pattern(len).c_str());
    Chord* c = new Chord(INTNULL, len, cols, {}, !g.matrix->isMapping());
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}

/// Lays positions start..start+n-1 of read id forward over columns from..from+n-1, with `diffs`
/// mismatching bases at its first columns.
bool lay(ChordGraphSetup& g, Chord* c, int id, int from, int n, int start, int diffs = 0) {
    std::string t = pattern(n, from);
    // Replaces A by C and any other base by A, so the new base differs from the chord in each case
    // and the difference count is exactly diffs.
    for (int i = 0; i < diffs; i++) t[size_t(i)] = t[size_t(i)] == 'A' ? 'C' : 'A';
    return g.matrix->addSeqToChord(c, from, n, id, start, start + n, stringbuffer(t.c_str()));
}

struct NumDiffCase {
    int aligned, diffs, want;
};

TEST(ChordMatrix, ReadQueries) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    // From 99 to 100 aligned bases getSeqNumDiff changes its answer: 3 differences give 3 for the
    // shorter read but 0 for the longer, and 60 give 1. getSeqDiffCnt stays the plain count.
    const NumDiffCase cases[] = {{99, 3, 3}, {100, 3, 0}, {100, 60, 1}};
    for (const NumDiffCase& k : cases) {
        const int id = g.addRead(k.aligned);
        ASSERT_TRUE(lay(g, c, id, 0, k.aligned, 1, k.diffs));
        EXPECT_EQ(g.matrix->getSeqNumAligned(id), k.aligned);
        EXPECT_EQ(g.matrix->getSeqDiffCnt(id), k.diffs);
        EXPECT_EQ(g.matrix->getSeqNumDiff(id), k.want);
        // Two points per aligned base and minus five per difference: 198 - 15 = 183 for the first
        // case and 200 - 300 = -100 for the last, so the score may be negative.
        EXPECT_EQ(g.matrix->getSeqDiffScore(id), 2 * k.aligned - 5 * k.diffs);
    }
    // A read without nodes is a normal state: counts are 0, the range is a pair of INTNULL and no
    // bases come out. An id outside the list throws instead.
    const int none = g.addRead(50);
    EXPECT_EQ(g.matrix->getSeqNumAligned(none), 0);
    EXPECT_EQ(g.matrix->getSeqDiffScore(none), 0);
    stringbuffer out;
    EXPECT_EQ(g.matrix->getSeqFromChords(none, out), std::make_pair(INTNULL, INTNULL));
    EXPECT_EQ(out.getLen(), 0);
    EXPECT_FALSE(g.matrix->isMatchingPair(none));
    EXPECT_THROW(g.matrix->getSeqList(1000), std::out_of_range);
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMatrix, ReadBackOnBothStrandsAndNeighbours) {
    ChordGraphSetup g;
    Chord* a = newChord(g);
    Chord* b = newChord(g);
    const int id = g.addRead(20);
    // Columns 190..199 are the end of chord a, so the read leaves a at its last column and enters
    // b at column 0.
    ASSERT_TRUE(lay(g, a, id, 190, 10, 1));
    // Reverse in b: read positions 20 down to 11 over columns 0..9 read the pattern there.
    ASSERT_TRUE(g.matrix->addSeqToChord(b, 0, 10, id, 20, 10, stringbuffer(pattern(10).c_str())));
    stringbuffer out;
    // The returned range is inclusive at both ends, unlike the exclusive end of a node.
    EXPECT_EQ(g.matrix->getSeqFromChords(id, out), std::make_pair(1, 20));
    EXPECT_EQ(std::string(out.c_str()), pattern(10, 190) + "GTACGTACGT");  // reverse complement of ACGTACGTAC
    ChordNodePtr first = g.matrix->getSeqList(id), second = first->getSeqNext();
    EXPECT_TRUE(g.matrix->isSeqStartChordNode(first));
    EXPECT_FALSE(g.matrix->isSeqEndChordNode(first));
    // Reverse and last of the chain: it holds the read's first base in chord orientation.
    EXPECT_TRUE(g.matrix->isSeqStartChordNode(second));
    EXPECT_FALSE(g.matrix->isSeqEndChordNode(second));
    EXPECT_EQ(g.matrix->getPreviousNode(second), first);
    EXPECT_TRUE(g.matrix->getPreviousNode(first) == nullptr);
    EXPECT_TRUE(second->getEdgeNode() != nullptr);  // a's 3' end to b's 3' end
    EXPECT_EQ(b->getNumEdges(1), 1);
    EXPECT_EQ(g.matrix->getSeqListAtPos(id, 11), second);
    // Position 20 is the last one laid, so 21 belongs to no node and the lookup returns null.
    EXPECT_TRUE(g.matrix->getSeqListAtPos(id, 21) == nullptr);
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMatrix, MatchingPairs) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    // The two reads are tied by nothing but their left and right flags and being added one after
    // the other.
    const int left = g.addRead(30, M::PAIR_LEFT), right = g.addRead(30, M::PAIR_RIGHT);
    ASSERT_TRUE(lay(g, c, left, 0, 30, 1));
    EXPECT_FALSE(g.matrix->isMatchingPair(left));  // mate without nodes
    ASSERT_TRUE(lay(g, c, right, 40, 30, 1));
    EXPECT_TRUE(g.matrix->isMatchingPair(left));
    EXPECT_TRUE(g.matrix->isMatchingPair(right));
    // The flag is set on the mate, yet the query for the left read turns false: both reads of the
    // pair are looked at.
    g.store->scmList[size_t(right)].word1 |= uint32_t(M::REPEAT);
    EXPECT_FALSE(g.matrix->isMatchingPair(left));
    EXPECT_FALSE(g.matrix->isMatchingPair(INTNULL));
}

TEST(ChordMatrix, ReferenceChords) {
    ChordGraphSetup g(false);
    const std::string bases = pattern(2000, 1);
    const int ref = g.addReference(bases);
    // The reference is cut every 800 positions, so 2000 bases give chords of 800, 800 and 400.
    ASSERT_EQ(g.matrix->getNumChords(), 3);
    const int lengths[] = {800, 800, 400};
    const std::vector<ChordNodePtr>& index = g.matrix->refListIndex[ref];
    ASSERT_EQ(index.size(), 3u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(g.matrix->getChord(k)->getLength(), lengths[k]);
        EXPECT_EQ(index[size_t(k)]->getSeqAbsStart(), 800 * k + 1);
        EXPECT_EQ(index[size_t(k)]->getSeqAbsEnd(), 800 * k + lengths[k]);
        EXPECT_EQ(index[size_t(k)]->getChordId(), k);
    }
    EXPECT_EQ(g.matrix->getSeqList(ref), index[0]);
    // Position 1600 is the last of the second chord and 1601 the first of the third, so these two
    // lookups catch a boundary that is off by one.
    EXPECT_EQ(g.matrix->getSeqListAtPos(ref, 1600), index[1]);
    EXPECT_EQ(g.matrix->getSeqListAtPos(ref, 1601), index[2]);
    stringbuffer out;
    g.matrix->getSeqFromChords(ref, out);
    EXPECT_EQ(std::string(out.c_str()), bases);
    // Mapping reference windows cover whole nodes.
    out.clear();
    // The request 900..1000 falls in the node 801..1600 and returns all of it; the result is the
    // position of the first base delivered, which callers need to place their window.
    EXPECT_EQ(g.matrix->getSeqSubstring(ref, 900, 1000, out, false), 801);
    EXPECT_EQ(out.getLen(), 800);
    // Exactly 800 bases make one chord with no empty one behind it, and an empty reference makes
    // none, so the total is 3 + 1 + 0 = 4.
    const int exact = g.addReference(pattern(800));
    EXPECT_EQ(g.matrix->refListIndex[exact].size(), 1u);
    const int empty = g.addReference("");
    EXPECT_TRUE(g.matrix->getSeqList(empty) == nullptr);
    EXPECT_EQ(g.matrix->getNumChords(), 4);
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMatrix, SubstringsOfAssemblyReads) {
    ChordGraphSetup g;
    const int plain = g.addRead(300);
    stringbuffer out;
    // The start lies inside the read, so the call is valid and returns it, but no bases are stored
    // for this read and the buffer stays empty.
    EXPECT_EQ(g.matrix->getSeqSubstring(plain, 1, 500, out, false), 1);
    EXPECT_EQ(out.getLen(), 0);
    testing::internal::CaptureStdout();
    // Start 301 is past the read's 300 positions: the result is INTNULL and a message with id,
    // range and read length goes to standard output.
    EXPECT_EQ(g.matrix->getSeqSubstring(plain, 301, 500, out, false), INTNULL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid getSeqSubstring call:  0:301..500 (300)\n");
    const int packed = g.addRead(100);
    const std::string bases = pattern(100, 2);
    g.store->packedReads.setSequence(packed, 100, bases.c_str(), nullptr);
    // Positions count from 1 and include both ends: 51..80 is 30 bases from string index 50.
    EXPECT_EQ(g.matrix->getSeqSubstring(packed, 51, 80, out, false), 51);
    EXPECT_EQ(std::string(out.c_str()), bases.substr(50, 30));
    // A complete read placed whole comes from its nodes.
    Chord* c = newChord(g);
    const int done = g.addRead(40);
    ASSERT_TRUE(lay(g, c, done, 10, 40, 1));
    g.store->setSeqComplete(done);
    out.clear();
    // The window 5..8 is widened to the node holding it, so the answer starts at 1 and has 40
    // bases.
    EXPECT_EQ(g.matrix->getSeqSubstring(done, 5, 8, out, false), 1);
    EXPECT_EQ(std::string(out.c_str()), pattern(40, 10));
    // Windows: packed bases labelled 51..80, an invalid range left for the decoded-read filler.
    SeqRegions regions;
    regions.addWindow(packed, 51, 80);
    regions.addWindow(plain, 301, 400);
    regions.addWindow(done, 1, 40);
    // The invalid window prints its message again; capturing keeps it out of the test output.
    testing::internal::CaptureStdout();
    g.matrix->fillSeqRegions(regions);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(regions.chunks[0].filled);
    EXPECT_EQ(regions.chunks[0].lBound, 51);
    EXPECT_EQ(regions.chunks[0].uBound, 80);
    EXPECT_FALSE(regions.chunks[1].filled);
    EXPECT_EQ(regions.chunks[1].lBound, 301);
    EXPECT_TRUE(regions.chunks[2].filled);
    EXPECT_EQ(regions.chunks[2].uBound, 40);
}

TEST(ChordMatrix, OverlappingStretchIsRefused) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    const int id = g.addRead(30);
    ASSERT_TRUE(lay(g, c, id, 0, 10, 1));
    testing::internal::CaptureStderr();
    // Positions 5..12 overlap 1..10, which the read already has in this chord, so the call returns
    // false and must leave no half-added node behind.
    EXPECT_FALSE(lay(g, c, id, 20, 8, 5));
    const std::string err = testing::internal::GetCapturedStderr();
    // The first line prints the refused region with an inclusive end, 5..12, while the node below
    // it shows exclusive ends: 1..11 for positions 1..10, then chord 0 and columns 0..10.
    EXPECT_NE(err.find("Error: ChordMatrix::addToSeqList() : sequence region 5..12 already in chords.\n"
                       "    1..11   0,0..10\n\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(c->getNumNodes(), 1);
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordMatrix, AdjacentStretchInOneChordMerges) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    const int id = g.addRead(30);
    ASSERT_TRUE(lay(g, c, id, 0, 10, 1));
    ASSERT_TRUE(lay(g, c, id, 12, 10, 11));  // two columns further, next read positions
    EXPECT_EQ(c->getNumNodes(), 1);
    ChordNodePtr cn = g.matrix->getSeqList(id);
    // The merged node spans columns 0..21, 22 in all, for 20 read positions. Columns 10 and 11,
    // which the read skips, are inside it.
    EXPECT_EQ(cn->getChordLength(), 22);
    EXPECT_EQ(cn->getSeqEnd(), 21);
    // A stretch placed between two nodes of the read is linked between them.
    Chord* d = newChord(g);
    const int r = g.addRead(30);
    ASSERT_TRUE(lay(g, d, r, 0, 10, 1));
    // Positions 21..30 are laid before 11..20 on purpose: the last call has to find its place in
    // the middle of the chain and not at its end.
    ASSERT_TRUE(lay(g, c, r, 100, 10, 21));
    ASSERT_TRUE(lay(g, newChord(g), r, 50, 10, 11));
    ChordNodePtr n1 = g.matrix->getSeqList(r);
    ASSERT_TRUE(n1->getSeqNext() != nullptr);
    EXPECT_EQ(n1->getSeqNext()->getSeqAbsStart(), 11);
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

/// Three chords with one read running through all (positions 1..30) plus a read in each.
struct ThreeChordRead {
    ChordGraphSetup g;
    Chord* chords[3];
    int id;
    ThreeChordRead() {
        for (Chord*& c : chords) c = newChord(g, 20);
        id = g.addRead(30);
        // The read takes columns 10..19 of the first chord and columns 0..9 of the other two, with
        // positions 1..10, 11..20 and 21..30, so both steps between chords are read-contiguous.
        for (int k = 0; k < 3; k++) EXPECT_TRUE(lay(g, chords[k], id, k == 0 ? 10 : 0, 10, 1 + 10 * k));
        // The extra read keeps a chord alive when the long read's node is removed, since a chord
        // goes away with its last node.
        for (int k = 0; k < 3; k++) EXPECT_TRUE(lay(g, chords[k], g.addRead(20), 0, 20, 1));
    }
    // Counts along the read from 0 and returns null when the chain has fewer nodes.
    ChordNodePtr node(int k) {
        ChordNodePtr cn = g.matrix->getSeqList(id);
        while (cn != nullptr && k-- > 0) cn = cn->getSeqNext();
        return cn;
    }
};

TEST(ChordBookkeeping, RemovingTheFirstAndTheMiddleNode) {
    {
        ThreeChordRead t;
        ChordNodePtr second = t.node(1), third = t.node(2);
        t.g.matrix->removeNodeFromChords(t.node(0));
        EXPECT_EQ(t.g.matrix->getSeqList(t.id), second);
        // A node's edge belongs to the step from the node before it. The second node is now the
        // head of the chain and has none, while the third keeps its edge to the second.
        EXPECT_TRUE(second->getEdgeNode() == nullptr);
        EXPECT_TRUE(third->getEdgeNode() != nullptr);
        EXPECT_EQ(t.chords[0]->getNumEdges(1), 0);
        ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
    }
    {
        ThreeChordRead t;
        ChordNodePtr first = t.node(0), third = t.node(2);
        t.g.matrix->removeNodeFromChords(t.node(1));
        EXPECT_EQ(first->getSeqNext(), third);
        // The first node ends at position 10 and the third starts at 21, so they become neighbours
        // in the chain but get no edge.
        EXPECT_TRUE(third->getEdgeNode() == nullptr);  // not read-contiguous
        ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
    }
}

TEST(ChordBookkeeping, LastNodeOfAChordTakesTheChord) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    // The id is saved beforehand, because the removal takes the chord along and c must not be used
    // afterwards.
    const int chordId = c->getId();
    const int id = g.addRead(10);
    ASSERT_TRUE(lay(g, c, id, 0, 10, 1));
    g.matrix->removeNodeFromChords(g.matrix->getSeqList(id));
    EXPECT_EQ(g.matrix->getChord(chordId), nullptr);
    EXPECT_TRUE(g.matrix->getSeqList(id) == nullptr);
    // A node in no chord is left as it is by the removal, so the test still owns it and deletes it
    // itself.
    ChordNodePtr loose = ChordNode::newNode();
    g.matrix->removeNodeFromChords(loose);  // in no chord: nothing
    ChordNode::deleteNode(loose);
    ASSERT_EQ(checkChordGraph(*g.matrix), "");
}

TEST(ChordBookkeeping, ReadListRemovalTakesChordsOfOnlyThoseReads) {
    ThreeChordRead t;
    Chord* solo = newChord(t.g);
    const int a = t.g.addRead(10), b = t.g.addRead(10);
    ASSERT_TRUE(lay(t.g, solo, a, 0, 10, 1));
    ASSERT_TRUE(lay(t.g, solo, b, 5, 10, 1));
    const int soloId = solo->getId();
    // The chord solo holds a and b and nothing else, so it disappears. The three others lose the
    // long read, and with it their edges, but keep the read laid in each alone.
    t.g.matrix->removeSeqListFromChords({a, b, t.id});
    EXPECT_EQ(t.g.matrix->getChord(soloId), nullptr);
    for (Chord* c : t.chords) {
        EXPECT_EQ(c->getNumNodes(), 1);
        EXPECT_EQ(c->getNumEdges(0) + c->getNumEdges(1), 0);
    }
    ASSERT_EQ(checkChordGraph(*t.g.matrix), "");
}

TEST(ChordBookkeeping, MergeChordNodesFollowsListOrder) {
    for (bool headFirst : {true, false}) {
        SCOPED_TRACE(headFirst ? "list from the first node" : "list from the third node");
        ChordGraphSetup g(false);
        Chord* c = newChord(g);
        const int id = g.addRead(15);
        // Nodes over columns 0..4, 6..10, 12..16: read-contiguous, one column apart.
        ChordNodePtr n[3];
        for (int k = 0; k < 3; k++) {
            // The nodes are built by hand because addSeqToChord would merge adjacent stretches
            // right away and leave nothing for mergeChordNodes to do.
            n[k] = ChordNode::newNode();
            n[k]->setChordId(c->getId());
            n[k]->setSeqId(id);
            n[k]->setChordOffset(6 * k);
            n[k]->setChordLength(5);
            n[k]->setSeqRange(1 + 5 * k, 6 + 5 * k);
        }
        for (int i = 0; i < 3; i++) {
            const int k = headFirst ? 2 - i : i;  // newest first in the list
            c->addToList(n[k], stringbuffer(pattern(5, 6 * k).c_str()), false);
            ASSERT_TRUE(g.matrix->addToSeqList(id, n[k]));
        }
        g.matrix->mergeChordNodes(c);
        // The list order decides how far one call gets. Listed 0, 1, 2, the first two nodes join
        // into columns 0..10, length 11, and the third stays. Listed 2, 1, 0, all three become
        // columns 0..16, length 17. Node 0 survives both ways, so it is the one inspected.
        EXPECT_EQ(c->getNumNodes(), headFirst ? 2 : 1);
        EXPECT_EQ(n[0]->getChordLength(), headFirst ? 11 : 17);
        stringbuffer out;
        g.matrix->getSeqFromChords(id, out);
        // Columns 5 and 11 lie between the nodes and add no bases, whether the nodes were merged
        // or not.
        EXPECT_EQ(std::string(out.c_str()), pattern(5) + pattern(5, 6) + pattern(5, 12));
        ASSERT_EQ(checkChordGraph(*g.matrix), "");
    }
}

TEST(ChordBookkeeping, RemoveSequencesRenumbers) {
    ChordGraphSetup g;
    Chord* shared = newChord(g);
    Chord* own = newChord(g);
    int ids[4];
    for (int i = 0; i < 4; i++) ids[i] = g.addRead(10);
    ASSERT_TRUE(lay(g, own, ids[0], 0, 10, 1));
    for (int i = 1; i < 4; i++) ASSERT_TRUE(lay(g, shared, ids[i], 10 * i, 10, 1));
    const int ownId = own->getId();
    // Maps an old id to its new id and whether the read is kept: 1 becomes 0, 3 becomes 1, and
    // reads 0 and 2 are dropped.
    std::map<int, std::pair<int, bool>> idMap = {{0, {0, false}}, {1, {0, true}}, {2, {0, false}}, {3, {1, true}}};
    // Fetched under the old ids, which no longer apply after the call. The nodes keep their
    // addresses and only their read ids change.
    ChordNodePtr n1 = g.matrix->getSeqList(1), n3 = g.matrix->getSeqList(3);
    EXPECT_TRUE(g.matrix->removeSequences(idMap));
    ASSERT_EQ(g.matrix->seqList.size(), 2u);
    EXPECT_EQ(g.matrix->seqList[0], n1);
    EXPECT_EQ(g.matrix->seqList[1], n3);
    EXPECT_EQ(n1->getSeqId(), 0);
    EXPECT_EQ(n3->getSeqId(), 1);
    // The chord own held just the dropped read 0 and is gone; shared goes from three nodes to two.
    EXPECT_EQ(g.matrix->getChord(ownId), nullptr);
    EXPECT_EQ(shared->getNumNodes(), 2);
}

TEST(ChordMatrixDeathTest, InternalErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChordGraphSetup g;
    Chord* c = newChord(g);
    const int id = g.addRead(10);
    // A reference has to take the next free id. The list has one read, so 5 does not equal its
    // size and the check fails.
    EXPECT_EXIT(g.matrix->addRefSeq(5, nullptr), ::testing::ExitedWithCode(255), "seqId == \\(int\\)seqList.size\\(\\)");
    EXPECT_EXIT(
        {
            ChordCache::setLockingId(3);
            lay(g, c, id, 0, 10, 1);
        },
        ::testing::ExitedWithCode(255), "canModify\\(chord->getId\\(\\)\\)");
}

}  // namespace
