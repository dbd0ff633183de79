#include "phases/AlignMapWorkerThread.h"

#include <unistd.h>

#include <cstdlib>
#include <random>

#include "phases/AlignPhase.h"
#include "util/Timer.h"

namespace {

// Test hook: VEL_TEST_MAP_DELAY_US=n holds each finished search for a random 0..n-1
// microseconds, so that jobs complete in a shuffled order.
unsigned testDelayMicros() {
    static const unsigned us = [] {
        const char* v = getenv("VEL_TEST_MAP_DELAY_US");
        return v != nullptr ? unsigned(strtoul(v, nullptr, 10)) : 0u;
    }();
    return us;
}

}  // namespace

AlignMapWorkerThread::~AlignMapWorkerThread() { delete timer; }

void AlignMapWorkerThread::run() {
    if (timer != nullptr) timer->timers.clear();
    if (timer != nullptr) timer->start("Waiting");
    const unsigned delayUs = testDelayMicros();
    std::minstd_rand rng(std::random_device{}());
    AlignMapJob* job = nullptr;
    while (inQueue->get(job)) {
        if (timer != nullptr) {
            timer->stop("Waiting");
            timer->start("Running");
        }
        phase->mapJobFindOverlaps(job);
        if (delayUs > 0) usleep(useconds_t(rng() % delayUs));
        outQueue->put(job);
        if (timer != nullptr) {
            timer->stop("Running");
            timer->start("Waiting");
        }
    }
    if (timer != nullptr) timer->stop("Waiting");
}
