#include "util/KeyOrderGate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "FnThread.h"
#include "util/Thread.h"

namespace {

struct Task {
    int64_t order = 0;
    std::vector<int> keys;
    std::vector<int> distinct;  ///< keys without repeats, for the checks
    bool barrier = false;
};

struct Outcome {
    int maxRunning = 0;
    bool ok = true;
};

// Runs `tasks` on `numThreads` workers with random pauses and checks the gate's rule as it
// goes: per key the tasks start in their order and never overlap, and a barrier task starts
// only after every earlier task has finished. With `addRun` above 1 the tasks are added in
// runs of random length up to it, which the window may cut short.
Outcome runTasks(const std::vector<Task>& tasks, size_t numKeys, int numThreads, size_t maxRunning, size_t span,
             unsigned seed, size_t addRun = 1) {
    KeyOrderGate gate(numKeys, maxRunning, span);
    std::vector<std::vector<int64_t>> perKey(numKeys);
    for (const Task& t : tasks)
        for (int k : t.keys)
            if (perKey[size_t(k)].empty() || perKey[size_t(k)].back() != t.order) perKey[size_t(k)].push_back(t.order);
    std::unique_ptr<std::atomic<int>[]> next(new std::atomic<int>[numKeys]);
    std::unique_ptr<std::atomic<int>[]> busy(new std::atomic<int>[numKeys]);
    for (size_t k = 0; k < numKeys; k++) next[k] = busy[k] = 0;
    std::unique_ptr<std::atomic<int>[]> finished(new std::atomic<int>[tasks.size()]);
    for (size_t i = 0; i < tasks.size(); i++) finished[i] = 0;
    std::atomic<int> running(0), mostRunning(0);
    std::atomic<bool> ok(true);
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int w = 0; w < numThreads; w++) {
        threads.emplace_back(new FnThread([&, w] {
            std::minstd_rand rng(seed * 31 + unsigned(w));
            int64_t order = 0;
            bool have = gate.take(order);
            while (have) {
                const Task* t = &tasks[size_t(order)];
                if (t->barrier) {
                    gate.waitEarlier(t->order);
                    for (int64_t o = 0; o < t->order; o++)
                        if (finished[size_t(o)] == 0) ok = false;
                }
                // The window: every task a span or more before this one has finished.
                for (int64_t o = 0; o + int64_t(span) <= t->order; o++)
                    if (finished[size_t(o)] == 0) ok = false;
                const int now = ++running;
                int seen = mostRunning.load();
                while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {
                }
                for (int k : t->distinct) {
                    if (busy[size_t(k)]++ != 0) ok = false;
                    const int at = next[size_t(k)];
                    if (at >= int(perKey[size_t(k)].size()) || perKey[size_t(k)][size_t(at)] != t->order) ok = false;
                }
                usleep(useconds_t(rng() % 200));
                for (int k : t->distinct) {
                    busy[size_t(k)]--;
                    next[size_t(k)]++;
                }
                running--;
                finished[size_t(t->order)] = 1;
                have = gate.finish(t->order, &order) || gate.take(order);
            }
        }));
        threads.back()->start();
    }
    if (addRun <= 1) {
        for (const Task& t : tasks) {
            while (!gate.tryAdd(t.order, t.keys.data(), t.keys.size()))
                gate.waitFinishedBelow(t.order - int64_t(span) + 1);
        }
    } else {
        std::minstd_rand rng(seed);
        std::vector<const int*> keys;
        std::vector<size_t> sizes;
        for (size_t from = 0; from < tasks.size();) {
            const size_t n = std::min(tasks.size() - from, 1 + rng() % addRun);
            keys.clear();
            sizes.clear();
            for (size_t i = from; i < from + n; i++) {
                keys.push_back(tasks[i].keys.data());
                sizes.push_back(tasks[i].keys.size());
            }
            const size_t put = gate.tryAddRun(int64_t(from), n, keys.data(), sizes.data());
            if (put == 0) gate.waitFinishedBelow(int64_t(from) - int64_t(span) + 1);
            from += put;
        }
    }
    while (gate.finishedBelow() < int64_t(tasks.size())) gate.waitFinishedBelow(int64_t(tasks.size()));
    gate.close();
    for (auto& th : threads) th->join();
    Outcome r;
    r.maxRunning = mostRunning;
    r.ok = ok;
    for (size_t k = 0; k < numKeys; k++)
        if (next[k] != int(perKey[k].size())) r.ok = false;
    return r;
}

std::vector<Task> randomTasks(size_t n, size_t numKeys, size_t maxKeys, int barrierEvery, unsigned seed) {
    std::minstd_rand rng(seed);
    std::vector<Task> tasks(n);
    for (size_t i = 0; i < n; i++) {
        tasks[i].order = int64_t(i);
        const size_t m = rng() % (maxKeys + 1);  // 0 keys: a task that touches nothing shared
        for (size_t j = 0; j < m; j++) tasks[i].keys.push_back(int(rng() % numKeys));
        tasks[i].distinct = tasks[i].keys;
        std::sort(tasks[i].distinct.begin(), tasks[i].distinct.end());
        tasks[i].distinct.erase(std::unique(tasks[i].distinct.begin(), tasks[i].distinct.end()), tasks[i].distinct.end());
        tasks[i].barrier = barrierEvery > 0 && rng() % unsigned(barrierEvery) == 0;
    }
    return tasks;
}

// Random key sets, from crowded (every task collides) to sparse, with repeated keys in a set,
// empty sets and barriers: a later task sharing a key never starts before an earlier one ends.
TEST(KeyOrderGate, SharedKeysKeepOrderUnderRandomDelays) {
    struct Case {
        size_t numKeys, maxKeys;
        int threads;
        size_t running, span;
        int barrierEvery;
        size_t addRun;  ///< tasks added at once, at most
    };
    // Barriers every other task on few threads: the oldest task must always find a thread.
    // Runs longer than the window are cut by it.
    const Case cases[] = {{3, 2, 4, 4, 4, 0, 1},    {40, 4, 8, 8, 64, 0, 1},   {400, 6, 16, 15, 256, 0, 1},
                          {50, 3, 6, 6, 32, 20, 1}, {1, 1, 3, 3, 3, 0, 1},     {400, 2, 8, 8, 8, 40, 1},
                          {400, 2, 3, 3, 64, 2, 1}, {400, 3, 6, 4, 128, 0, 1}, {40, 4, 8, 8, 64, 0, 8},
                          {3, 2, 4, 4, 4, 0, 6},    {400, 2, 3, 3, 64, 2, 16}, {50, 3, 6, 6, 32, 20, 40}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::vector<Task> tasks = randomTasks(600, c.numKeys, c.maxKeys, c.barrierEvery, seed);
        const Outcome r = runTasks(tasks, c.numKeys, c.threads, c.running, c.span, seed++, c.addRun);
        EXPECT_TRUE(r.ok) << c.numKeys << " keys, " << c.threads << " threads, runs of " << c.addRun;
        EXPECT_LE(r.maxRunning, int(c.running));
    }
}

// Tasks on distinct keys run side by side, up to the running limit and never beyond it.
TEST(KeyOrderGate, DisjointTasksRunSideBySideWithinTheWindow) {
    std::vector<Task> tasks(200);
    for (size_t i = 0; i < tasks.size(); i++) {
        tasks[i].order = int64_t(i);
        tasks[i].keys = tasks[i].distinct = {int(i % 50)};
    }
    const Outcome r = runTasks(tasks, 50, 8, 4, 64, 7);
    EXPECT_TRUE(r.ok);
    EXPECT_GE(r.maxRunning, 2);
    EXPECT_LE(r.maxRunning, 4);
}

// A task waiting on one key holds back only the tasks on that key: later tasks on other keys
// start and finish while it waits, and the one behind it starts only once it has finished.
TEST(KeyOrderGate, LaterDisjointTasksPassOneThatWaits) {
    const int numLater = 40;
    KeyOrderGate gate(numLater + 1, 4, 64);
    std::atomic<int> laterDone(0);
    std::atomic<bool> firstDone(false), secondEarly(false);
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int w = 0; w < 4; w++) {
        threads.emplace_back(new FnThread([&] {
            int64_t order = 0;
            bool have = gate.take(order);
            while (have) {
                if (order == 0) {
                    // Runs until every later disjoint task is done (or a generous time-out).
                    for (int i = 0; i < 20000 && laterDone < numLater; i++) usleep(100);
                    firstDone = true;
                } else if (order == 1) {
                    if (!firstDone) secondEarly = true;
                } else {
                    laterDone++;
                }
                have = gate.finish(order, &order) || gate.take(order);
            }
        }));
        threads.back()->start();
    }
    const int k0[] = {0, 0};  // a repeated key
    ASSERT_TRUE(gate.tryAdd(0, k0, 2));
    ASSERT_TRUE(gate.tryAdd(1, k0, 1));
    for (int i = 0; i < numLater; i++) {
        const int k = 1 + i;
        ASSERT_TRUE(gate.tryAdd(2 + i, &k, 1));
    }
    while (gate.finishedBelow() < numLater + 2) gate.waitFinishedBelow(numLater + 2);
    gate.close();
    for (auto& th : threads) th->join();
    EXPECT_EQ(laterDone.load(), numLater);
    EXPECT_TRUE(firstDone.load());
    EXPECT_FALSE(secondEarly.load());
}

// One thread steps the gate by hand: readiness per key, oldest first, the running limit and
// the window behind the oldest unfinished task.
TEST(KeyOrderGate, StepsByHand) {
    const int a[] = {0, 1}, b[] = {1, 2}, c[] = {3}, d[] = {2};
    KeyOrderGate gate(4, 3, 4);
    ASSERT_TRUE(gate.tryAdd(0, a, 2));
    ASSERT_TRUE(gate.tryAdd(1, b, 2));  // waits on key 1
    ASSERT_TRUE(gate.tryAdd(2, c, 1));
    ASSERT_TRUE(gate.tryAdd(3, d, 1));  // waits on key 2 behind task 1
    EXPECT_FALSE(gate.tryAdd(4, c, 0));  // four after task 0, which has not finished
    int64_t o = -1;
    ASSERT_TRUE(gate.tryTake(o));
    EXPECT_EQ(o, 0);
    ASSERT_TRUE(gate.tryTake(o));
    EXPECT_EQ(o, 2);
    EXPECT_FALSE(gate.tryTake(o));  // 1 and 3 wait
    EXPECT_FALSE(gate.finish(2, &o));
    EXPECT_EQ(gate.finishedBelow(), 0);  // task 0 still runs
    EXPECT_FALSE(gate.tryAdd(4, c, 1));
    ASSERT_TRUE(gate.finish(0, &o));  // task 1 heads keys 1 and 2 now
    EXPECT_EQ(o, 1);
    EXPECT_EQ(gate.finishedBelow(), 1);
    EXPECT_FALSE(gate.tryTake(o));  // task 3 waits for task 1 on key 2
    ASSERT_TRUE(gate.tryAdd(4, c, 1));
    const int e[] = {1};
    EXPECT_FALSE(gate.tryAdd(5, e, 1));  // window: 1 is the oldest unfinished
    ASSERT_TRUE(gate.tryTake(o));
    EXPECT_EQ(o, 4);
    EXPECT_FALSE(gate.finish(1, nullptr));  // 3 ready; not taken with a null next
    EXPECT_EQ(gate.finishedBelow(), 3);     // 2 had finished
    ASSERT_TRUE(gate.tryAdd(5, e, 1));
    ASSERT_TRUE(gate.tryTake(o));
    EXPECT_EQ(o, 3);
    ASSERT_TRUE(gate.tryTake(o));
    EXPECT_EQ(o, 5);
    EXPECT_FALSE(gate.tryTake(o));
    EXPECT_FALSE(gate.finish(5, &o));
    EXPECT_EQ(gate.finishedBelow(), 3);
    EXPECT_FALSE(gate.finish(3, &o));
    EXPECT_EQ(gate.finishedBelow(), 4);
    EXPECT_FALSE(gate.finish(4, &o));
    EXPECT_EQ(gate.finishedBelow(), 6);
    {
        // A run is added as far as the window lets, oldest first, readiness as one by one.
        const int* const run[] = {a, e, c};
        const size_t sizes[] = {2, 1, 1};
        EXPECT_EQ(gate.tryAddRun(6, 3, run, sizes), 3u);  // 6..8 fit behind 6
        EXPECT_EQ(gate.tryAddRun(9, 3, run, sizes), 1u);  // 9 fits; 10 is four after 6
        ASSERT_TRUE(gate.tryTake(o));
        EXPECT_EQ(o, 6);
        ASSERT_TRUE(gate.tryTake(o));
        EXPECT_EQ(o, 8);  // 7 waits for 6 on key 1
        EXPECT_FALSE(gate.tryTake(o));  // 7 and 9 wait for 6
        EXPECT_FALSE(gate.finish(8, &o));
        ASSERT_TRUE(gate.finish(6, &o));
        EXPECT_EQ(o, 7);
        ASSERT_TRUE(gate.finish(7, &o));
        EXPECT_EQ(o, 9);
        EXPECT_EQ(gate.tryAddRun(10, 1, run + 2, sizes + 2), 1u);
        ASSERT_TRUE(gate.finish(9, &o));
        EXPECT_EQ(o, 10);
        EXPECT_FALSE(gate.finish(10, &o));
        EXPECT_EQ(gate.finishedBelow(), 11);
    }
    gate.close();
    EXPECT_FALSE(gate.take(o));
    {
        // The running limit: with one place, a ready task waits until the running one ends.
        KeyOrderGate one(4, 1, 8);
        ASSERT_TRUE(one.tryAdd(0, a, 2));
        ASSERT_TRUE(one.tryAdd(1, c, 1));
        ASSERT_TRUE(one.tryTake(o));
        EXPECT_FALSE(one.tryTake(o));
        ASSERT_TRUE(one.finish(0, &o));
        EXPECT_EQ(o, 1);
        EXPECT_FALSE(one.finish(1, &o));
    }
}

}  // namespace
