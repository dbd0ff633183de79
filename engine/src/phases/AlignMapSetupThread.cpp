/*
 * Sets up each job from inQueue, numbers it from 0 in arrival order and passes it to outQueue
 * until get fails.
 */
#include "phases/AlignMapSetupThread.h"

#include "phases/AlignMapJob.h"
#include "phases/AlignPhase.h"

void AlignMapSetupThread::run() {
    int nextSeqId = 0;
    int64_t nextOrder = 0;
    AlignMapJob* job = nullptr;
    while (inQueue->get(job)) {
        phase->mapJobSetup(job, nextSeqId, nextSeqId < readCount ? 100 : 0);
        job->order = nextOrder++;
        outQueue->put(job);
    }
}
