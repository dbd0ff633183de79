#pragma once
#include <cstdint>
#include <vector>

#include "phases/AlignMapTask.h"
#include "util/ThreadCondition.h"
#include "util/ThreadMutex.h"

class AlignUpdate;
class ChordMatrix;

/// Mapping's first-pass character alignments, computed ahead of the updates on a few threads.
/// The main thread fills tasks with copies of a read's inputs and submits them in read order;
/// it takes each back, in the same order, when the read's update reaches its first pass, and
/// uses the result only when the inputs it built then are equal to the task's. A task that no
/// thread has started when taken is withdrawn: the update computes the alignment itself.
class AlignMapAligner {
public:
    int64_t hits = 0;       ///< results used
    int64_t misses = 0;     ///< the inputs had changed
    int64_t withdrawn = 0;  ///< taken before any thread started it
    bool checkEach;         ///< test switch: the update also computes every used result and compares

    /// numThreads threads and a window of `window` tasks in flight; they start at once.
    AlignMapAligner(ChordMatrix* matrix, int numThreads, int window);
    /// Stops and joins the threads.
    ~AlignMapAligner();
    AlignMapAligner(const AlignMapAligner&) = delete;
    AlignMapAligner& operator=(const AlignMapAligner&) = delete;

    /// Another thread is woken only when more than this many tasks per running thread wait.
    static constexpr uint64_t kTasksPerWake = 2;

    /// Places in the window, and those free.
    size_t window() const { return tasks.size(); }
    size_t room() const { return tasks.size() - size_t(tail - head); }
    /// The task to fill for the next submission; null when the window is full.
    AlignMapTask* acquire();
    /// Hands the task from acquire to the threads.
    void submit(AlignMapTask* task);
    /// The oldest submitted task not yet released; null when none.
    AlignMapTask* oldest();
    /// The oldest task's result into qidx/sidx when its inputs equal these (waiting for it when a
    /// thread is on it); false, and the task withdrawn when not yet started, otherwise.
    bool take(AlignMapTask* task, int qs, int qe, const stringbuffer& qal, int ss, int se, const stringbuffer& sal,
              const std::vector<CHAR>& q, const std::vector<CHAR>& s, std::vector<int>& qidx,
              std::vector<int>& sidx);
    /// Returns the oldest task to the window once no thread holds it.
    void release(AlignMapTask* task);

    /// A thread's loop: computes tasks in submission order until stopped.
    void work(AlignUpdate& update);

private:
    class Worker;
    ThreadMutex mutex;             ///< guards every task's state and the counts below
    ThreadCondition workReady;     ///< a task was submitted, or stop
    ThreadCondition taskDone;      ///< a task became DONE
    std::vector<AlignMapTask> tasks;  ///< the window, a ring in submission order
    uint64_t head = 0;             ///< tasks released
    uint64_t picked = 0;           ///< tasks started or withdrawn
    uint64_t tail = 0;             ///< tasks submitted
    int idle = 0;                  ///< threads waiting for a task
    bool stopping = false;
    std::vector<Worker*> workers;

    /// Withdraws the oldest task when it is still queued; the caller holds mutex.
    bool _withdraw(AlignMapTask* task);
    /// Waits until no thread holds the task; the caller holds mutex.
    void _settle(AlignMapTask* task);
};
