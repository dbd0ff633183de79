/*
 * Exercises the pooled chord node through its handle: difference lists in slots of several sizes,
 * read ranges on both strands, column insertion, job mode and the range checks that end the
 * process. diffs() makes a predictable list and expectDiffs() reads it back, so a list damaged
 * while it moves between slots shows at once. The tests that look at free lists and page counts
 * run in threads of their own, so that nodes and slots given back by other tests do not change
 * what they see.
 */
#include "chords/ChordNode.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "util/IntNull.h"

namespace {

// Columns rise by 2 and the letters repeat after six: n = 3 gives (0,A), (2,C), (4,G). For n = 300
// the last column is 598, still below the chord length limit.
std::vector<std::pair<int, char>> diffs(int n) {
    std::vector<std::pair<int, char>> v;
    for (int i = 0; i < n; i++) v.emplace_back(i * 2, "ACGT-N"[i % 6]);
    return v;
}

void expectDiffs(ChordNodePtr cn, int n) {
    ASSERT_EQ(cn->getNumDiffs(), n);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(cn->getDiffCol(i), i * 2);
        EXPECT_EQ(cn->getDiffChar(i), "ACGT-N"[i % 6]);
    }
}

TEST(ChordNode, DifferenceClasses) {
    std::thread([] {
        ChordNodePtr cn = ChordNode::newNode();
        cn->setDiffs(diffs(2));
        EXPECT_EQ(ChordNode::spModeIndex[cn->getNumDiffs()], 0);  // inline
        expectDiffs(cn, 2);
        cn->setDiffs(diffs(3));  // into an 8-slot
        EXPECT_EQ(ChordNode::numClassPages[1], 1u);
        expectDiffs(cn, 3);
        const uint32_t slot8 = cn->spaces;
        cn->setDiffs(diffs(5));
        cn->setDiffs(diffs(8));
        EXPECT_EQ(cn->spaces, slot8);  // 5 to 8: same slot
        expectDiffs(cn, 8);
        std::vector<uint32_t>& free8 = *ChordNode::spFreeListBufs[1];
        // Taken before the list grows past 8, so that the one slot given back can be counted and
        // then found at the end of the free list.
        const size_t before = free8.size();
        cn->setDiffs(diffs(9));  // the 8-slot goes back to this thread, a 32-slot is taken
        EXPECT_EQ(free8.size(), before + 1);
        EXPECT_EQ(free8.back(), slot8);
        expectDiffs(cn, 9);
        cn->setDiffs(diffs(300));
        expectDiffs(cn, 300);
        cn->setDiffs(diffs(0));
        EXPECT_EQ(cn->getNumDiffs(), 0);
        ChordNode::deleteNode(cn);
    }).join();
}

TEST(ChordNode, SeqRanges) {
    ChordNodePtr cn = ChordNode::newNode();
    // A start above the end means the reverse strand. The end is exclusive, so 10 down to 0 covers
    // positions 10 to 1, and the negative start carries the strand.
    cn->setSeqRange(10, 0);
    EXPECT_EQ(cn->getSeqStart(), -10);
    EXPECT_EQ(cn->getSeqLength(), 10);
    EXPECT_EQ(cn->getSeqEnd(), 0);
    EXPECT_EQ(cn->getSeqAbsStart(), 1);
    EXPECT_EQ(cn->getSeqAbsEnd(), 10);
    cn->setSeqRange(5, 5);
    EXPECT_EQ(cn->getSeqStart(), 5);
    EXPECT_EQ(cn->getSeqLength(), 0);
    cn->setSeqRange(11, 16);
    EXPECT_EQ(cn->getSeqAbsEnd(), 15);
    cn->setSeqRange(20, 15);
    EXPECT_EQ(cn->getSeqAbsEnd(), 20);
    EXPECT_EQ(cn->getSeqAbsStart(), 16);
    cn->setSeqRange(0, 0);
    EXPECT_EQ(cn->getSeqStart(), 0);
    ChordNode::deleteNode(cn);
}

TEST(ChordNode, AddColumnsShiftsLaterDifferences) {
    ChordNodePtr cn = ChordNode::newNode();
    cn->setChordOffset(10);
    cn->setChordLength(10);
    cn->setDiffs({{2, 'A'}, {7, 'G'}});
    // Chord column 15 is node column 5: the difference at 2 stays, the one at 7 moves to 10.
    cn->addColumns(15, 3);
    EXPECT_EQ(cn->getDiffCol(0), 2);
    EXPECT_EQ(cn->getDiffCol(1), 10);
    EXPECT_EQ(cn->getDiffChar(1), 'G');
    EXPECT_EQ(cn->getChordLength(), 13);
    cn->addColumns(30, 3);  // outside the span: nothing
    EXPECT_EQ(cn->getChordLength(), 13);
    ChordNode::deleteNode(cn);
}

TEST(ChordNode, JobModeHoldsDeletedNodes) {
    std::thread([] {
        EXPECT_TRUE(ChordNode::getJobList() == nullptr);  // first use: empty
        ChordNode::putJobList(ChordNodePtr());
        ChordNodePtr a = ChordNode::newNode();
        a->setSeqId(42);
        ChordNode::deleteNode(a);
        // Not handed out again, by this thread or another, while it is on the job list.
        ChordNodePtr b = ChordNode::newNode();
        EXPECT_NE(a.val, b.val);
        uint32_t other = 0;
        std::thread([&other] { other = ChordNode::newNode().val; }).join();
        EXPECT_NE(other, a.val);
        EXPECT_EQ(a->getSeqId(), 42);  // keeps its contents
        ChordNodePtr list = ChordNode::getJobList();
        EXPECT_EQ(list.val, a.val);
        EXPECT_TRUE(ChordNode::getJobList() == nullptr);
        ChordNode::putJobList(list);  // released: the next node is a again
        EXPECT_EQ(ChordNode::newNode().val, a.val);
        ChordNode::endJobMode();
        EXPECT_FALSE((*ChordNode::freeListBuf).jobMode);
    }).join();
}

TEST(ChordNodeDeathTest, RangeChecks) {
    // This style runs the test binary anew for each death check instead of going on in a forked
    // copy, which keeps threads out of the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChordNodePtr cn = ChordNode::newNode();
    EXPECT_EXIT(cn->setChordOffset(1000), ::testing::ExitedWithCode(255), "offset >= 0 && offset < MAX_CHORD_LEN");
    EXPECT_EXIT(cn->setSeqRange(1, 1002), ::testing::ExitedWithCode(255), "endPos - startPos <= MAX_CHORD_LEN");
    EXPECT_EXIT(cn->setSeqRange(0, 5), ::testing::ExitedWithCode(255), "startPos >= 1 && endPos >= 0");
    // 998 + 2 = 1000 reaches the limit, which is itself excluded.
    EXPECT_EXIT(
        {
            cn->setChordOffset(0);
            cn->setChordLength(998);
            cn->addColumns(5, 2);
        },
        ::testing::ExitedWithCode(255), "Invalid value in ChordNode::addColumn -> chordLength: 0 <= 1000 < 1000");
}

}  // namespace
