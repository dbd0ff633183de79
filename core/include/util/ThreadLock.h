#pragma once

#include "util/ThreadMutex.h"

/// Scoped lock: holds `mutex` exactly for its own lifetime.
class ThreadLock {
public:
    ThreadMutex& mutex;  ///< not owned

    explicit ThreadLock(ThreadMutex& m) : mutex(m) { mutex.lock(); }
    ~ThreadLock() { mutex.unlock(); }
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;
};
