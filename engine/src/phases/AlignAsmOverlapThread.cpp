/*
 * Takes jobs from one queue, finds and then filters their overlaps, and passes them on.
 */
#include "phases/AlignAsmOverlapThread.h"

#include "phases/AlignPhase.h"

void AlignAsmOverlapThread::run() {
    AlignAsmJob* job = nullptr;
    while (inQueue->get(job)) {
        phase->asmJobFindOverlaps(job);
        phase->asmJobFilterOverlaps(job);
        outQueue->put(job);
    }
}
