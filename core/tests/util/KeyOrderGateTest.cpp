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
#include "util/ThreadQueue.h"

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
// only after every earlier task has finished.
Outcome runTasks(const std::vector<Task>& tasks, size_t numKeys, int numThreads, size_t maxRunning, size_t span,
             unsigned seed) {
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
    ThreadQueue<const Task*> queue;
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int w = 0; w < numThreads; w++) {
        threads.emplace_back(new FnThread([&, w] {
            std::minstd_rand rng(seed * 31 + unsigned(w));
            const Task* t = nullptr;
            while (queue.get(t)) {
                if (t->barrier) {
                    gate.waitEarlier(t->order);
                    for (int64_t o = 0; o < t->order; o++)
                        if (finished[size_t(o)] == 0) ok = false;
                }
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
                gate.finish(t->order, t->keys.data(), t->keys.size());
            }
        }));
        threads.back()->start();
    }
    for (const Task& t : tasks) {
        while (!gate.tryAdmit(t.order, t.keys.data(), t.keys.size())) gate.waitFinish();
        queue.put(&t);
    }
    gate.waitEarlier(int64_t(tasks.size()));
    queue.close();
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
    };
    const Case cases[] = {{3, 2, 4, 4, 4, 0},    {40, 4, 8, 8, 64, 0}, {400, 6, 16, 15, 256, 0},
                          {50, 3, 6, 6, 32, 20}, {1, 1, 3, 3, 3, 0},   {400, 2, 8, 8, 8, 40}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::vector<Task> tasks = randomTasks(600, c.numKeys, c.maxKeys, c.barrierEvery, seed);
        const Outcome r = runTasks(tasks, c.numKeys, c.threads, c.running, c.span, seed++);
        EXPECT_TRUE(r.ok) << c.numKeys << " keys, " << c.threads << " threads";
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

TEST(KeyOrderGate, AdmitRefusesHeldKeysAndFullLimits) {
    const int a[] = {0, 1}, b[] = {1, 2}, c[] = {3};
    {
        KeyOrderGate gate(4, 2, 8);
        EXPECT_TRUE(gate.tryAdmit(0, a, 2));
        EXPECT_FALSE(gate.tryAdmit(1, b, 2));  // key 1 is held by task 0
        EXPECT_TRUE(gate.tryAdmit(1, c, 1));
        EXPECT_FALSE(gate.tryAdmit(2, c, 0));  // two run
        gate.finish(1, c, 1);                  // out of order: task 0 still runs
        EXPECT_FALSE(gate.finishedBefore(1));
        EXPECT_FALSE(gate.tryAdmit(2, b, 2));  // key 1 still held
        EXPECT_TRUE(gate.tryAdmit(2, c, 1));
        gate.finish(0, a, 2);
        EXPECT_TRUE(gate.finishedBefore(2));
        EXPECT_FALSE(gate.finishedBefore(3));
    }
    {
        KeyOrderGate gate(4, 8, 2);
        EXPECT_TRUE(gate.tryAdmit(0, a, 2));
        EXPECT_TRUE(gate.tryAdmit(1, c, 1));
        gate.finish(1, c, 1);
        EXPECT_FALSE(gate.tryAdmit(2, b, 0));  // two after task 0, which still runs
        gate.finish(0, a, 2);
        EXPECT_TRUE(gate.tryAdmit(2, b, 2));
    }
}

}  // namespace
