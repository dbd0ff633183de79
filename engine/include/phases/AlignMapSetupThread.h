#pragma once
#include "util/Thread.h"
#include "util/ThreadQueue.h"

class AlignMapJob;
class AlignPhase;

/// Fills each job it takes with the next reads to map (up to 100); once the reads are used up
/// it passes every job on empty. Numbers the jobs in the order of their reads.
class AlignMapSetupThread : public Thread {
public:
    ThreadQueue<AlignMapJob*>* inQueue;   ///< not owned
    ThreadQueue<AlignMapJob*>* outQueue;  ///< not owned
    AlignPhase* phase;                    ///< not owned
    int readCount;                        ///< reads in the read store

    AlignMapSetupThread(ThreadQueue<AlignMapJob*>* inQueue, ThreadQueue<AlignMapJob*>* outQueue, AlignPhase* phase,
                        int readCount)
        : inQueue(inQueue), outQueue(outQueue), phase(phase), readCount(readCount) {}
    ~AlignMapSetupThread() override {}

    void run() override;
};
