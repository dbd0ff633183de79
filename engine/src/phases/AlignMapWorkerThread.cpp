#include "phases/AlignMapWorkerThread.h"

#include "phases/AlignPhase.h"
#include "util/TestDelay.h"
#include "util/Timer.h"

AlignMapWorkerThread::~AlignMapWorkerThread() { delete timer; }

void AlignMapWorkerThread::run() {
    if (timer != nullptr) timer->timers.clear();
    if (timer != nullptr) timer->start("Waiting");
    // Test hook: VEL_TEST_MAP_DELAY_US=n holds each finished search for a random 0..n-1
    // microseconds, so that jobs complete in a shuffled order.
    TestDelay delay("VEL_TEST_MAP_DELAY_US");
    AlignMapJob* job = nullptr;
    while (inQueue->get(job)) {
        if (timer != nullptr) {
            timer->stop("Waiting");
            timer->start("Running");
        }
        phase->mapJobFindOverlaps(job);
        delay.pause();
        outQueue->put(job);
        if (timer != nullptr) {
            timer->stop("Running");
            timer->start("Waiting");
        }
    }
    if (timer != nullptr) timer->stop("Waiting");
}
