#pragma once
#include "util/Thread.h"
#include "util/ThreadQueue.h"

class AlignAsmJob;
class AlignPhase;

/// Finds and filters the overlaps of each job it takes; the searches read only the reads and
/// the read index, never the chord graph, so they may run ahead of the updates.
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
