#pragma once

#include <pthread.h>

/// The system's one mutex: a default (non-recursive) POSIX mutex created with retries;
/// every failed lock, unlock or destruction is fatal.
class ThreadMutex {
public:
    bool initialized;       ///< the POSIX mutex was created; tested before every operation
    pthread_mutex_t mutex;  ///< default attributes: a thread that locks it twice blocks itself

    /// Up to three creation attempts 800 ms apart, each failure warned; never fails outright.
    ThreadMutex();
    ~ThreadMutex();
    ThreadMutex(const ThreadMutex&) = delete;
    ThreadMutex& operator=(const ThreadMutex&) = delete;

    void lock() {
        if (!initialized || pthread_mutex_lock(&mutex) != 0) _lockFailure();
    }
    void unlock() {
        if (!initialized || pthread_mutex_unlock(&mutex) != 0) _lockFailure();
    }
    /// Takes the mutex when it is free; false when another thread holds it or it was never
    /// created (lock() then reports that).
    bool tryLock() { return initialized && pthread_mutex_trylock(&mutex) == 0; }

    /// Reports a failed lock or unlock (or one through a mutex never created) through fatal.
    void _lockFailure() const;
};
