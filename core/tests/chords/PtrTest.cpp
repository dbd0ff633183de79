#include "chords/Ptr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "chords/ChordNode.h"
#include "util/IntNull.h"

namespace {

/// Pool types of their own, so each test sees a fresh pool.
struct RecA { uint32_t v = 7; };
struct RecB { uint32_t v = 0; };
struct RecC { uint32_t v = 0; };
struct RecD { uint32_t v = 0; };
struct RecE { uint32_t v = 0; };

TEST(Ptr, FirstHandlesOfATypeAndTheNextBatch) {
    Ptr<RecA> p = Ptr<RecA>::alloc();
    EXPECT_EQ(p.val, 57344u);
    EXPECT_EQ(p->v, 7u);  // default-constructed page
    for (uint32_t i = 57345; i <= 65535; i++) EXPECT_EQ(Ptr<RecA>::alloc().val, i);
    // The thread's list is empty: the next batch is 49152 .. 57343, in increasing order.
    EXPECT_EQ(Ptr<RecA>::alloc().val, 49152u);
    EXPECT_EQ(Ptr<RecA>::alloc().val, 49153u);
    EXPECT_EQ(Ptr<RecA>::numPages.load(), 1u);
}

TEST(Ptr, ReleasingPastTheLimitReturnsABatch) {
    std::vector<Ptr<RecB>> held;
    for (int i = 0; i < 16385; i++) held.push_back(Ptr<RecB>::alloc());
    std::vector<uint32_t>& mine = *Ptr<RecB>::freeListBuf;
    mine.clear();  // start from an empty thread list
    const size_t shared = Ptr<RecB>::commonFreeList.size();
    for (Ptr<RecB>& p : held) {
        p.free();
        EXPECT_TRUE(p == nullptr);
    }
    EXPECT_EQ(mine.size(), 8193u);
    EXPECT_EQ(Ptr<RecB>::commonFreeList.size(), shared + 8192);
}

TEST(Ptr, ShortSharedListMakesAPageFirst) {
    std::thread([] {
        Ptr<RecC>::alloc();  // page 0; 57344 handles stay shared
        std::vector<uint32_t>& common = Ptr<RecC>::commonFreeList;
        common.resize(8191);
        (*Ptr<RecC>::freeListBuf).clear();
        Ptr<RecC> p = Ptr<RecC>::alloc();
        EXPECT_EQ(Ptr<RecC>::numPages.load(), 2u);
        EXPECT_EQ(p.val >> 16, 1u);  // from the new page's end
        EXPECT_EQ(common.size(), 8191u + 65536u - 8192u);
    }).join();
    // A thread with an empty list and exactly 8192 shared takes them without a page.
    std::thread([] {
        std::vector<uint32_t>& common = Ptr<RecC>::commonFreeList;
        common.resize(8192);
        (*Ptr<RecC>::freeListBuf).clear();  // a reused thread id finds the old list
        Ptr<RecC>::alloc();
        EXPECT_EQ(Ptr<RecC>::numPages.load(), 2u);
        EXPECT_EQ(common.size(), 0u);
    }).join();
}

TEST(Ptr, HandlesAreUniqueAcrossThreads) {
    std::vector<std::vector<uint32_t>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&got, t] {
            std::vector<Ptr<RecD>> mine;
            for (int i = 0; i < 30000; i++) mine.push_back(Ptr<RecD>::alloc());
            for (int i = 0; i < 20000; i++) mine[size_t(i)].free();  // some go back to the shared list
            for (int i = 0; i < 20000; i++) mine[size_t(i)] = Ptr<RecD>::alloc();
            for (const auto& p : mine) got[size_t(t)].push_back(p.val);
        });
    for (auto& th : threads) th.join();
    std::set<uint32_t> all;
    size_t n = 0;
    for (const auto& v : got) {
        all.insert(v.begin(), v.end());
        n += v.size();
    }
    EXPECT_EQ(all.size(), n);
}

TEST(Ptr, NullLiteral) {
    Ptr<RecE> null;
    Ptr<RecE> zero(0u);
    EXPECT_TRUE(null == nullptr);
    EXPECT_FALSE(null != nullptr);
    EXPECT_FALSE(zero == nullptr);
    EXPECT_TRUE(zero != nullptr);
    Ptr<RecE> q(5u);
    q = nullptr;
    EXPECT_EQ(q.val, uint32_t(INTNULL));
    EXPECT_TRUE(Ptr<RecE>(1u) < Ptr<RecE>());  // null sorts last
}

TEST(PtrDeathTest, PageLimitEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ptr<RecE>::numPages.store(65534);
            Ptr<RecE>::alloc();
        },
        ::testing::ExitedWithCode(255), "ran out of memory");
}

TEST(PtrDeathTest, ComparingWithAnotherPointerIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const char text[] = "x";
    EXPECT_EXIT({ (void)(Ptr<RecE>() == text); }, ::testing::ExitedWithCode(255), "s == __null");
}

}  // namespace
