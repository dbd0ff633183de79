#include "phases/AlignAsmUpdateThread.h"

#include "phases/AlignAsmJob.h"
#include "phases/AlignPhase.h"

void AlignAsmUpdateThread::run() {
    AlignAsmJob* job = nullptr;
    while (inQueue->get(job)) {
        if (job->findFirst) {
            phase->asmJobFindOverlaps(job);
            phase->asmJobFilterOverlaps(job);
        }
        phase->asmJobUpdate(job, false, nullptr);
        outQueue->put(job);
    }
}
