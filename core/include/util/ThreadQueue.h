#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "util/Failure.h"
#include "util/ThreadCondition.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"

/// Blocking first-in first-out queue of job pointers that can be closed. The queue never owns
/// or deletes what the pointers point to. Once closed, `get` yields nothing more, even while
/// items remain.
template <class T>
class ThreadQueue {
public:
    std::deque<T> queue;  ///< appended at the back, taken from the front
    int32_t count;        ///< items in queue; the waits test it
    bool closed;          ///< set by close, never cleared
    ThreadMutex mutex;    ///< guards all of the above
    ThreadCondition condition;

    ThreadQueue() : count(0), closed(false), condition(mutex) {}
    ~ThreadQueue() {}
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    /// Appends the item; false (nothing appended) when the queue is closed.
    bool put(const T& item) {
        ThreadLock lock(mutex);
        if (closed) return false;
        try {
            queue.push_back(item);
        } catch (...) {
            fatal("Error:  Deque failure in ThreadQueue::put.");
            return false;
        }
        ++count;
        condition.signal();
        return true;
    }

    /// Appends every element in order under one lock unless closed; empties `items` either way.
    bool put(std::vector<T>& items) {
        if (items.empty()) return true;
        bool added = false;
        {
            ThreadLock lock(mutex);
            if (!closed) {
                try {
                    for (const T& item : items) {
                        queue.push_back(item);
                        ++count;
                    }
                } catch (...) {
                    fatal("Error:  Deque failure in ThreadQueue::put.");
                }
                condition.signal();
                added = true;
            }
        }
        items.clear();
        return added;
    }

    /// Blocks until an item is there or the queue is closed; false (item untouched) when closed.
    bool get(T& item) {
        ThreadLock lock(mutex);
        if (!_waitForItems()) return false;
        SAFE_ASSERT(!queue.empty());
        if (queue.empty()) return false;  // reached only while the process is exiting
        try {
            item = queue.front();
            queue.pop_front();
        } catch (...) {
            fatal("Error:  Deque failure in ThreadQueue::get.");
            return false;
        }
        --count;
        if (count > 0) condition.signal();  // chain the wake-ups while items remain
        return true;
    }

    /// As get, but moves every queued item, front first, onto the end of `items`.
    bool get(std::vector<T>& items) {
        ThreadLock lock(mutex);
        if (!_waitForItems()) return false;
        SAFE_ASSERT(!queue.empty());
        try {
            while (!queue.empty()) {
                items.push_back(queue.front());
                queue.pop_front();
                --count;
            }
        } catch (...) {
            fatal("Error:  Deque failure in ThreadQueue::get.");
            return false;
        }
        if (count > 0) condition.signal();
        return true;
    }

    /// Closes the queue for good and wakes every waiter. Closing twice does no harm.
    void close() {
        ThreadLock lock(mutex);
        closed = true;
        if (!condition.broadcast()) fatal("Error:  Signal failure in ThreadQueue::close.");
    }

    /// With `mutex` held: waits until items are counted or the queue is closed; false when closed.
    bool _waitForItems() {
        for (;;) {
            if (closed) return false;
            if (count != 0) return true;
            condition.wait();
        }
    }
};
