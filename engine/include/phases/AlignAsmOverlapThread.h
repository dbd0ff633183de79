#pragma once
#include "util/Thread.h"
#include "util/ThreadQueue.h"

class AlignAsmJob;
class AlignPhase;

/// Finds and filters the overlaps of each job it takes. The de novo pass sends it no job:
/// the update thread of a job also finds its overlaps.
class AlignAsmOverlapThread : public Thread {
public:
    ThreadQueue<AlignAsmJob*>* inQueue;   ///< not owned
    ThreadQueue<AlignAsmJob*>* outQueue;  ///< not owned
    AlignPhase* phase;                    ///< not owned

    AlignAsmOverlapThread(ThreadQueue<AlignAsmJob*>* inQueue, ThreadQueue<AlignAsmJob*>* outQueue, AlignPhase* phase)
        : inQueue(inQueue), outQueue(outQueue), phase(phase) {}
    ~AlignAsmOverlapThread() override {}

    void run() override;
};
