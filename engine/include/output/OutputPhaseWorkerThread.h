#pragma once
#include <functional>

#include "util/Thread.h"
#include "util/ThreadQueue.h"

class ScaffoldIterJob;

/// Worker of the output pipeline: takes a section job from the work queue, builds its alignment
/// and hands it to the done queue, until the work queue is closed.
class OutputPhaseWorkerThread : public Thread {
public:
    ThreadQueue<ScaffoldIterJob*>* workQueue;  ///< not owned
    ThreadQueue<ScaffoldIterJob*>* doneQueue;  ///< not owned
    std::function<void(ScaffoldIterJob*)> build;  ///< the output phase's set-up of one job

    OutputPhaseWorkerThread(ThreadQueue<ScaffoldIterJob*>* work, ThreadQueue<ScaffoldIterJob*>* done,
                            std::function<void(ScaffoldIterJob*)> build)
        : workQueue(work), doneQueue(done), build(std::move(build)) {}
    ~OutputPhaseWorkerThread() override {}
    void run() override;
};
