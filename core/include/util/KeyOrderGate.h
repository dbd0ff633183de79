#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "util/Failure.h"
#include "util/ThreadCondition.h"
#include "util/ThreadMutex.h"

/// Runs numbered tasks side by side in per-key order: a task is ready once every earlier task
/// sharing one of its keys has finished, so a later task on other keys passes one that waits.
/// One thread adds tasks 0, 1, 2, ... (each once, with its keys); taking threads take ready
/// tasks, oldest first, and finish them. Each key keeps a first-in first-out list of the tasks
/// holding it; a task is ready when it heads every list it is on. No allocation once every
/// window slot has met its largest key set.
class KeyOrderGate {
public:
    /// Keys are 0 .. numKeys-1. At most `maxRunning` tasks are taken and not yet finished, and a
    /// task is added only while it is fewer than `span` after the oldest unfinished one.
    KeyOrderGate(size_t numKeys, size_t maxRunning, size_t span)
        : head(numKeys, nullptr), tail(numKeys, nullptr), slots(span < 1 ? 1 : span),
          limit(maxRunning < 1 ? 1 : int64_t(maxRunning)), readyCond(mutex), mainCond(mutex), earlierCond(mutex) {
        ready.reserve(slots.size());
    }
    KeyOrderGate(const KeyOrderGate&) = delete;
    KeyOrderGate& operator=(const KeyOrderGate&) = delete;

    size_t numKeys() const { return head.size(); }

    // --- the adding thread ---
    /// Adds the next task unless it would be `span` or more after the oldest unfinished one
    /// (false, nothing changes). Keys may repeat.
    bool tryAdd(int64_t order, const int* keys, size_t n) {
        const int* const lists[1] = {keys};
        return tryAddRun(order, 1, lists, &n) == 1;
    }
    /// Adds tasks order, order + 1, ... of a run of `count` under one lock, task i with keys
    /// keys[i][0 .. sizes[i]-1], as far as the window lets: how many were added, oldest first.
    size_t tryAddRun(int64_t order, size_t count, const int* const* keys, const size_t* sizes) {
        size_t n = 0;
        Wake wake;
        {
            Hold lock(mutex);
            SAFE_ASSERT(order == added);
            const int64_t room = below.load(std::memory_order_relaxed) + int64_t(slots.size()) - order;
            n = room <= 0 ? 0 : std::min(count, size_t(room));
            for (size_t i = 0; i < n; i++) _add(order + int64_t(i), keys[i], sizes[i]);
            if (n > 0) wake.takers = _wakeTakers();
        }
        _signal(wake);
        return n;
    }
    /// Every task below the result has finished (no lock: for the adding thread's look).
    int64_t finishedBelow() const { return below.load(std::memory_order_acquire); }
    /// Waits until every task below `order` has finished (or a 30-second wait runs out);
    /// returns finishedBelow(). Meant for the adding thread: one such waiter at a time.
    int64_t waitFinishedBelow(int64_t order) {
        Hold lock(mutex);
        if (below.load(std::memory_order_relaxed) < order) {
            mainTarget = order;
            mainWaits = true;
            mainCond.wait();
            mainWaits = false;
        }
        return below.load(std::memory_order_relaxed);
    }

    // --- taking threads ---
    /// Waits for a ready task and takes it, oldest first; false once closed.
    bool take(int64_t& order) {
        Hold lock(mutex);
        for (;;) {
            if (_canTake()) {
                order = _popReady();
                return true;
            }
            if (closed) return false;
            idle++;
            readyCond.wait();
            idle--;
            if (wakes > 0) wakes--;
        }
    }
    /// Takes the oldest ready task when one may start; false (nothing changes) otherwise.
    bool tryTake(int64_t& order) {
        Hold lock(mutex);
        if (!_canTake()) return false;
        order = _popReady();
        return true;
    }
    /// Finishes a taken task: each of its keys passes to the next task on it. Then takes the
    /// next ready task when there is one (true, its order in `next`); false when none is ready
    /// now or `next` is null. The task's data is the adding thread's again once finishedBelow
    /// passes it.
    bool finish(int64_t order, int64_t* next = nullptr) {
        bool took = false;
        Wake wake;
        {
            Hold lock(mutex);
            took = _finish(order, next, wake);
        }
        _signal(wake);
        return took;
    }
    /// Waits until every task below `order` has finished.
    void waitEarlier(int64_t order) {
        Hold lock(mutex);
        while (below.load(std::memory_order_relaxed) < order) {
            earlierWaits++;
            earlierCond.wait();
            earlierWaits--;
        }
    }
    /// Takers waiting for a task return false; later takes too once nothing is ready.
    void close() {
        Hold lock(mutex);
        closed = true;
        readyCond.broadcast();
    }

private:
    /// Holds the gate's mutex for its lifetime. The gate is held for about a microsecond at a
    /// time: a thread that finds it taken tries again for a while before it sleeps, since a
    /// sleeping thread runs again only when the scheduler gets to it, far later on a busy host.
    class Hold {
    public:
        explicit Hold(ThreadMutex& m) : m(m) {
            for (int i = 0; i < kTries; i++) {
                if (m.tryLock()) return;
                for (int k = 0; k < 16; k++) __builtin_ia32_pause();
            }
            m.lock();
        }
        ~Hold() { m.unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        static constexpr int kTries = 64;
        ThreadMutex& m;
    };
    enum State : uint8_t { FREE, WAITING, READY, RUNNING, DONE };
    /// Signals decided under the lock and sent after it.
    struct Wake {
        int takers = 0;
        bool main = false;
        bool earlier = false;
    };
    struct Slot;
    struct Entry {
        Entry* next;  ///< the next task on this key, null at the list's tail
        Slot* owner;
    };
    struct Slot {
        int64_t order = -1;
        std::vector<int> keys;       ///< distinct keys, in the order given
        std::vector<Entry> entries;  ///< one per key, parallel to keys
        uint32_t waiting = 0;        ///< keys on which an earlier task is still listed
        State state = FREE;
    };

    std::vector<Entry*> head, tail;  ///< per key: its list of tasks
    std::vector<Slot> slots;         ///< per order modulo the window
    std::vector<int64_t> ready;      ///< min-heap of ready orders
    std::atomic<int64_t> below{0};   ///< every task below this has finished
    int64_t added = 0;
    int64_t limit;
    int64_t running = 0;  ///< taken, not finished
    int64_t mainTarget = 0;
    bool mainWaits = false;
    bool closed = false;
    int idle = 0;          ///< takers waiting for a task
    int wakes = 0;         ///< takers signalled and not yet up
    int earlierWaits = 0;  ///< threads in waitEarlier
    ThreadMutex mutex;
    ThreadCondition readyCond;    ///< a task became ready, or the close
    ThreadCondition mainCond;     ///< finishedBelow reached the adding thread's target
    ThreadCondition earlierCond;  ///< finishedBelow moved

    /// With the lock: links the task into the lists of its keys; ready when it heads them all.
    void _add(int64_t order, const int* keys, size_t n) {
        Slot& s = slots[_slot(order)];
        SAFE_ASSERT(s.state == FREE);
        s.keys.clear();
        s.entries.resize(n);  // before any entry is linked: entries do not move while linked
        s.waiting = 0;
        for (size_t i = 0; i < n; i++) {
            const size_t k = size_t(keys[i]);
            SAFE_ASSERT(k < head.size());
            if (tail[k] != nullptr && tail[k]->owner == &s) continue;  // a repeat
            Entry* e = &s.entries[s.keys.size()];
            e->next = nullptr;
            e->owner = &s;
            s.keys.push_back(int(k));
            if (tail[k] == nullptr) {
                head[k] = e;
            } else {
                tail[k]->next = e;
                s.waiting++;
            }
            tail[k] = e;
        }
        s.order = order;
        added++;
        if (s.waiting == 0) {
            s.state = READY;
            _pushReady(order);
        } else {
            s.state = WAITING;
        }
    }
    /// With the lock: finish's work; what to wake once the lock is released goes in `wake`.
    bool _finish(int64_t order, int64_t* next, Wake& wake) {
        Slot& s = slots[_slot(order)];
        SAFE_ASSERT(s.order == order && s.state == RUNNING);
        for (size_t i = 0; i < s.keys.size(); i++) {
            const size_t k = size_t(s.keys[i]);
            Entry* e = &s.entries[i];
            SAFE_ASSERT(head[k] == e);
            head[k] = e->next;
            if (e->next == nullptr) {
                tail[k] = nullptr;
                continue;
            }
            Slot& w = *e->next->owner;
            SAFE_ASSERT(w.state == WAITING && w.waiting > 0);
            if (--w.waiting == 0) {
                w.state = READY;
                _pushReady(w.order);
            }
        }
        s.state = DONE;
        running--;
        int64_t b = below.load(std::memory_order_relaxed);
        const int64_t before = b;
        while (b < added && slots[_slot(b)].state == DONE) {
            slots[_slot(b)].state = FREE;
            b++;
        }
        if (b != before) {
            below.store(b, std::memory_order_release);
            wake.main = mainWaits && b >= mainTarget;
            wake.earlier = earlierWaits > 0;
        }
        bool took = false;
        if (next != nullptr && _canTake()) {
            *next = _popReady();
            took = true;
        }
        // Newly ready tasks, or ones that the kept thread or a freed place now lets start.
        wake.takers = _wakeTakers();
        return took;
    }
    size_t _slot(int64_t order) const { return size_t(order % int64_t(slots.size())); }
    void _pushReady(int64_t order) {
        ready.push_back(order);
        std::push_heap(ready.begin(), ready.end(), std::greater<int64_t>());
    }
    /// With the lock: a ready task may start. The oldest ready one goes first, so the oldest
    /// unfinished task is always running or next in line: a thread waiting for every earlier
    /// task (waitEarlier) never waits for one that no thread will take.
    bool _canTake() const { return !ready.empty() && running < limit; }
    int64_t _popReady() {
        std::pop_heap(ready.begin(), ready.end(), std::greater<int64_t>());
        const int64_t order = ready.back();
        ready.pop_back();
        Slot& s = slots[_slot(order)];
        s.state = RUNNING;
        running++;
        return order;
    }
    /// With the lock: counts a sleeping taker to wake per ready task, less those woken and not
    /// yet up; returns how many to signal.
    int _wakeTakers() {
        const int want = int(std::min(ready.size(), size_t(idle)));
        const int n = std::max(0, want - wakes);
        wakes += n;
        return n;
    }
    /// Without the lock, so that a woken thread does not block on it at once: every waiter
    /// checks its condition again under the lock, so a late or extra signal only wakes it early.
    void _signal(const Wake& w) {
        for (int i = 0; i < w.takers; i++) readyCond.signal();
        if (w.main) mainCond.signal();
        if (w.earlier) earlierCond.broadcast();
    }
};
