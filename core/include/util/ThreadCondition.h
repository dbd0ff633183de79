#pragma once

#include <pthread.h>

#include "util/ThreadMutex.h"

/// A POSIX condition variable bound to a ThreadMutex (the queue's own); waits are timed on the
/// real-time clock so that a lost wake-up costs at most 30 seconds.
class ThreadCondition {
public:
    bool initialized;    ///< the condition variable was created
    ThreadMutex& mutex;  ///< released and re-acquired by every wait; not owned
    pthread_cond_t cond;

    static const int waitSeconds = 30;

    /// Creates the condition once (no retry, no warning).
    explicit ThreadCondition(ThreadMutex& m);
    /// Fatal "Error:  Condition failure in ThreadCondition." when the destruction fails.
    ~ThreadCondition();
    ThreadCondition(const ThreadCondition&) = delete;
    ThreadCondition& operator=(const ThreadCondition&) = delete;

    /// One timed wait of 30 seconds; the caller holds `mutex`. A time-out is no error.
    void wait();
    /// Wakes one waiter; fatal on failure.
    void signal();
    /// Wakes every waiter; false when the broadcast failed (the caller reports it).
    bool broadcast();
};
