#include "phases/TagPhaseSearchThread.h"

#include "phases/TagPhase.h"

void TagPhaseSearchThread::run() {
    TagPhaseJob* job = nullptr;
    while (workQueue->get(job)) {
        phase->jobSearch(job);
        doneQueue->put(job);  // dropped when the queue was closed
    }
}
