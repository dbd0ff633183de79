#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/Failure.h"
#include "util/ThreadCondition.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"

/// Admits numbered tasks, in their order, to run side by side while no two running tasks hold
/// a common key. One thread admits (tasks 0, 1, 2, ... each once); any thread finishes. A task
/// admitted while an earlier one still runs shares no key with it, so tasks on one key run in
/// their order. A task may also wait until every earlier task has finished.
class KeyOrderGate {
public:
    /// Keys are 0 .. numKeys-1. At most `maxRunning` tasks are admitted and not yet finished,
    /// and a task is admitted only while it is fewer than `span` after the oldest unfinished one.
    KeyOrderGate(size_t numKeys, size_t maxRunning, size_t span)
        : holder(numKeys, -1), doneFlags(span < 1 ? 1 : span, 0), limit(maxRunning < 1 ? 1 : int64_t(maxRunning)),
          changed(mutex) {}
    KeyOrderGate(const KeyOrderGate&) = delete;
    KeyOrderGate& operator=(const KeyOrderGate&) = delete;

    size_t numKeys() const { return holder.size(); }

    // --- the admitting thread ---
    /// Admits the next task when both limits leave room and none of its keys is held; false
    /// otherwise (nothing changes). Keys may repeat.
    bool tryAdmit(int64_t order, const int* keys, size_t n) {
        ThreadLock lock(mutex);
        SAFE_ASSERT(order == admitted);
        if (running >= limit || admitted - finishedBelow >= int64_t(doneFlags.size())) return false;
        for (size_t i = 0; i < n; i++)
            if (holder[size_t(keys[i])] >= 0) return false;
        for (size_t i = 0; i < n; i++) holder[size_t(keys[i])] = order;
        admitted++;
        running++;
        return true;
    }
    /// Waits until a task finishes after the last call (or 30 seconds pass).
    void waitFinish() {
        ThreadLock lock(mutex);
        if (seenFinishes == numFinishes) changed.wait();
        seenFinishes = numFinishes;
    }
    /// Every task below `order` has finished.
    bool finishedBefore(int64_t order) {
        ThreadLock lock(mutex);
        return finishedBelow >= order;
    }
    /// Tasks admitted so far.
    int64_t numAdmitted() {
        ThreadLock lock(mutex);
        return admitted;
    }

    // --- any thread ---
    /// Frees the task's keys (the same list it was admitted with).
    void finish(int64_t order, const int* keys, size_t n) {
        ThreadLock lock(mutex);
        SAFE_ASSERT(order >= finishedBelow && order < admitted);
        for (size_t i = 0; i < n; i++)
            if (holder[size_t(keys[i])] == order) holder[size_t(keys[i])] = -1;
        doneFlags[size_t(order % int64_t(doneFlags.size()))] = 1;
        while (finishedBelow < admitted && doneFlags[size_t(finishedBelow % int64_t(doneFlags.size()))] != 0) {
            doneFlags[size_t(finishedBelow % int64_t(doneFlags.size()))] = 0;
            finishedBelow++;
        }
        running--;
        numFinishes++;
        changed.broadcast();
    }
    /// Waits until every task below `order` has finished.
    void waitEarlier(int64_t order) {
        ThreadLock lock(mutex);
        while (finishedBelow < order) changed.wait();
    }

private:
    std::vector<int64_t> holder;  ///< per key: the running task holding it, -1 when free
    std::vector<uint8_t> doneFlags;  ///< per order modulo the window: finished, not yet counted
    int64_t admitted = 0;            ///< tasks admitted
    int64_t finishedBelow = 0;       ///< every task below this has finished
    int64_t limit;                   ///< most tasks running at once
    int64_t running = 0;             ///< admitted, not finished
    uint64_t numFinishes = 0;
    uint64_t seenFinishes = 0;
    ThreadMutex mutex;
    ThreadCondition changed;  ///< a task finished
};
