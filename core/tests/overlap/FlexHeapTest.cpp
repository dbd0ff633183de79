#include "overlap/FlexHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

typedef FlexHeap<int, float> Heap;

/// Heap order holds and the index names every item's slot.
void expectConsistent(const Heap& h) {
    ASSERT_EQ(h.positions.size(), (size_t)h.size);
    for (int k = 1; k <= h.size; k++) {
        if (k >= 2) {
            EXPECT_GE(h.heap[(size_t)k].first, h.heap[(size_t)(k / 2)].first) << k;
        }
        auto it = h.positions.find(h.heap[(size_t)k].second);
        ASSERT_NE(it, h.positions.end());
        EXPECT_EQ(it->second, k);
    }
}

class FlexHeapDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(FlexHeap, GrowsPastItsCapacityAndDrainsInOrder) {
    Heap h(100);
    EXPECT_EQ(h.heap.size(), 101u);
    std::mt19937 rng(5);
    std::vector<float> want;
    for (int i = 0; i < 101; i++) {
        const float p = (float)(rng() % 1000) / 10.0f;
        want.push_back(p);
        h.insert(i, p);
        if (i == 99) {
            EXPECT_TRUE(h.isFull());
        }
    }
    EXPECT_EQ(h.heap.size(), 202u);
    EXPECT_FALSE(h.isFull());
    expectConsistent(h);
    std::sort(want.begin(), want.end());
    std::vector<float> got;
    while (!h.isEmpty()) {
        int item;
        float p;
        h.deleteMin(item, p);
        got.push_back(p);
        EXPECT_FALSE(h.hasItem(item));
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(h.positions.empty());
}

TEST(FlexHeap, EqualPrioritiesKeepTheFirstInserted) {
    for (int order = 0; order < 2; order++) {
        Heap h(100);
        h.insert(order ? 9 : 7, 2.0f);
        h.insert(order ? 7 : 9, 2.0f);
        int item;
        float p;
        h.findMin(item, p);
        EXPECT_EQ(item, order ? 9 : 7);
        EXPECT_EQ(p, 2.0f);
    }
    // Of two equal children the left one rises.
    Heap h(10);
    h.insert(1, 0.0f);
    h.insert(2, 5.0f);
    h.insert(3, 5.0f);
    h.insert(4, 9.0f);
    h.deleteMin();  // item 4 moves to the top and sinks past the left child
    int item;
    float p;
    h.findMin(item, p);
    EXPECT_EQ(item, 2);
}

TEST(FlexHeap, ChangePriority) {
    Heap h(4);
    for (int i = 1; i <= 6; i++) h.insert(i, (float)i);
    const auto before = h.heap;
    h.changePriority(4, 4.0f);  // same value: nothing moves
    EXPECT_EQ(h.heap, before);

    h.changePriority(6, 0.5f);  // lowered: rises to the top
    int item;
    float p;
    h.findMin(item, p);
    EXPECT_EQ(item, 6);
    EXPECT_EQ(h.getPriority(6), 0.5f);
    expectConsistent(h);

    h.changePriority(6, 10.0f);  // raised: sinks
    h.findMin(item, p);
    EXPECT_EQ(item, 1);
    EXPECT_EQ(h.getPriority(6), 10.0f);
    expectConsistent(h);
}

TEST(FlexHeap, LastItemRemovedLeavesAnEmptyHeap) {
    Heap h(1);
    h.insert(3, 1.5f);
    h.deleteMin();
    EXPECT_TRUE(h.isEmpty());
    EXPECT_FALSE(h.hasItem(3));
    EXPECT_TRUE(h.positions.empty());
}

TEST(FlexHeap, RandomOperationsMatchAnOrderedSet) {
    std::mt19937 rng(11);
    Heap h(4);
    std::map<int, float> ref;
    for (int step = 0; step < 5000; step++) {
        const int op = (int)(rng() % 3);
        const int item = (int)(rng() % 64);
        const float p = (float)(rng() % 50);
        if (op == 0 && !ref.count(item)) {
            h.insert(item, p);
            ref[item] = p;
        } else if (op == 1 && ref.count(item)) {
            h.changePriority(item, p);
            ref[item] = p;
        } else if (op == 2 && !ref.empty()) {
            int got;
            float gp;
            h.deleteMin(got, gp);
            ASSERT_TRUE(ref.count(got));
            EXPECT_EQ(ref[got], gp);
            for (const auto& e : ref) ASSERT_GE(e.second, gp);
            ref.erase(got);
        }
        ASSERT_EQ((size_t)h.size, ref.size());
    }
    expectConsistent(h);
}

TEST_F(FlexHeapDeathTest, MisuseIsAnInternalError) {
    Heap h(2);
    h.insert(1, 1.0f);
    int item;
    float p;
    EXPECT_EXIT(h.insert(1, 2.0f), ::testing::ExitedWithCode(255), "Assertion:  false");
    EXPECT_EXIT(h.getPriority(2), ::testing::ExitedWithCode(255), "Assertion:  false");
    EXPECT_EXIT(h.changePriority(2, 0.0f), ::testing::ExitedWithCode(255), "Assertion:  false");
    h.deleteMin();
    EXPECT_EXIT(h.findMin(item, p), ::testing::ExitedWithCode(255), "Assertion:  false");
    EXPECT_EXIT(h.deleteMin(), ::testing::ExitedWithCode(255), "Assertion:  false");
}
