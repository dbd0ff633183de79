/*
 * Tests a chord: its columns and space columns, the depth and difference counts kept for them, its
 * list of nodes, and the edits that split, merge, trim or flip them. makeChord and addNode build a
 * chord from plain text, nodeText and columns read it back, and dispose gives nodes and chord back
 * at the end of a test. Many tests run on assembly and mapping chords alike, since the two keep
 * their counts differently and follow some different rules. The random tests compare the column
 * marks with those of the whole chord, of a plain recount or of rebuilt counts. The last test
 * checks that edits raise the change count and reads do not.
 */
#include "chords/Chord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chords/ChordCNSpaceIter.h"
#include "chords/ChordConst.h"
#include "chords/ChordNodeDiffIter.h"
#include "chords/TagChordNode.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"

namespace {

/// A chord with the given columns (a '-' in `cols` marks a space column holding 'A'... no:
/// spaces are listed apart) and id 5.
Chord* makeChord(const std::string& cols, const std::vector<int>& spaces = {}, bool assembly = true) {
    stringbuffer sb;
    sb.append(cols.c_str());
    Chord* c = new Chord(5, int(cols.size()), sb, spaces, assembly);
    // Run while the node list is still empty, so that the counts start at zero for the nodes and
    // direct count changes that follow.
    c->recomputeColDepthDiff();
    return c;
}

/// Adds a node reading `text` from column `offset`; read positions from `start` (the highest
/// position at the first column on the reverse strand).
ChordNodePtr addNode(Chord& c, int offset, const std::string& text, int start = 1, bool reverse = false, int seqId = 0) {
    ChordNodePtr cn = ChordNode::newNode();
    // Gaps use up a column but no read position, so the read range is taken from the bases alone.
    const int bases = int(std::count_if(text.begin(), text.end(), [](char ch) { return ch != '-'; }));
    cn->setChordId(c.getId());
    cn->setSeqId(seqId);
    cn->setChordOffset(offset);
    cn->setChordLength(int(text.size()));
    // The end is exclusive on both strands: ten bases from 101 give 101 to 111 forward, and from
    // 110 they give 110 down to 100 in reverse.
    cn->setSeqRange(start, reverse ? start - bases : start + bases);
    stringbuffer sb;
    sb.append(text.c_str());
    // The differences are worked out here, from the text and the chord's columns, so offset,
    // length and range must be set before. The node becomes the head of the list, and text past
    // the chord's end lengthens the chord.
    c.addToList(cn, sb, false);
    return cn;
}

// With gapped false the gaps are left out: a node shown as AGGT- gives AGGT. Edits that move gaps
// must leave this form unchanged.
std::string nodeText(const Chord& c, ChordNodePtr cn, bool gapped = true) {
    stringbuffer sb;
    c.getNodeSequence(cn, sb, gapped);
    return sb.c_str();
}

std::string columns(const Chord& c) {
    stringbuffer sb;
    c.getColChars(sb, 0, c.getLength());
    return sb.c_str();
}

/// Deletes a chord's nodes and the chord.
void dispose(Chord* c) {
    ChordNodePtr cn = c->getNodeList();
    while (cn != nullptr) {
        // Read before the node is given back, because a freed node may be handed out again with
        // other links.
        ChordNodePtr next = cn->getChordNext();
        ChordNode::deleteNode(cn);
        cn = next;
    }
    delete c;
}

// ------------------------------------------------------------------ columns

TEST(ChordColumns, SetAndReadColumns) {
    Chord* c = makeChord("ACGTN");
    EXPECT_EQ(columns(*c), "ACGTN");
    // Column 5 is one past the last. It reads as '*', as does a column set to a letter such as 'x'
    // below.
    EXPECT_EQ(c->getColChar(5), '*');
    c->spaces_set(2, true);
    c->setColChar(2, 'x');
    EXPECT_EQ(c->getColChar(2), '*');
    EXPECT_TRUE(c->spaces_test(2));
    EXPECT_EQ(c->numSpaces, 1);
    dispose(c);
}

// The counts start in the narrowest arrays and widen when a value no longer fits: 255 stays in
// type 1, 256 needs type 2 and 65536 type 3. Each widening has to carry over the depths and the
// differences of the other columns, hence the checks on columns 1 and 3.
TEST(ChordColumns, DepthWidensArrays) {
    Chord* c = makeChord("ACGT");
    c->asmChangeColDiff(3, 9);
    for (int i = 0; i < 255; i++) c->asmChangeColDepth(1, 1);
    EXPECT_EQ(c->colDepthType, 1);
    c->asmChangeColDepth(1, 1);
    EXPECT_EQ(c->colDepthType, 2);
    EXPECT_EQ(c->getDepthAt(1), 256);
    EXPECT_EQ(c->getDiffAt(3), 9);
    c->asmChangeColDepth(2, 65536);
    EXPECT_EQ(c->colDepthType, 3);
    EXPECT_EQ(c->getDepthAt(2), 65536);
    EXPECT_EQ(c->getDepthAt(1), 256);
    dispose(c);
}

TEST(ChordColumns, AddColumns) {
    Chord* c = makeChord("ACGTACGTAC");
    // Two nodes show both outcomes of an insertion before column 3: this one spans the place and
    // gets gaps in the new columns, while the next starts exactly there and moves right as a
    // whole. The depth of a new column is therefore 1, not 2.
    ChordNodePtr whole = addNode(*c, 0, "ACGTACGTAC", 1, false, 1);
    ChordNodePtr later = addNode(*c, 3, "TACG", 1, false, 2);
    EXPECT_FALSE(c->addColumns(3, stringbuffer("GG")));
    EXPECT_EQ(c->getLength(), 12);
    EXPECT_EQ(columns(*c), "ACGGGTACGTAC");
    EXPECT_TRUE(c->spaces_test(3));
    EXPECT_TRUE(c->spaces_test(4));
    EXPECT_FALSE(c->spaces_test(5));
    EXPECT_EQ(whole->getChordLength(), 12);
    EXPECT_EQ(nodeText(*c, whole), "ACG--TACGTAC");
    EXPECT_EQ(later->getChordOffset(), 5);
    EXPECT_EQ(c->getDepthAt(3), 1);
    EXPECT_FALSE(c->addColumns(12, stringbuffer("C")));  // at the end
    // The chord now has 13 columns. Growing to 989 in all is accepted, to 990 refused.
    EXPECT_TRUE(c->addColumnCheck(989 - 13));
    EXPECT_FALSE(c->addColumnCheck(990 - 13));
    dispose(c);
}

TEST(ChordColumns, ConsensusColumnOfAnAssemblyChord) {
    Chord* c = makeChord("AAA", {1});
    // In a space column a difference is a read that has a base there. With 3 of 4 the column
    // counts as consensus; with 2 of 4, exactly half, it does not.
    c->asmChangeColDepth(1, 4);
    c->asmChangeColDiff(1, 3);
    EXPECT_TRUE(c->isColConsensus(1));
    c->asmChangeColDiff(1, -1);
    EXPECT_FALSE(c->isColConsensus(1));
    dispose(c);
}

// ------------------------------------------------------------------ nodes

TEST(ChordNodes, DifferencesFromAlignedText) {
    Chord* c = makeChord("ACGTA", {2});
    // A gap in a space column is the expected reading, so this node has no differences.
    ChordNodePtr exact = addNode(*c, 0, "AC-TA");
    EXPECT_EQ(exact->getNumDiffs(), 0);
    // The three differences are G against C in column 1, any base at all in the space column 2
    // (even its own letter G), and a gap in the base column 4. The gap still counts towards the
    // depth of its column.
    ChordNodePtr other = addNode(*c, 0, "AGGT-");
    ASSERT_EQ(other->getNumDiffs(), 3);
    EXPECT_EQ(nodeText(*c, other), "AGGT-");
    EXPECT_EQ(nodeText(*c, other, false), "AGGT");
    EXPECT_EQ(c->getDiffAt(1), 1);
    EXPECT_EQ(c->getDepthAt(4), 2);
    // Two columns past the end lengthen the chord, as base columns.
    ChordNodePtr longer = addNode(*c, 3, "TACC");
    EXPECT_EQ(c->getLength(), 7);
    EXPECT_EQ(columns(*c), "ACGTACC");
    EXPECT_FALSE(c->spaces_test(6));
    EXPECT_EQ(longer->getNumDiffs(), 0);
    EXPECT_EQ(c->getDepthAt(6), 1);
    dispose(c);
}

TEST(ChordNodes, ArraysAppearWithThe22ndNode) {
    Chord* c = makeChord("ACGT", {}, false);
    // The even numbers from 0 to 20 give eleven nodes with a G against the C of column 1. The
    // arrays that appear with the next node must hold these earlier nodes too, hence depth 22 and
    // 11 differences.
    for (int i = 0; i < 21; i++) addNode(*c, 0, i % 2 ? "ACGT" : "AGGT", 1, false, i);
    EXPECT_FALSE(c->hasColArrays());
    addNode(*c, 1, "CG", 1, false, 21);
    EXPECT_TRUE(c->hasColArrays());
    EXPECT_EQ(c->getDepthAt(1), 22);
    EXPECT_EQ(c->getDiffAt(1), 11);
    dispose(c);
}

TEST(ChordNodes, RemoveFromListKeepsOrder) {
    Chord* c = makeChord("ACGT");
    ChordNodePtr a = addNode(*c, 0, "ACGT", 1, false, 1);
    ChordNodePtr b = addNode(*c, 0, "ACGT", 1, false, 2);
    ChordNodePtr d = addNode(*c, 0, "ACGT", 1, false, 3);
    // Nodes enter at the head, so the list runs d, b, a. Taking out both ends leaves b with its
    // links and the depth of one node.
    c->removeFromList(d, true);  // the head
    c->removeFromList(a, true);  // ... and the last
    EXPECT_EQ(c->getNodeList(), b);
    EXPECT_EQ(c->getNumNodes(), 1);
    EXPECT_EQ(c->getDepthAt(0), 1);
    EXPECT_EQ(a->getChordId(), INTNULL);
    // No list holds the removed nodes any more, so dispose would not reach them.
    ChordNode::deleteNode(a);
    ChordNode::deleteNode(d);
    dispose(c);
}

TEST(ChordNodes, Iterators) {
    Chord* c = makeChord("ACGTACG", {3});
    ChordNodePtr plain = addNode(*c, 0, "ACG-ACG");
    // Without differences the iterator starts at its end, on column 7, which is the length of node
    // and chord, with '*' as its base.
    ChordNodeDiffIter di(plain);
    EXPECT_TRUE(di.atEnd());
    EXPECT_EQ(di.col, 7);
    EXPECT_EQ(di.base, '*');
    ChordNodePtr gappy = addNode(*c, 1, "C--AC");
    std::vector<int> gaps;
    // The iterator joins two kinds of gap: column 2 is a base column, where the gap is a stored
    // difference, and column 3 is a space column, where it is the lack of one. It gives chord
    // columns, not offsets in the node.
    for (ChordCNSpaceIter it(c, gappy); !it.atEnd(); ++it) gaps.push_back(it.col);
    EXPECT_EQ(gaps, (std::vector<int>{2, 3}));
    ChordNodePtr full = addNode(*c, 2, "GTA");  // a base at the space column: no gap
    ChordCNSpaceIter none(c, full);
    EXPECT_TRUE(none.atEnd());
    dispose(c);
}

TEST(ChordNodes, ResetNodeSequenceGrowsLeft) {
    Chord* c = makeChord("ACGTAC");
    ChordNodePtr cn = addNode(*c, 2, "GTAC", 3);
    stringbuffer text("ACGAAC");
    // The range is widened first, from 3..7 to 1..7, so that its six positions fit the six bases
    // of the new text. The reset then moves the node from column 2 to 0 and brings the counts of
    // the columns along.
    cn->setSeqRange(1, 7);
    c->resetNodeSequence(cn, text, true, 0);
    EXPECT_EQ(cn->getChordOffset(), 0);
    EXPECT_EQ(nodeText(*c, cn), "ACGAAC");
    EXPECT_EQ(c->getDepthAt(0), 1);
    EXPECT_EQ(c->getDiffAt(3), 1);
    dispose(c);
}

TEST(ChordNodes, TagMerge) {
    Chord* c = makeChord("ACGTACGTACGTACGTACGTA");
    TagChordNode a, b;
    a.chordId = b.chordId = 5;
    a.start = 5;
    a.end = 10;
    b.start = 12;
    b.end = 20;
    a.seqNext = &b;
    c->addToTagList(&b);
    c->addToTagList(&a);
    // The merged tag spans the hole between the two as well: 5 to 10 and 12 to 20 become 5 to 20.
    // The other tag loses its chord id, and the test takes it off the list itself; both tags are
    // locals and leave the list before the chord goes.
    c->mergeTagNodes(&a, &b);
    EXPECT_EQ(a.start, 5);
    EXPECT_EQ(a.end, 20);
    EXPECT_EQ(b.chordId, INTNULL);
    c->removeFromTagList(&b);
    EXPECT_EQ(c->tagList, &a);
    c->removeFromTagList(&a);
    dispose(c);
}

// ------------------------------------------------------------------ split, merge, trim

TEST(ChordNodeEdits, SplitOnBothStrands) {
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reverse" : "forward");
        Chord* c = makeChord("AAAAAAAAAACCCCCGGGGGTTTTT");
        std::string text = "CCCCCGGGGG";
        // Puts one difference in column 17. After a split at 15 it belongs to the node with the
        // higher columns, as its column 2.
        text[7] = 'T';
        ChordNodePtr cn = addNode(*c, 10, text, reverse ? 110 : 101, reverse);
        bool ok = false;
        // A split at the node's first column or just past its last leaves nothing to divide. It
        // gives no new node but is not a failure, so ok has to turn true.
        EXPECT_TRUE(c->splitNode(cn, 10, &ok) == nullptr);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(c->splitNode(cn, 20, &ok) == nullptr);
        ChordNodePtr nn = c->splitNode(cn, 15, &ok);
        ASSERT_TRUE(nn != nullptr);
        EXPECT_EQ(c->getNumNodes(), 2);
        // On both strands the new node follows in read order. Going up the read means going down
        // the columns on the reverse strand, which is why the new node takes the lower columns
        // there.
        EXPECT_EQ(cn->getSeqNext(), nn);
        EXPECT_EQ(cn->getChordNext(), nn);
        ChordNodePtr low = reverse ? nn : cn, high = reverse ? cn : nn;
        EXPECT_EQ(low->getChordOffset(), 10);
        EXPECT_EQ(high->getChordOffset(), 15);
        EXPECT_EQ(high->getNumDiffs(), 1);
        EXPECT_EQ(high->getDiffCol(0), 2);
        if (!reverse) {
            EXPECT_EQ(cn->getSeqStart(), 101);
            EXPECT_EQ(cn->getSeqEnd(), 106);
            EXPECT_EQ(nn->getSeqStart(), 106);
            EXPECT_EQ(nn->getSeqEnd(), 111);
        } else {
            // The new node holds the lower columns and the higher read positions.
            EXPECT_EQ(nn->getSeqAbsStart(), 106);
            EXPECT_EQ(nn->getSeqAbsEnd(), 110);
            EXPECT_EQ(cn->getSeqAbsStart(), 101);
            EXPECT_EQ(cn->getSeqAbsEnd(), 105);
        }
        dispose(c);
    }
}

TEST(ChordNodeEdits, SplitWhosePositionsDoNotAddUpIsRefused) {
    Chord* c = makeChord("ACGTACGTAC");
    ChordNodePtr cn = addNode(*c, 0, "ACGTACGTAC", 1);
    cn->setSeqRange(1, 12);  // two read positions too many
    // Starts as true so that the false below can come only from the call.
    bool ok = true;
    // The refusal is reported on standard output; capturing it lets the test check the text and
    // keeps it out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(c->splitNode(cn, 5, &ok) == nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("SplitNode problem:  split offset is 5, orig node 5:0..10  for seq 0:1..12:  "), std::string::npos);
    EXPECT_EQ(c->getNumNodes(), 1);
    dispose(c);
}

TEST(ChordNodeEdits, CanMergeGapLimit) {
    for (bool assembly : {false, true}) {
        Chord* c = makeChord(std::string(120, 'A'), {}, assembly);
        ChordNodePtr a = addNode(*c, 0, "AAAAA", 1);
        // The first node ends before column 5, so a node at 55 leaves 50 columns between them and
        // one at 56 leaves 51. The read positions join up without a hole in both cases. A mapping
        // chord refuses the wider gap, an assembly chord takes it.
        ChordNodePtr b50 = addNode(*c, 55, "AAAAA", 6);
        a->setSeqNext(b50);
        EXPECT_TRUE(c->canMergeNodes(a, b50));
        ChordNodePtr b51 = addNode(*c, 56, "AAAAA", 6, false, 1);
        b51->setSeqId(0);
        EXPECT_EQ(c->canMergeNodes(a, b51), assembly);
        dispose(c);
    }
}

TEST(ChordNodeEdits, MergeOverASpaceColumn) {
    Chord* c = makeChord("ACGTACGTACGTA", {6});
    ChordNodePtr a = addNode(*c, 0, "ACGTA", 1);
    ChordNodePtr b = addNode(*c, 8, "ACGTA", 6);
    a->setSeqNext(b);
    ASSERT_TRUE(c->canMergeNodes(a, b));
    // The merged node also covers columns 5 to 7, where neither node had a base. Columns 5 and 7
    // are base columns and get a gap as a difference; column 6 is a space column and needs none,
    // though its depth goes up to 1.
    c->mergeNodes(a, b, true);
    EXPECT_EQ(c->getNumNodes(), 1);
    EXPECT_EQ(a->getChordOffset(), 0);
    EXPECT_EQ(a->getChordLength(), 13);
    ASSERT_EQ(a->getNumDiffs(), 2);
    EXPECT_EQ(a->getDiffCol(0), 5);
    EXPECT_EQ(a->getDiffCol(1), 7);
    EXPECT_EQ(a->getDiffChar(0), '-');
    EXPECT_EQ(a->getSeqEnd(), 11);
    EXPECT_EQ(c->getDepthAt(6), 1);
    EXPECT_EQ(c->getDiffAt(6), 0);
    EXPECT_EQ(c->getDiffAt(5), 1);
    dispose(c);
}

TEST(ChordNodeEdits, TrimNodeCases) {
    {
        Chord* c = makeChord("AAA");
        // The second A moves left over the gap, and the gap, now at the end, is cut off. The node
        // shrinks to two columns and column 2 loses its depth.
        ChordNodePtr cn = addNode(*c, 0, "A-A");
        c->trimNode(cn);
        EXPECT_EQ(cn->getChordOffset(), 0);
        EXPECT_EQ(cn->getChordLength(), 2);
        EXPECT_EQ(nodeText(*c, cn), "AA");
        EXPECT_EQ(c->getDepthAt(2), 0);
        dispose(c);
    }
    {
        Chord* c = makeChord("CAAAAG");
        // Both nodes start in column 3, inside the run of A in columns 1 to 4. On this assembly
        // chord their bases go to the run's left end; the node that goes on to the G must keep its
        // G in column 5, so two gaps open before it.
        ChordNodePtr a = addNode(*c, 3, "AA", 1, false, 1);
        ChordNodePtr b = addNode(*c, 3, "AAG", 1, false, 2);
        c->trimNode(a);
        c->trimNode(b);
        EXPECT_EQ(a->getChordOffset(), 1);
        EXPECT_EQ(nodeText(*c, a), "AA");
        EXPECT_EQ(b->getChordOffset(), 1);
        EXPECT_EQ(nodeText(*c, b), "AA--G");
        dispose(c);
    }
}

// In a mapping chord a node that starts inside a run of the reference and goes on past it keeps
// its bases there at the run's right end, next to the base that follows; every other run keeps
// its gaps at the right. trimGaps lays a node as trimNode does where it passes the node on (an
// inner run's gap is not among its reasons).
TEST(ChordNodeEdits, MappingChordHeadRuns) {
    struct Case {
        const char* what;
        const char* cols;
        std::vector<int> spaces;
        int offset;
        const char* text;
        int wantOffset;
        const char* want;
        bool gapsToo = true;  ///< trimGaps passes the node to trimNode
    };
    // Traced for the gaps inside the head run: A-A-G from column 1 has its bases in columns 1, 3
    // and 5. The run of A ends at column 4, so the two bases go to 3 and 4 and the node starts at
    // 3 without gaps. In the run of eight, columns 1 to 8, three bases end up in 6 to 8.
    const Case cases[] = {
        {"starts inside a run", "CAAAAG", {}, 3, "AAG", 3, "AAG"},
        {"laid at the run's start", "CAAAAG", {}, 1, "AA--G", 3, "AAG"},
        {"gaps inside the head run", "CAAAAG", {}, 1, "A-A-G", 3, "AAG"},
        {"run of two", "GCCTA", {}, 1, "C-TA", 2, "CTA"},
        {"run of eight", "GTTTTTTTTCA", {}, 1, "TTT-----CA", 6, "TTTCA"},
        {"inside one run only", "CAAAAG", {}, 3, "AA", 1, "AA"},
        {"an inner run keeps its gaps at the right", "CAAAAG", {}, 0, "CAA-AG", 0, "CAAA-G", false},
        {"a deletion after the first base stays", "CAGTC", {}, 0, "C-GTC", 0, "C-GTC"},
        {"ends inside a run", "GTTTC", {}, 0, "GT-T", 0, "GTT", false},
        {"a mismatch holds the gap", "CAAAAG", {}, 1, "C-AAG", 1, "C-AAG"},
        // Column 4 is a space column (an insertion of another read): the head run's bases
        // stand on the reference's columns, the space column keeps its gap.
        {"space column at the run's end", "CTTTTG", {4}, 1, "TT--G", 2, "TT-G"},
        {"space column inside the run", "CTTTTG", {2}, 1, "T-TTG", 1, "T-TTG"},
    };
    // A node whose read goes on in a node on its left (a forward node from column 0 past its
    // read's first base, a reverse node with a next node) keeps its gaps at the run's right.
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "continued, reverse" : "continued, forward");
        Chord* c = makeChord("TTTG", {}, false);
        // The forward node starts at read position 40, so earlier bases of the read lie elsewhere.
        // The reverse node starts at 60 and shows the same through its next node.
        ChordNodePtr cn = addNode(*c, 0, "T--G", reverse ? 60 : 40, reverse);
        ChordNodePtr before = ChordNode::newNode();
        if (reverse) cn->setSeqNext(before);
        c->trimNode(cn);
        EXPECT_EQ(cn->getChordOffset(), 0);
        EXPECT_EQ(nodeText(*c, cn), "T--G");
        ChordNode::deleteNode(before);
        dispose(c);
    }
    for (const Case& k : cases) {
        for (bool viaGaps : {false, true}) {
            if (viaGaps && !k.gapsToo) continue;
            for (bool reverse : {false, true}) {
                SCOPED_TRACE(std::string(k.what) + (viaGaps ? ", trimGaps" : ", trimNode") +
                             (reverse ? ", reverse" : ""));
                Chord* c = makeChord(k.cols, k.spaces, false);
                const int bases =
                    int(std::count_if(k.text, k.text + strlen(k.text), [](char ch) { return ch != '-'; }));
                // A forward node starts at the read's first base and a reverse node has no next
                // node, so neither counts as continued on its left.
                ChordNodePtr cn = addNode(*c, k.offset, k.text, reverse ? 40 + bases : 1, reverse);
                if (viaGaps)
                    c->trimGaps();
                else
                    c->trimNode(cn);
                EXPECT_EQ(cn->getChordOffset(), k.wantOffset);
                EXPECT_EQ(nodeText(*c, cn), k.want);
                // Shifting may change the columns of a node but not how many read positions it
                // holds.
                EXPECT_EQ(cn->getSeqLength(), bases);
                dispose(c);
            }
        }
    }
}

// ------------------------------------------------------------------ views

TEST(ChordViews, ConsensusWithSpaces) {
    Chord* c = makeChord("ACT", {1}, false);
    stringbuffer out;
    // The same buffer serves all three calls, and each result replaces the one before. The first
    // flag adds space columns as '-', the second shows their letter in lower case instead.
    c->getConsensus(out, 0, 3, false, false);
    EXPECT_STREQ(out.c_str(), "AT");
    c->getConsensus(out, 0, 3, true, false);
    EXPECT_STREQ(out.c_str(), "A-T");
    c->getConsensus(out, 0, 3, true, true);
    EXPECT_STREQ(out.c_str(), "AcT");
    std::vector<std::pair<int, char>> list;
    c->getConsList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1], std::make_pair(2, 'T'));
    dispose(c);
}

TEST(ChordViews, MajorityFlipsConsensusColumns) {
    Chord* c = makeChord("AGA", {1});
    // Both columns have 6 differences at depth 10, with opposite meaning: six reads fill the space
    // column, which makes it consensus, and six disagree with the base column, which ends its
    // being so. At 5 of 10 each column falls back to its own kind.
    c->asmChangeColDepth(1, 10);
    c->asmChangeColDiff(1, 6);
    c->asmChangeColDepth(0, 10);
    c->asmChangeColDiff(0, 6);
    EXPECT_TRUE(c->isColConsensus(1));
    EXPECT_FALSE(c->isColConsensus(0));
    c->asmChangeColDiff(1, -1);
    c->asmChangeColDiff(0, -1);
    EXPECT_FALSE(c->isColConsensus(1));
    EXPECT_TRUE(c->isColConsensus(0));
    // Takes the counts back to zero (6 - 1 - 5 differences, 10 - 10 depth), as fits a chord
    // without nodes.
    c->asmChangeColDepth(1, -10);
    c->asmChangeColDiff(1, -5);
    c->asmChangeColDepth(0, -10);
    c->asmChangeColDiff(0, -5);
    dispose(c);
}

TEST(ChordViews, DepthsAndPercentagesBothWays) {
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly ? "arrays" : "nodes");
        Chord* c = makeChord("A", {}, assembly);
        // Depth 7: two gaps, one C, four A.
        for (const char* t : {"-", "-", "C", "A", "A", "A", "A"}) {
            ChordNodePtr cn = addNode(*c, 0, t);
            (void)cn;
        }
        // Seven nodes are too few for a mapping chord to keep arrays, so the second round counts
        // from the nodes and must agree with the first. The base depth leaves out the two gaps, 7
        // - 2 = 5, while the column depth includes them.
        std::vector<int> depth;
        c->getColAllCharDepth(depth);
        EXPECT_EQ(depth, std::vector<int>{5});
        c->getColDepth(depth);
        EXPECT_EQ(depth, std::vector<int>{7});
        dispose(c);
    }
    Chord* c = makeChord("AA", {1});
    addNode(*c, 0, "AA");
    addNode(*c, 0, "A-");
    addNode(*c, 0, "C-");
    for (int i = 0; i < 5; i++) addNode(*c, 1, "-");
    std::vector<int> pcts;
    // The percentage is of reads that agree with a base column or fill a space column, and halves
    // round up: 1 of 8 is 12.5 and gives 13.
    c->getColCharPcts(pcts);
    // Column 0: depth 3, one difference: 67. Column 1 (space): depth 8, one base: 13.
    EXPECT_EQ(pcts, (std::vector<int>{67, 13}));
    dispose(c);
}

TEST(ChordViews, AllCharPercentagesTwice) {
    for (bool assembly : {true, false}) {
        Chord* c = makeChord("A", {}, assembly);
        for (const char* t : {"A", "A", "C", "-"}) addNode(*c, 0, t);
        // Starts from 99 so that a slot the call leaves alone would show. The second round uses
        // the filled table again, which would give 100 for A if the call added to old values.
        std::vector<std::vector<int>> pcts(1, std::vector<int>(8, 99));
        for (int round = 0; round < 2; round++) {
            c->fillColAllCharPcts(pcts);
            // The read with the gap still counts in the depth: A is 2 of 4, not 2 of 3.
            EXPECT_EQ(pcts[0][0], 50);
            EXPECT_EQ(pcts[0][1], 25);
            EXPECT_EQ(pcts[0][4], 0);
            EXPECT_EQ(pcts[0][5], 0);
        }
        dispose(c);
    }
}

TEST(ChordViews, BaseMasks) {
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly ? "assembly" : "mapping");
        Chord* c = makeChord("AN", {}, assembly);
        for (int i = 0; i < 7; i++) addNode(*c, 0, "AN");
        for (int i = 0; i < 2; i++) addNode(*c, 0, "CN");
        addNode(*c, 0, "GN");
        std::vector<char> present(2), multi(2), quarter(2);
        c->markColAllCharPcts(0, 2, present, multi, quarter);
        // The masks have one bit per base: A 1, C 2, G 4, T 8. At depth 10 with seven A, two C and
        // one G, all three are present, A and C occur more than once, and A alone reaches a
        // quarter. An N column reports every base as present and nothing in the other two masks.
        EXPECT_EQ(present[0], 1 | 2 | 4);
        EXPECT_EQ(multi[0], 1 | 2);
        EXPECT_EQ(quarter[0], 1);
        EXPECT_EQ(present[1], 15);
        EXPECT_EQ(multi[1], 0);
        EXPECT_EQ(quarter[1], 0);
        dispose(c);
    }
    // Mapping: the reference base is accepted even when no read carries it.
    Chord* c = makeChord("T", {}, false);
    addNode(*c, 0, "A");
    std::vector<char> present(1), multi(1), quarter(1);
    c->markColAllCharPcts(0, 1, present, multi, quarter);
    // The single A is present but misses the quarter mask although it is the whole depth, since a
    // base read once never gets there. The reference T passes without a read.
    EXPECT_EQ(present[0], 1 | 8);
    EXPECT_EQ(quarter[0], 8);
    dispose(c);
}

TEST(ChordViews, RangeMarksEqualWholeChordMarks) {
    // Random nodes (differences, gaps, N's, spans cut by the chord's ends) on assembly chords
    // (column arrays) and mapping chords (counts from the nodes): marks of any column range
    // equal those of the whole chord.
    unsigned seed = 38;
    // A generator with a fixed seed, so a failing round comes back the same on each run. The
    // lowest 8 bits are dropped because in this kind of generator they repeat after short periods.
    // The argument must be above zero, as it is a divisor.
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    const char* letters = "ACGTN-";
    for (int round = 0; round < 24; round++) {
        const bool assembly = round % 2 == 0;
        SCOPED_TRACE(round);
        const int len = 1 + rnd(round < 4 ? 3 : 120);
        std::string cols;
        for (int i = 0; i < len; i++) cols += "ACGTN"[rnd(i % 17 == 0 ? 5 : 4)];
        std::vector<int> spaces;
        for (int i = 0; i < len; i++)
            if (rnd(9) == 0) spaces.push_back(i);
        Chord* c = makeChord(cols, spaces, assembly);
        const int nodes = rnd(40);
        for (int n = 0; n < nodes; n++) {
            // off is below len, so len - off is at least 1, and the node never goes past the
            // chord's last column.
            const int off = rnd(len), span = 1 + rnd(len - off);
            std::string text;
            for (int i = 0; i < span; i++) text += rnd(4) == 0 ? letters[rnd(6)] : cols[size_t(off + i)];
            // A text of gaps alone would give a node without read positions, so one base is put
            // in.
            if (std::count(text.begin(), text.end(), '-') == int(text.size())) text[0] = 'A';
            addNode(*c, off, text, 1, false, n);
        }
        if (round % 4 >= 2) c->recomputeColDepthDiff();  // else the counts kept by each add
        std::vector<char> p0(MAX_CHORD_LEN), m0(MAX_CHORD_LEN), q0(MAX_CHORD_LEN);
        c->markColAllCharPcts(0, len, p0, m0, q0);
        for (int t = 0; t < 20; t++) {
            const int a = rnd(len), b = a + 1 + rnd(len - a);
            // The value 99 marks cells the call has not written, which lets the loop below check
            // that nothing outside a to b is touched.
            std::vector<char> p(MAX_CHORD_LEN, 99), m(MAX_CHORD_LEN, 99), q(MAX_CHORD_LEN, 99);
            c->markColAllCharPcts(a, b, p, m, q);
            for (int k = 0; k < MAX_CHORD_LEN; k++) {
                const bool in = k >= a && k < b;
                ASSERT_EQ(p[size_t(k)], in ? p0[size_t(k)] : 99) << k;
                ASSERT_EQ(m[size_t(k)], in ? m0[size_t(k)] : 99) << k;
                ASSERT_EQ(q[size_t(k)], in ? q0[size_t(k)] : 99) << k;
            }
        }
        dispose(c);
    }
}

/// The column marks as counted before the fast paths: a tally of every base a column holds,
/// from the depth arrays and the log, or node by node and column by column.
void referenceMarks(const Chord& ch, int start, int end, std::vector<char>& pr, std::vector<char>& mu,
                    std::vector<char>& qu) {
    std::vector<int> counts(size_t(MAX_CHORD_LEN) * 8, 0), depth(MAX_CHORD_LEN, 0);
    if (ch.colDepthType != 0) {
        std::vector<int> wdepth(MAX_CHORD_LEN), wdiff(MAX_CHORD_LEN);
        for (int c = start; c < end; c++) {
            // These two start as the full counts and lose what the log accounts for; what is left
            // needs no record, because the kind of column tells what it is.
            depth[c] = wdepth[c] = ch.getDepthAt(c);
            wdiff[c] = ch.getDiffAt(c);
        }
        for (Ptr<Chord::DiffCnt> d = ch.diffCnts; d != nullptr; d = d->next) {
            const int c = d->column;
            if (c < start || c >= end) continue;
            counts[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(d->base))] += d->count;
            wdepth[c] -= d->count;
            wdiff[c] -= d->count;
        }
        for (int c = start; c < end; c++) {
            // Where the log holds more than the arrays, the remainder has no meaning, and the
            // counts of the log stand alone.
            if (wdepth[c] < 0 || wdiff[c] < 0) continue;
            const size_t code = size_t(SeqUtil::charToThreeBits(ch.getColChar(c)));
            int* cc = &counts[size_t(c) * 8];
            // In a base column the reads without a difference have the column's letter, and
            // differences absent from the log are gaps; in a space column the two change places.
            // Example: a base column A of depth 10 with 4 differences, 3 of them logged as C,
            // leaves 7 and 1, so 6 reads have A and 1 has a gap.
            const int rest = wdepth[c] - wdiff[c];
            cc[ch.spaces_test(c) ? 5 : code] = rest;
            cc[ch.spaces_test(c) ? code : 5] = wdiff[c];
        }
    } else {
        for (ChordNodePtr cn = ch.getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            const int off = cn->getChordOffset();
            const int stop = std::min(cn->getChordEndOffset(), end);
            const int nd = cn->getNumDiffs();
            int di = 0;
            while (di < nd && off + cn->getDiffCol(di) < std::max(off, start)) di++;
            // With no difference left the column is set to MAX_CHORD_LEN, which the loop never
            // reaches, so the comparison below needs no separate end check.
            int dcol = di < nd ? off + cn->getDiffCol(di) : MAX_CHORD_LEN;
            for (int c = std::max(off, start); c < stop; c++) {
                depth[c]++;
                if (c == dcol) {
                    const char b = cn->getDiffChar(di);
                    // A gap counts in the depth but not as a base. The same holds for a space
                    // column without a difference, which falls through both branches.
                    if (b != '-') counts[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(b))]++;
                    di++;
                    dcol = di < nd ? off + cn->getDiffCol(di) : MAX_CHORD_LEN;
                } else if (!ch.spaces_test(c)) {
                    counts[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(ch.getColChar(c)))]++;
                }
            }
        }
    }
    for (int c = start; c < end; c++) {
        const char l = ch.getColChar(c);
        if (l == 'N') {
            pr[c] = 15;
            mu[c] = qu[c] = 0;
            continue;
        }
        unsigned p = 0, m = 0, q = 0;
        for (int b = 0; b < 4; b++) {
            const int k = counts[size_t(c) * 8 + size_t(b)];
            p |= unsigned(k > 0) << b;
            m |= unsigned(k > 1) << b;
            // The quarter test in whole numbers, without rounding: 6 of 24 passes because 24 >=
            // 24, while 5 of 24 fails with 20.
            q |= unsigned(k > 1 && 4 * k >= depth[c]) << b;
        }
        const unsigned code = unsigned(SeqUtil::charToThreeBits(l));
        // On a mapping chord the reference letter of a base column enters all three masks,
        // whatever the reads say. Codes from 4 up are not one of the four bases and have no bit.
        if (!ch.getIsAssembly() && !ch.spaces_test(c) && code < 4) {
            p |= 1u << code;
            m |= 1u << code;
            q |= 1u << code;
        }
        pr[c] = char(p);
        mu[c] = char(m);
        qu[c] = char(q);
    }
}

TEST(ChordViews, QuarterMarkAtExactlyAQuarter) {
    // A space column read as its letter by `withBase` of `nodes` reads: the quarter mark holds
    // from a quarter of the depth on, on chords with and without depth arrays.
    struct Case { bool assembly; int nodes, withBase; char quarter; };
    // The cases stand on both sides of the limit: 4 * 6 = 24 and 4 * 2 = 8 reach the depth, 4 * 5
    // = 20 of 24 and 8 of 9 do not. With 24 nodes a mapping chord has arrays, with 8 or 9 it
    // counts from the nodes. The value 2 is the bit of C.
    const Case cases[] = {{false, 24, 6, 2}, {false, 24, 5, 0}, {true, 24, 6, 2}, {true, 24, 5, 0},
                          {false, 8, 2, 2},  {false, 9, 2, 0},  {true, 8, 2, 2},  {true, 9, 2, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.nodes) + (k.assembly ? " assembly" : " mapping"));
        Chord* c = makeChord("AC", {1}, k.assembly);
        for (int n = 0; n < k.nodes; n++) addNode(*c, 0, n < k.withBase ? "AC" : "A-", 1, false, n);
        std::vector<char> p(2), m(2), q(2);
        c->markColAllCharPcts(0, 2, p, m, q);
        EXPECT_EQ(p[1], 2);
        EXPECT_EQ(q[1], k.quarter);
        dispose(c);
    }
}

TEST(ChordViews, MarksAsCountedBaseByBase) {
    // Random chords of both kinds around the thickness threshold (mapping chords keep depth
    // arrays only beyond it), with log records, differences that came to equal their column's
    // letter after it changed, deep columns (wide arrays) and every range.
    unsigned seed = 3811;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    const char* letters = "ACGTN-";
    for (int round = 0; round < 80; round++) {
        const bool assembly = round % 2 == 0;
        SCOPED_TRACE(round);
        const int len = 1 + rnd(round < 8 ? 4 : 300);
        std::string cols;
        for (int i = 0; i < len; i++) cols += "ACGTN"[rnd(i % 13 == 0 ? 5 : 4)];
        std::vector<int> spaces;
        for (int i = 0; i < len; i++)
            if (rnd(7) == 0) spaces.push_back(i);
        Chord* c = makeChord(cols, spaces, assembly);
        // Up to 44 nodes fall on both sides of the 22 at which mapping chords get arrays. Every
        // tenth round takes 300, so that a column's depth can pass 255 and need wider arrays.
        const int nodes = round % 10 == 9 ? 300 : rnd(45);
        for (int n = 0; n < nodes; n++) {
            const int off = rnd(len), span = 1 + rnd(len - off);
            std::string text;
            const int noise = 2 + rnd(12);
            for (int i = 0; i < span; i++) {
                const bool sp = std::find(spaces.begin(), spaces.end(), off + i) != spaces.end();
                // Most reads have a gap in a space column and the column's letter elsewhere; one
                // letter in 2 to 13, by node, is drawn at random.
                text += rnd(noise) == 0 ? letters[rnd(6)] : sp ? '-' : cols[size_t(off + i)];
            }
            if (std::count(text.begin(), text.end(), '-') == int(text.size())) text[0] = 'A';
            addNode(*c, off, text, 1, false, n);
        }
        // The letters change after the nodes are in, so a stored difference may now equal its
        // column's letter.
        for (int k = rnd(3); k > 0; k--) c->setColChar(rnd(len), "ACGTN"[rnd(5)]);
        if (round % 4 >= 2) c->recomputeColDepthDiff();
        for (int t = 0; t < 12; t++) {
            const int a = t == 0 ? 0 : rnd(len), b = t == 0 ? len : a + 1 + rnd(len - a);
            std::vector<char> p(MAX_CHORD_LEN, 99), m(MAX_CHORD_LEN, 99), q(MAX_CHORD_LEN, 99);
            // Copies of the arrays filled with 99: comparing whole vectors then covers the columns
            // outside the range as well.
            std::vector<char> rp(p), rm(m), rq(q);
            c->markColAllCharPcts(a, b, p, m, q);
            referenceMarks(*c, a, b, rp, rm, rq);
            ASSERT_EQ(p, rp) << a << ".." << b;
            ASSERT_EQ(m, rm) << a << ".." << b;
            ASSERT_EQ(q, rq) << a << ".." << b;
        }
        dispose(c);
    }
}

TEST(ChordViews, DeepChordLogStaysWithinItsColumns) {
    // Thousands of noisy nodes enter a chord of both kinds and half of them leave again: the
    // difference log keeps to the chord's columns, not to its nodes, and the marks are those
    // of the log rebuilt from the nodes.
    unsigned seed = 6502;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    const int len = 200;
    std::string cols;
    for (int i = 0; i < len; i++) cols += "ACGT"[rnd(4)];
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly ? "assembly" : "mapping");
        Chord* c = makeChord(cols, {}, assembly);
        std::vector<ChordNodePtr> nodes;
        for (int n = 0; n < 4000; n++) {
            // Each node covers at least half of the chord, and off + span is at most 200, so no
            // node lengthens it.
            const int off = rnd(len / 2), span = len / 2 + rnd(len / 2 - off + 1);
            std::string text;
            for (int i = 0; i < span; i++) text += rnd(8) == 0 ? "ACGTN"[rnd(5)] : cols[size_t(off + i)];
            nodes.push_back(addNode(*c, off, text, 1, false, n));
        }
        // Every second node leaves, which must take its differences out of the log again. The
        // other 2000 stay until dispose.
        for (size_t n = 0; n < nodes.size(); n += 2) {
            c->removeFromList(nodes[n], true);
            ChordNode::deleteNode(nodes[n]);
        }
        // The bound is 2 * 200 * 8 = 3200 entries, with no term for the 4000 nodes.
        EXPECT_LE(c->diffLogLen, 2u * len * 8);
        auto marks = [&](int a, int b) {
            std::vector<char> p(MAX_CHORD_LEN, 99), m(MAX_CHORD_LEN, 99), q(MAX_CHORD_LEN, 99);
            c->markColAllCharPcts(a, b, p, m, q);
            return std::string(p.begin(), p.begin() + len) + std::string(m.begin(), m.begin() + len) +
                   std::string(q.begin(), q.begin() + len);
        };
        std::vector<std::string> before;
        // Windows of 60 columns every 40, the last cut at column 200. They are read before the
        // rebuild, as the marks from the running log are what is on trial.
        for (int a = 0; a < len; a += 40) before.push_back(marks(a, std::min(len, a + 60)));
        c->recomputeColDepthDiff();
        for (int a = 0, k = 0; a < len; a += 40, k++) EXPECT_EQ(marks(a, std::min(len, a + 60)), before[size_t(k)]);
        dispose(c);
    }
}

// ------------------------------------------------------------------ trim and flip

TEST(ChordTrim, NoRebuildWhenColumnsFit) {
    Chord* c = makeChord("AC");
    for (const char* t : {"AC", "AC", "AC", "TG", "TG"}) addNode(*c, 0, t);
    // Cleared after the adds so that a flag set later can only come from trim. Two of five reads
    // differ in each column, less than half, and the columns stay as they are.
    c->modified = false;
    c->trim();
    EXPECT_FALSE(c->modified);
    EXPECT_EQ(columns(*c), "AC");
    dispose(c);
}

struct ColumnCase {
    const char* what;
    const char* cols;
    std::vector<int> spaces;
    std::vector<const char*> reads;
    const char* wantCols;
    std::vector<int> wantSpaces;
};

TEST(ChordTrim, ColumnRules) {
    // A column changes kind only with more than half of the depth: in the second case 3 A and 2 C
    // are 5 of 10, so the space column stays. A base column that stays one takes the most frequent
    // base, as with 4 C against 3 A and 3 gaps.
    const ColumnCase cases[] = {
        {"space column filled by 6 of 10 becomes T", "ATA", {1},
         {"ATA", "ATA", "ATA", "ATA", "ATA", "ATA", "A-A", "A-A", "A-A", "A-A"}, "ATA", {}},
        {"space column, 3 A and 2 C of 10, stays", "ATA", {1},
         {"AAA", "AAA", "AAA", "ACA", "ACA", "A-A", "A-A", "A-A", "A-A", "A-A"}, "ATA", {1}},
        {"base column A: 4 C and 3 gaps of 10 becomes C", "GAG", {},
         {"GCG", "GCG", "GCG", "GCG", "G-G", "G-G", "G-G", "GAG", "GAG", "GAG"}, "GCG", {}},
        {"tie of 3 C and 3 G goes to C", "TAT", {},
         {"TCT", "TCT", "TCT", "TGT", "TGT", "TGT", "T-T", "TAT"}, "TCT", {}},
        {"base column read as gap by 6 of 10 becomes a space column", "GAG", {},
         {"G-G", "G-G", "G-G", "G-G", "G-G", "G-G", "GAG", "GAG", "GAG", "GAG"}, "GAG", {1}},
        {"column no read fills disappears", "GAG", {1}, {"G-G", "G-G"}, "GG", {}},
    };
    for (const ColumnCase& k : cases) {
        SCOPED_TRACE(k.what);
        Chord* c = makeChord(k.cols, k.spaces);
        std::vector<std::string> before;
        for (const char* t : k.reads) addNode(*c, 0, t);
        // The texts without gaps are noted in list order and compared by position afterwards, so
        // trim has to keep the order of the nodes as well as their bases.
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext())
            before.push_back(nodeText(*c, cn, false));
        c->trim();
        EXPECT_EQ(columns(*c), k.wantCols);
        std::vector<int> sp;
        for (int col = 0; col < c->getLength(); col++)
            if (c->spaces_test(col)) sp.push_back(col);
        EXPECT_EQ(sp, k.wantSpaces);
        size_t i = 0;
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext())
            EXPECT_EQ(nodeText(*c, cn, false), before[i++]);  // bases unchanged
        dispose(c);
    }
}

TEST(ChordTrim, SpaceColumnOfDepth3AlwaysRebuilds) {
    Chord* c = makeChord("GAG", {1});
    // No read fills the space column, so it must go. Here trim has to rebuild, unlike in the test
    // where the columns already fit.
    for (int i = 0; i < 3; i++) addNode(*c, 0, "G-G");
    c->modified = false;
    c->trim();
    EXPECT_TRUE(c->modified);
    EXPECT_EQ(c->getLength(), 2);
    dispose(c);
}

TEST(ChordTrim, TagAcrossADroppedColumn) {
    Chord* c = makeChord("ACGTACGTAC", {6});
    addNode(*c, 0, "ACGTAC-TAC");
    TagChordNode t;
    t.chordId = 5;
    t.start = 4;
    t.end = 9;
    c->addToTagList(&t);
    // The one node has a gap in space column 6, so that column is dropped. The tag's start at 4
    // lies before it and stays; its end moves from 9 to 8.
    c->trim();
    EXPECT_EQ(c->getLength(), 9);
    EXPECT_EQ(t.start, 4);
    EXPECT_EQ(t.end, 8);
    c->removeFromTagList(&t);
    dispose(c);
}

TEST(ChordTrim, TrimGapsPicksNodes) {
    // Columns 2 and 3 both A, 2 a space column and 3 not: every node goes to trimNode.
    Chord* c = makeChord("CGAAT", {2});
    ChordNodePtr cn = addNode(*c, 0, "CGAAT", 1);  // a base at the space column
    c->trimGaps();
    EXPECT_EQ(nodeText(*c, cn, false), "CGAAT");
    dispose(c);
    // A node starting with a gap at a space column.
    c = makeChord("CGTA", {0});
    cn = addNode(*c, 0, "-GTA", 1);
    // The leading gap is cut off: the node begins one column later and keeps its three bases.
    c->trimGaps();
    EXPECT_EQ(cn->getChordOffset(), 1);
    EXPECT_EQ(nodeText(*c, cn), "GTA");
    dispose(c);
}

TEST(ChordFlip, ReverseComplementsColumnsNodesAndTags) {
    Chord* c = makeChord("ACGTT");
    ChordNodePtr whole = addNode(*c, 0, "ACGTT", 1, false, 1);
    // The three bases have positions 11 to 13, given as 11 to 14. Read from the other strand they
    // run from 13 down, with 10 as the exclusive end.
    ChordNodePtr cn = addNode(*c, 1, "CGT", 11, false, 2);
    TagChordNode t;
    t.chordId = 5;
    t.start = 1;
    t.end = 4;
    c->addToTagList(&t);
    c->flip();
    EXPECT_EQ(columns(*c), "AACGT");
    EXPECT_EQ(cn->getSeqStart(), -13);  // setSeqRange(13, 10)
    EXPECT_EQ(cn->getSeqEnd(), 10);
    EXPECT_EQ(nodeText(*c, cn, false), "ACG");
    // Flipped onto columns 1 to 3, its A stood at the right of the run AA: the closing
    // trimGaps moves it to the run's left, the gap to the right.
    EXPECT_EQ(cn->getChordOffset(), 0);
    EXPECT_EQ(nodeText(*c, cn), "A-CG");
    EXPECT_EQ(nodeText(*c, whole), "AACGT");
    // Tag ends turn as borders between columns, each becoming the length less its old value: 5 - 1
    // = 4 and 5 - 4 = 1. The start is then the larger one, and the strand is set to match.
    EXPECT_EQ(t.start, 4);
    EXPECT_EQ(t.end, 1);
    EXPECT_EQ(t.strand, 1);
    EXPECT_TRUE(c->modified);
    c->removeFromTagList(&t);
    dispose(c);
}

TEST(ChordDeathTest, DestroyingAChordWithAnEdge) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Chord* c = new Chord(true);
            c->edges[1] = ChordEdgePtr(3u);
            delete c;
        },
        ::testing::ExitedWithCode(255), "edges\\[0\\] == __null && edges\\[1\\] == __null");
}

}  // namespace

// Every kind of edit a reader of columns, nodes or marks could see moves the change count
// (readers keep a chord's count to know it is unchanged); reads leave it.
TEST(ChordChanges, EveryEditCounts) {
    struct Case {
        const char* name;
        // Gets the chord and the node that was added first.
        std::function<void(Chord&, ChordNodePtr)> edit;
    };
    const std::vector<Case> cases = {
        {"addColumns", [](Chord& c, ChordNodePtr) { c.addColumns(3, stringbuffer("G")); }},
        {"setColChar", [](Chord& c, ChordNodePtr) { c.setColChar(2, 'T'); }},
        {"spaces_set", [](Chord& c, ChordNodePtr) { c.spaces_set(4, true); }},
        {"setLength", [](Chord& c, ChordNodePtr) { c.setLength(c.getLength() - 1); }},
        {"setColumns", [](Chord& c, ChordNodePtr) { c.setColumns(stringbuffer("ACGTACGTAC"), {}); }},
        {"setId", [](Chord& c, ChordNodePtr) { c.setId(6); }},
        {"addToList", [](Chord& c, ChordNodePtr) { addNode(c, 2, "GTAC", 1, false, 3); }},
        {"removeFromList", [](Chord& c, ChordNodePtr n) {
             // The edit deletes the node itself, since dispose walks the list and would no longer
             // find it.
             c.removeFromList(n, true);
             ChordNode::deleteNode(n);
         }},
        {"resetNodeSequence", [](Chord& c, ChordNodePtr n) { c.resetNodeSequence(n, stringbuffer("ACTTACG"), true); }},
        {"splitNode", [](Chord& c, ChordNodePtr n) { c.splitNode(n, 4, nullptr); }},
        {"trimNode", [](Chord& c, ChordNodePtr n) { c.trimNode(n); }},
        {"trim", [](Chord& c, ChordNodePtr) { c.trim(); }},
        {"trimGaps", [](Chord& c, ChordNodePtr) { c.trimGaps(); }},
        {"flip", [](Chord& c, ChordNodePtr) { c.flip(); }},
        {"asmChangeColDepth", [](Chord& c, ChordNodePtr) { c.asmChangeColDepth(1, 1); }},
        {"asmChangeColDiff", [](Chord& c, ChordNodePtr) { c.asmChangeColDiff(1, 1); }},
        {"addDiffCnt", [](Chord& c, ChordNodePtr) { c.addDiffCnt(1, 'T', 1); }},
        {"clearDiffCnts", [](Chord& c, ChordNodePtr) { c.clearDiffCnts(); }},
        {"recomputeColDepthDiff", [](Chord& c, ChordNodePtr) { c.recomputeColDepthDiff(); }},
        {"resetNumNodes", [](Chord& c, ChordNodePtr) { c.resetNumNodes(); }},
        {"resetLength", [](Chord& c, ChordNodePtr) { c.resetLength(); }},
    };
    for (const Case& k : cases) {
        Chord* c = makeChord("ACGTACGTAC");
        ChordNodePtr n = addNode(*c, 0, "ACGTACG", 1, false, 1);
        addNode(*c, 1, "CGTTCGTA", 1, false, 2);
        // Taken after the chord is built, because adding nodes moves the count too. Each case has
        // a fresh chord, so no edit depends on an earlier one.
        const uint64_t before = c->changes;
        stringbuffer text;
        c->getNodeSequence(n, text, true);
        std::vector<char> p(MAX_CHORD_LEN), m(MAX_CHORD_LEN), q(MAX_CHORD_LEN);
        c->markColAllCharPcts(0, c->getLength(), p, m, q);
        EXPECT_EQ(c->changes, before) << k.name << ": a read";
        k.edit(*c, n);
        // Asks for more, not for one more, since a single call may be made of several counted
        // steps.
        EXPECT_GT(c->changes, before) << k.name;
        dispose(c);
    }
    // This counter is shared by all chords and the cases above have raised it already, so the test
    // compares with its value just before. Deleting one chord, even an empty one, adds exactly 1.
    const uint64_t removed = Chord::removals.load();
    delete new Chord(false);
    EXPECT_EQ(Chord::removals.load(), removed + 1);
}
