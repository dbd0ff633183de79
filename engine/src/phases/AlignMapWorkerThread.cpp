#include "phases/AlignMapWorkerThread.h"

#include "phases/AlignPhase.h"
#include "util/Timer.h"

AlignMapWorkerThread::~AlignMapWorkerThread() { delete timer; }

void AlignMapWorkerThread::run() {
    if (timer != nullptr) timer->timers.clear();
    if (timer != nullptr) timer->start("Waiting");
    AlignMapJob* job = nullptr;
    while (inQueue->get(job)) {
        if (timer != nullptr) {
            timer->stop("Waiting");
            timer->start("Running");
        }
        phase->mapJobFindOverlaps(job);
        outQueue->put(job);
        if (timer != nullptr) {
            timer->stop("Running");
            timer->start("Waiting");
        }
    }
    if (timer != nullptr) timer->stop("Waiting");
}
