/*
 * Checks that threadstatic gives each thread its own instance, created on the first dereference,
 * and that the holder can later walk over the instances of all threads. Threads fill the holder,
 * and the test joins them before it iterates or counts. Where the order of first use matters,
 * runInOrder makes the threads take turns.
 */
#include "util/threadstatic.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <functional>
#include <vector>

#include "FnThread.h"
#include "util/Failure.h"
#include "util/Thread.h"
#include "util/stringbuffer.h"

namespace {

// Runs f(0..n-1) on n threads that are all alive at once, calling f in index order (ids of
// finished threads are reused by the system, and a reused id finds the old thread's instance).
void runInOrder(int n, const std::function<void(int)>& f) {
    // Both gates use this counter: thread i waits for turn i, and afterwards stays alive until the
    // counter reaches n. It is atomic because all threads read and change it.
    std::atomic<int> turn{0};
    std::vector<FnThread*> threads;
    for (int i = 0; i < n; ++i) {
        // The index is captured by value, as the loop goes on changing it; the rest is captured by
        // reference and outlives the threads because they are joined below.
        threads.push_back(new FnThread([&, i] {
            while (turn != i) sched_yield();
            f(i);
            ++turn;
            while (turn != n) sched_yield();
        }));
        threads.back()->start();
    }
    // Joining can only begin once every thread has been started, since the first one doesn't end
    // before the last has had its turn.
    for (FnThread* t : threads) {
        t->join();
        delete t;
    }
}

TEST(threadstatic, EachThreadHasItsOwnInstance) {
    threadstatic<int> holder;
    std::vector<int*> seen(3, nullptr);
    // Sized in advance so that each thread writes only its own element. int is used instead of
    // bool because vector<bool> packs its elements into shared words, which concurrent writes
    // would corrupt.
    std::vector<int> firstNew(3, -1), laterNew(3, -1);
    std::vector<FnThread*> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(new FnThread([&, i] {
            int& v = *holder;
            // wasNew tells about the latest dereference by this thread, so it is read right after
            // it: 1 when the instance was just created, 0 after the next access.
            firstNew[i] = holder.wasNew();
            v = 10 + i;
            seen[i] = &*holder;
            laterNew[i] = holder.wasNew();
            EXPECT_EQ(*holder, 10 + i);
        }));
        threads.back()->start();
    }
    for (FnThread* t : threads) {
        t->join();
        delete t;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(firstNew[i], 1);
        EXPECT_EQ(laterNew[i], 0);
        for (int j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
    }
    // Iteration visits every instance once (a thread-start order is not fixed here).
    int sum = 0, n = 0;
    for (holder.iterStart(); holder.iterHasMore(); ++n) sum += holder.iterNext();
    EXPECT_EQ(n, 3);
    EXPECT_EQ(sum, 10 + 11 + 12);
}

TEST(threadstatic, IterationFollowsFirstUseOrder) {
    threadstatic<int> holder;
    runInOrder(4, [&](int i) { *holder = i; });
    std::vector<int> order;
    for (holder.iterStart(); holder.iterHasMore();) order.push_back(holder.iterNext());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(threadstatic, StringbufferInstancesStartWithCapacity128) {
    threadstatic<stringbuffer> holder;
    EXPECT_EQ((*holder).getCapacity(), 128);
    EXPECT_STREQ((*holder).c_str(), "");
}

struct Counted {
    static int destroyed;
    ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

TEST(threadstatic, DestructorReleasesInstancesUnlessExiting) {
    Counted::destroyed = 0;
    {
        threadstatic<Counted> holder;
        // Dereferencing alone creates the instance. Both threads are alive together, so there are
        // two instances to destroy when the holder goes.
        runInOrder(2, [&](int) { *holder; });
    }
    EXPECT_EQ(Counted::destroyed, 2);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The flag is set before the inner block ends, so the holder's destructor sees it and leaves
    // the instance alone. The count travels to the parent through standard error.
    EXPECT_EXIT(
        {
            installExitHandler();
            Counted::destroyed = 0;
            {
                threadstatic<Counted> holder;
                *holder;
                atexitFlag = true;
            }
            fprintf(stderr, "destroyed %d\n", Counted::destroyed);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "^destroyed 0\n$");
}

TEST(threadstaticDeathTest, MisuseFailsInternalAssertions) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // wasNew has no answer before the thread's first dereference, so calling it then fails an
    // assertion.
    EXPECT_EXIT(
        {
            installExitHandler();
            threadstatic<int> holder;
            holder.wasNew();
        },
        ::testing::ExitedWithCode(255),
        "Assertion:  false\n             Location: 'bool threadstatic<T>::wasNew\\(\\) \\[with T = int\\]'");
    // Only one instance exists, so the first iterNext is valid and the second runs past the end.
    EXPECT_EXIT(
        {
            installExitHandler();
            threadstatic<int> holder;
            *holder = 1;
            holder.iterStart();
            holder.iterNext();
            holder.iterNext();
        },
        ::testing::ExitedWithCode(255), "Assertion:  iterHasMore\\(\\)\n");
}

}  // namespace
