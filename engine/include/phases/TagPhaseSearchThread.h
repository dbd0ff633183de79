#pragma once
#include "util/Thread.h"
#include "util/ThreadQueue.h"

class TagPhase;
class TagPhaseJob;

/// Search worker of the tag phase: takes jobs from the work queue, scans them and hands them
/// to the done queue until the work queue is closed.
class TagPhaseSearchThread : public Thread {
public:
    ThreadQueue<TagPhaseJob*>* workQueue;  ///< not owned
    ThreadQueue<TagPhaseJob*>* doneQueue;  ///< not owned
    TagPhase* phase;                       ///< not owned

    TagPhaseSearchThread(ThreadQueue<TagPhaseJob*>* work, ThreadQueue<TagPhaseJob*>* done, TagPhase* phase)
        : workQueue(work), doneQueue(done), phase(phase) {}
    ~TagPhaseSearchThread() override {}
    void run() override;
};
