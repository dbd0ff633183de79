/*
 * Checks how DiffAlignBuffer hands out records in blocks of 1000, takes released ones back, and
 * passes its surplus to other pools. That surplus lives in the static globalFreeList, which
 * outlasts a single test, so the fixture creates and destroys a pool before and after each case to
 * empty it.
 */
#include "align/DiffAlignBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DiffAlignBufferTest : public ::testing::Test {
protected:
    // Every case starts with an empty process-wide list.
    void SetUp() override { DiffAlignBuffer tmp; }
    void TearDown() override { DiffAlignBuffer tmp; }
};

TEST_F(DiffAlignBufferTest, GrowsByBlocksOfAThousand) {
    DiffAlignBuffer pool;
    EXPECT_EQ(pool.usedCount, 0);
    EXPECT_TRUE(pool.records.empty());
    DiffAlign* first = pool.newDiffAlign();
    EXPECT_EQ(pool.records.size(), 1000u);
    EXPECT_EQ(first, pool.records[0]);
    // Starts at 1 because one record is already taken; the loop uses up the first block, and the
    // call after it forces the second.
    for (int i = 1; i < 1000; i++) pool.newDiffAlign();
    EXPECT_EQ(pool.records.size(), 1000u);
    pool.newDiffAlign();
    EXPECT_EQ(pool.records.size(), 2000u);
    EXPECT_EQ(pool.usedCount, 1001);
}

TEST_F(DiffAlignBufferTest, RecordsComeBackCleared) {
    DiffAlignBuffer pool;
    DiffAlign* a = pool.newDiffAlign();
    a->score = 5;
    a->alignId = 3;
    a->newStorageFlag = true;
    pool.newDiffAlign();
    pool.release(a);
    DiffAlign* b = pool.newDiffAlign();
    // The released record is reused before a fresh one, so two are in use, not three.
    EXPECT_EQ(b, a);
    EXPECT_EQ(pool.usedCount, 2);
    EXPECT_EQ(b->score, 0);
    EXPECT_EQ(b->alignId, -1);
    EXPECT_FALSE(b->newStorageFlag);

    pool.reset();
    EXPECT_EQ(pool.usedCount, 0);
    EXPECT_TRUE(pool.freeList.empty());
    EXPECT_EQ(pool.newDiffAlign(), pool.records[0]);
}

TEST_F(DiffAlignBufferTest, ResetKeepsAThousandAndSharesTheRest) {
    DiffAlignBuffer pool;
    for (int i = 0; i < 2500; i++) pool.newDiffAlign();
    ASSERT_EQ(pool.records.size(), 3000u);
    // Copied before reset, which drops these 2000 pointers from records.
    std::vector<DiffAlign*> last(pool.records.begin() + 1000, pool.records.end());
    pool.reset();
    EXPECT_EQ(pool.records.size(), 1000u);
    ASSERT_EQ(DiffAlignBuffer::globalFreeList.size(), 2000u);
    // The last records of the pool went to the list, the very last one first.
    EXPECT_EQ(DiffAlignBuffer::globalFreeList.front(), last.back());
    EXPECT_EQ(DiffAlignBuffer::globalFreeList.back(), last.front());

    // Another pool takes them back in blocks, from the back of the list.
    DiffAlignBuffer other;
    DiffAlign* got = other.newDiffAlign();
    EXPECT_EQ(got, last.front());
    // The refill moved one block of 1000 out of the 2000 shared records.
    EXPECT_EQ(DiffAlignBuffer::globalFreeList.size(), 1000u);
}

TEST_F(DiffAlignBufferTest, RefillTakesSharedRecordsFirst) {
    std::vector<DiffAlign*> shared;
    for (int i = 0; i < 300; i++) shared.push_back(new DiffAlign());
    DiffAlignBuffer::globalFreeList = shared;
    DiffAlignBuffer pool;
    EXPECT_EQ(pool.newDiffAlign(), shared.back());
    EXPECT_EQ(pool.records.size(), 1000u);
    // The 300 shared records are taken from the back, so the front one lands at index 299; 700
    // others fill the block.
    EXPECT_EQ(pool.records[299], shared.front());
    EXPECT_TRUE(DiffAlignBuffer::globalFreeList.empty());
}

TEST_F(DiffAlignBufferTest, DestroyingAPoolEmptiesTheSharedList) {
    DiffAlignBuffer a;
    for (int i = 0; i < 1500; i++) a.newDiffAlign();
    a.reset();
    EXPECT_EQ(DiffAlignBuffer::globalFreeList.size(), 1000u);
    { DiffAlignBuffer b; }
    // b never took a record, yet its destruction cleared the list; the 1000 records that a kept
    // are untouched.
    EXPECT_TRUE(DiffAlignBuffer::globalFreeList.empty());
    EXPECT_EQ(a.records.size(), 1000u);
}

}  // namespace
