#include "phases/AlignAsmOverlapThread.h"

#include "phases/AlignPhase.h"
#include "util/TestDelay.h"

void AlignAsmOverlapThread::run() {
    // Test hook: VEL_TEST_ASM_SEARCH_DELAY_US=n pauses a random 0..n-1 microseconds after each
    // search, so that searches end in a shuffled order.
    TestDelay delay("VEL_TEST_ASM_SEARCH_DELAY_US");
    AlignAsmJob* job = nullptr;
    while (inQueue->get(job)) {
        phase->asmJobFindOverlaps(job);
        phase->asmJobFilterOverlaps(job);
        delay.pause();
        outQueue->put(job);
    }
}
