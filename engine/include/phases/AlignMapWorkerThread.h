#pragma once
#include "util/Thread.h"
#include "util/ThreadQueue.h"

class AlignMapJob;
class AlignPhase;
class Timer;

/// Searches the reads of each job it takes against the references.
class AlignMapWorkerThread : public Thread {
public:
    ThreadQueue<AlignMapJob*>* inQueue;   ///< not owned
    ThreadQueue<AlignMapJob*>* outQueue;  ///< not owned
    AlignPhase* phase;                    ///< not owned
    Timer* timer;                         ///< owned: "Waiting" and "Running" intervals

    AlignMapWorkerThread(ThreadQueue<AlignMapJob*>* inQueue, ThreadQueue<AlignMapJob*>* outQueue, AlignPhase* phase,
                         Timer* timer)
        : inQueue(inQueue), outQueue(outQueue), phase(phase), timer(timer) {}
    ~AlignMapWorkerThread() override;

    void run() override;
};
