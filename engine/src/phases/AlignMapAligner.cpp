/*
 * Computes alignment index lists ahead of need on worker threads, through a ring of task slots
 * used strictly in order. The owner fills the slot from acquire and passes it on with submit, then
 * later calls take and release on the oldest task. The counters keep head <= picked <= tail: the
 * oldest unreleased task, the next one to start and the next slot to fill. A result is handed out
 * only if its inputs still match those of the caller.
 */
#include "phases/AlignMapAligner.h"

#include <cstdlib>

#include "phases/AlignUpdate.h"
#include "util/Failure.h"
#include "util/TestDelay.h"
#include "util/Thread.h"
#include "util/ThreadLock.h"

class AlignMapAligner::Worker : public Thread {
public:
    AlignMapAligner* pool;
    AlignUpdate* update;  ///< owned: its aligner and index trimming only, never the graph
    Worker(AlignMapAligner* p, AlignUpdate* u) : pool(p), update(u) {}
    ~Worker() override { delete update; }
    void run() override { pool->work(*update); }
};

AlignMapAligner::AlignMapAligner(ChordMatrix* matrix, int numThreads, int window)
    : workReady(mutex), taskDone(mutex), tasks(size_t(window)) {
    checkEach = testSwitchOn("VEL_TEST_MAP_CHECK_REUSE");
    for (AlignMapTask& t : tasks) {
        t.qchars.reserve(1000);
        t.schars.reserve(1000);
        t.qidx.reserve(1000);
        t.sidx.reserve(1000);
    }
    // With zero threads the ring still works: each task stays queued until take or release
    // withdraws it.
    for (int i = 0; i < numThreads; i++) workers.push_back(new Worker(this, new AlignUpdate(matrix, nullptr)));
    for (Worker* w : workers) w->start();
}

AlignMapAligner::~AlignMapAligner() {
    {
        // Setting the flag under the mutex keeps a worker from testing it and then missing the
        // broadcast. A running task is finished first, while queued ones are dropped.
        ThreadLock lock(mutex);
        stopping = true;
        workReady.broadcast();
    }
    for (Worker* w : workers) {
        w->join();
        delete w;
    }
}

// Returns null when the window is full: with 4 slots, head 6 and tail 10 give null, while tail 9
// gives slot 1. Nothing is reserved, so a second call before submit returns the same slot. It
// reads the counters without the lock, so it belongs on the thread that submits and releases.
AlignMapTask* AlignMapAligner::acquire() {
    if (tail - head >= tasks.size()) return nullptr;
    return &tasks[size_t(tail % tasks.size())];
}

void AlignMapAligner::submit(AlignMapTask* task) {
    ThreadLock lock(mutex);
    SAFE_ASSERT(task == &tasks[size_t(tail % tasks.size())] && task->state == AlignMapTask::FREE);
    task->state = AlignMapTask::QUEUED;
    tail++;
    // A thread goes on while tasks are queued: another is woken only for a longer queue.
    const uint64_t running = uint64_t(workers.size()) - uint64_t(idle);
    // When all workers are idle, running is 0 and a single queued task wakes one. With one
    // running, more than kTasksPerWake tasks must be waiting.
    if (idle > 0 && tail - picked > kTasksPerWake * running) workReady.signal();
}

AlignMapTask* AlignMapAligner::oldest() { return head < tail ? &tasks[size_t(head % tasks.size())] : nullptr; }

// Needs the mutex held. Moving picked past the task keeps the workers from starting it.
bool AlignMapAligner::_withdraw(AlignMapTask* task) {
    if (task->state != AlignMapTask::QUEUED) return false;
    // Threads start tasks in order, and every older task is released: this one is next.
    SAFE_ASSERT(picked == head);
    picked++;
    task->state = AlignMapTask::WITHDRAWN;
    return true;
}

void AlignMapAligner::_settle(AlignMapTask* task) {
    while (task->state == AlignMapTask::RUNNING) taskDone.wait();
}

// Gives the result only for a task already started with equal inputs, waiting if it still runs. On
// false, qidx and sidx are untouched and the caller must align itself. The task must be released
// in either case.
bool AlignMapAligner::take(AlignMapTask* task, int qs, int qe, const stringbuffer& qal, int ss, int se,
                           const stringbuffer& sal, const std::vector<CHAR>& q, const std::vector<CHAR>& s,
                           std::vector<int>& qidx, std::vector<int>& sidx) {
    SAFE_ASSERT(task == oldest());
    // The threads only read the inputs: they are compared without the lock.
    const bool same = task->sameInputs(qs, qe, qal, ss, se, sal, q, s);
    ThreadLock lock(mutex);
    if (_withdraw(task)) {
        if (same)
            withdrawn++;
        else
            misses++;
        return false;
    }
    if (!same) {
        misses++;
        return false;
    }
    _settle(task);
    SAFE_ASSERT(task->state == AlignMapTask::DONE);
    qidx = task->qidx;
    sidx = task->sidx;
    hits++;
    return true;
}

void AlignMapAligner::release(AlignMapTask* task) {
    ThreadLock lock(mutex);
    SAFE_ASSERT(task == &tasks[size_t(head % tasks.size())]);
    _withdraw(task);
    // A worker may still be writing this slot, even after take refused it, so it becomes free only
    // once the run ends.
    _settle(task);
    task->state = AlignMapTask::FREE;
    head++;
}

void AlignMapAligner::work(AlignUpdate& update) {
    // Test hook: VEL_TEST_MAP_ALIGN_DELAY_US=n pauses a random 0..n-1 microseconds before a
    // task is started and again once it is, so that updates meet tasks queued, running and done.
    TestDelay delay("VEL_TEST_MAP_ALIGN_DELAY_US");
    mutex.lock();
    for (;;) {
        while (!stopping && picked == tail) {
            idle++;
            workReady.wait();
            idle--;
        }
        if (stopping) break;
        if (delay.active()) {
            mutex.unlock();
            delay.pause();
            mutex.lock();
            // While the mutex was open, another worker or a withdrawal may have taken the last
            // task.
            if (picked == tail) continue;
        }
        AlignMapTask& t = tasks[size_t(picked % tasks.size())];
        picked++;
        SAFE_ASSERT(t.state == AlignMapTask::QUEUED);
        t.state = AlignMapTask::RUNNING;
        // RUNNING keeps the slot from being withdrawn or freed, so it can be filled without the
        // lock.
        mutex.unlock();
        delay.pause();
        t.qidx.clear();
        t.sidx.clear();
        update.alignUtil->mapFillIndex(t.qstart, t.qend, t.queryalign, t.sstart, t.send, t.subjalign, t.qchars,
                                       t.qidx, t.schars, t.sidx);
        update.trimIndex(t.qchars, t.qidx, t.schars, t.sidx, true, true, false);
        t.text.clear();
        update.mapCharAlignToString(t.qchars, t.qidx, t.schars, t.sidx, t.qstart >= t.qend ? 1 : 0, t.text);
        mutex.lock();
        t.state = AlignMapTask::DONE;
        taskDone.broadcast();
    }
    mutex.unlock();
}
