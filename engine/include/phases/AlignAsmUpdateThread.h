#pragma once
#include "util/Thread.h"
#include "util/ThreadQueue.h"

class AlignAsmJob;
class AlignPhase;

/// Works on each round it is handed: searches and applies the round's jobs (AlignPhase::asmRoundWork).
class AlignAsmUpdateThread : public Thread {
public:
    ThreadQueue<AlignAsmJob*>* inQueue;   ///< not owned
    ThreadQueue<AlignAsmJob*>* outQueue;  ///< not owned
    AlignPhase* phase;                    ///< not owned

    AlignAsmUpdateThread(ThreadQueue<AlignAsmJob*>* inQueue, ThreadQueue<AlignAsmJob*>* outQueue, AlignPhase* phase)
        : inQueue(inQueue), outQueue(outQueue), phase(phase) {}
    ~AlignAsmUpdateThread() override {}

    void run() override;
};
