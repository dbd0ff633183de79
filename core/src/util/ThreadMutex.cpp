/*
 * Creates and destroys a pthread mutex, retrying a failed creation and reporting errors. The
 * constructor only warns, so a mutex may exist with initialized false; the destructor then leaves
 * it alone, and _lockFailure uses the flag to tell a failed creation from a failed lock.
 */
#include "util/ThreadMutex.h"

#include <cerrno>
#include <ctime>

#include "util/Failure.h"

namespace {

void sleepMs(int ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    // The remainder keeps tv_nsec below one second, as nanosleep requires: 800 ms gives 0 s and
    // 800000000 ns.
    ts.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&ts, nullptr);
}

void warnInitFailure(int rc) {
    switch (rc) {
    case EPERM: warn("Mutex initialization failed: EPERM.\n"); break;
    case EAGAIN: warn("Mutex initialization failed: EAGAIN.\n"); break;
    case ENOMEM: warn("Mutex initialization failed: ENOMEM.\n"); break;
    case EBUSY: warn("Mutex initialization failed: EBUSY.\n"); break;
    case EINVAL: warn("Mutex initialization failed: EINVAL.\n"); break;
    case EDEADLK: warn("Mutex initialization failed: EDEADLK.\n"); break;
    case ETIMEDOUT: warn("Mutex initialization failed: ETIMEDOUT.\n"); break;
    default: warn("Mutex initialization failed: Other status %d.\n", rc); break;
    }
}

}  // namespace

ThreadMutex::ThreadMutex() : initialized(false) {
    int rc = 0;
    // Every failed attempt is followed by the sleep, the third too, so a complete failure takes
    // about 2.4 s.
    for (int attempt = 0; attempt < 3; ++attempt) {
        rc = pthread_mutex_init(&mutex, nullptr);
        if (rc == 0) break;
        warnInitFailure(rc);
        sleepMs(800);
    }
    initialized = rc == 0;
    if (!initialized) warn("Mutex cannot be properly initialized after multiple attempts.\n\n");
}

ThreadMutex::~ThreadMutex() {
    if (initialized && pthread_mutex_destroy(&mutex) != 0)
        fatal("Error:  Mutex failure in ThreadMutex::destructor.");
}

void ThreadMutex::_lockFailure() const {
    if (!initialized)
        fatal("Error:  Initialization failure in ThreadMutex constructor.");
    else
        fatal("Error:  Locking failure in ThreadMutex.");
}
