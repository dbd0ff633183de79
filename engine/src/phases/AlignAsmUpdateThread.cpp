#include "phases/AlignAsmUpdateThread.h"

#include "phases/AlignAsmJob.h"
#include "phases/AlignPhase.h"
#include "util/TestDelay.h"

void AlignAsmUpdateThread::run() {
    // Test hook: VEL_TEST_ASM_SEARCH_DELAY_US=n pauses a random 0..n-1 microseconds after each
    // search, so that searches end and updates start in a shuffled order.
    TestDelay delay("VEL_TEST_ASM_SEARCH_DELAY_US");
    AlignAsmJob* job = nullptr;
    while (inQueue->get(job)) {
        phase->asmRoundWork(delay);
        outQueue->put(job);
    }
}
