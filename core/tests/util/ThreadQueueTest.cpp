#include "util/ThreadQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "FnThread.h"
#include "util/Thread.h"

namespace {

int items[100];

TEST(ThreadQueue, ClosedQueueYieldsNothingEvenWithItemsLeft) {
    ThreadQueue<int*> q;
    EXPECT_TRUE(q.put(&items[0]));
    EXPECT_TRUE(q.put(&items[1]));
    q.close();
    q.close();  // twice does no harm
    int* got = &items[99];
    EXPECT_FALSE(q.get(got));
    EXPECT_EQ(got, &items[99]);
    std::vector<int*> batch;
    EXPECT_FALSE(q.get(batch));
    EXPECT_TRUE(batch.empty());
    EXPECT_FALSE(q.put(&items[2]));
    std::vector<int*> more = {&items[3], &items[4]};
    q.put(more);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(q.count, 2);
    ASSERT_EQ(q.queue.size(), 2u);
    EXPECT_EQ(q.queue.front(), &items[0]);
}

TEST(ThreadQueue, BatchGetTakesAllOldestFirstAfterExistingContents) {
    ThreadQueue<int*> q;
    std::vector<int*> in = {&items[0], &items[1], &items[2]};
    q.put(in);
    EXPECT_TRUE(in.empty());
    q.put(&items[3]);
    q.put(&items[4]);
    std::vector<int*> out = {&items[50]};
    EXPECT_TRUE(q.get(out));
    EXPECT_EQ(out, (std::vector<int*>{&items[50], &items[0], &items[1], &items[2], &items[3], &items[4]}));
    EXPECT_EQ(q.count, 0);
    std::vector<int*> none;
    q.put(none);  // an empty batch adds nothing
    EXPECT_EQ(q.count, 0);
}

// Waiters block until put or close; each of several waiters receives items in FIFO order.
TEST(ThreadQueue, WaitersReceiveItemsInOrderAndCloseReleasesThem) {
    const int kWorkers = 3, kItems = 60;
    ThreadQueue<int*> q;
    std::vector<std::vector<int*>> got(kWorkers);
    std::vector<FnThread*> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(new FnThread([&q, &got, w] {
            int* item;
            while (q.get(item)) got[w].push_back(item);
        }));
        workers.back()->start();
    }
    usleep(20000);  // let them block in get
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(q.put(&items[i]));
    while (true) {
        {
            ThreadLock lock(q.mutex);
            if (q.count == 0) break;
        }
        usleep(1000);
    }
    q.close();
    std::vector<int*> all;
    for (int w = 0; w < kWorkers; ++w) {
        workers[w]->join();
        delete workers[w];
        EXPECT_TRUE(std::is_sorted(got[w].begin(), got[w].end())) << "worker " << w;
        all.insert(all.end(), got[w].begin(), got[w].end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), size_t(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(all[i], &items[i]);
}

// Global take order across several threads equals put order. The consumers take turns, one
// get each, and log the item before passing the turn on, so the log is the exact take
// sequence. Items arrive in bursts of single and batch puts; after some bursts the producer
// waits until all are taken, so the next get blocks on an empty queue. Whatever the timing,
// the log must read 0, 1, 2, ...
TEST(ThreadQueue, ItemsAreTakenInPutOrderAcrossThreads) {
    const int kWorkers = 4, kItems = 300;
    std::vector<int> store(kItems);
    ThreadQueue<int*> q;
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;
    bool stop = false;
    std::vector<int*> log;
    std::vector<FnThread*> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.push_back(new FnThread([&, w] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(m);
                    cv.wait(lock, [&] { return stop || turn == w; });
                    if (stop) return;
                }
                int* item = nullptr;
                bool ok = q.get(item);  // only the turn holder is in here
                {
                    std::lock_guard<std::mutex> lock(m);
                    if (ok) {
                        log.push_back(item);
                        turn = (w + 1) % kWorkers;
                    } else {
                        stop = true;
                    }
                }
                cv.notify_all();
                if (!ok) return;
            }
        }));
        workers.back()->start();
    }
    int next = 0;
    for (int burst = 0; next < kItems; ++burst) {
        int n = std::min(1 + burst % 7, kItems - next);
        if (burst % 2 == 0) {
            for (int i = 0; i < n; ++i) ASSERT_TRUE(q.put(&store[next + i]));
        } else {
            std::vector<int*> batch;
            for (int i = 0; i < n; ++i) batch.push_back(&store[next + i]);
            ASSERT_TRUE(q.put(batch));
        }
        next += n;
        if (burst % 3 == 0 || next == kItems) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return (int)log.size() == next; });
        }
    }
    q.close();
    for (FnThread* w : workers) {
        w->join();
        delete w;
    }
    ASSERT_EQ(log.size(), size_t(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(log[i], &store[i]) << "take " << i;
}

TEST(ThreadQueue, ThreePutsWakeThreeWaitersOneItemEach) {
    ThreadQueue<int*> q;
    std::vector<int*> got(3, nullptr);
    std::vector<FnThread*> workers;
    for (int w = 0; w < 3; ++w) {
        workers.push_back(new FnThread([&q, &got, w] { EXPECT_TRUE(q.get(got[w])); }));
        workers.back()->start();
    }
    usleep(20000);
    for (int i = 0; i < 3; ++i) q.put(&items[i]);
    for (FnThread* w : workers) {
        w->join();
        delete w;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<int*>{&items[0], &items[1], &items[2]}));
}

TEST(ThreadQueue, CloseReleasesBlockedGetWithFalse) {
    ThreadQueue<int*> q;
    bool result = true;
    FnThread waiter([&] {
        int* item;
        result = q.get(item);
    });
    waiter.start();
    usleep(20000);
    q.close();
    waiter.join();
    EXPECT_FALSE(result);
}

}  // namespace
