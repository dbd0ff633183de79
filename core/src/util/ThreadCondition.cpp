/*
 * Wraps a pthread condition variable that is used with the caller's ThreadMutex. A failed creation
 * is only recorded by the constructor; wait and signal report it later, while broadcast just
 * returns false.
 */
#include "util/ThreadCondition.h"

#include <cerrno>
#include <ctime>

#include "util/Failure.h"

ThreadCondition::ThreadCondition(ThreadMutex& m) : initialized(false), mutex(m) {
    initialized = pthread_cond_init(&cond, nullptr) == 0;
}

ThreadCondition::~ThreadCondition() {
    if (initialized && pthread_cond_destroy(&cond) != 0)
        fatal("Error:  Condition failure in ThreadCondition.");
}

// The caller must hold the mutex. A timeout returns just like a wakeup, so the caller has to test
// its own condition again afterwards.
void ThreadCondition::wait() {
    if (!initialized) {
        fatal("Error:  Initialization failure in ThreadCondition constructor.");
        return;
    }
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += waitSeconds;
    int rc = pthread_cond_timedwait(&cond, &mutex.mutex, &until);
    if (rc != 0 && rc != ETIMEDOUT) fatal("Error:  Condition failure in ThreadCondition::wait.");
}

void ThreadCondition::signal() {
    if (!initialized || pthread_cond_signal(&cond) != 0)
        fatal("Error:  Signal failure in ThreadCondition::signal.");
}

bool ThreadCondition::broadcast() {
    return initialized && pthread_cond_broadcast(&cond) == 0;
}
