/*
 * Builds output sections on several threads while still writing them in their original order. The
 * calling thread fills free jobs and numbers them, the workers build them in any order, and the
 * calling thread then writes them by number, holding back those that finish early. The jobs are a
 * fixed pool that circulates between the free list, the two queues and the writer, so their count
 * bounds how far building can run ahead of writing.
 */
#include "output/SectionPipeline.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

#include "contigs/ScaffoldIterJob.h"
#include "output/OutputPhaseWorkerThread.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/TestDelay.h"
#include "util/ThreadQueue.h"

void OutputPhaseWorkerThread::run() {
    // Test hook: VEL_TEST_OUTPUT_DELAY_US=n makes the worker wait a random 0..n-1 microseconds
    // before and after it builds a section, so that sections overlap and finish in varying orders.
    TestDelay delay("VEL_TEST_OUTPUT_DELAY_US");
    ScaffoldIterJob* job = nullptr;
    // A worker may touch a job only between get and put, since the writing thread can write and
    // refill it as soon as it is in the done queue.
    while (workQueue->get(job)) {
        delay.pause();
        build(job);
        delay.pause();
        doneQueue->put(job);
    }
}

// A cpu of 0 means the online count. One processor gives 1 worker and 1 job, 2 give 2 and 3, and 8
// give 4 and 5.
void SectionPipeline::countWorkers(int cpu, int online, int& workers, int& jobs) {
    const int n = cpu == 0 ? online : cpu;
    if (n <= 1) {
        workers = jobs = 1;
        return;
    }
    workers = std::min(std::max(n - 1, 2), 4);
    jobs = workers + 1;
}

int64_t SectionPipeline::progressStep(int64_t total, bool sqo) {
    // For a total of 25000000 the step grows once, to 100000, as 10000 * 1000 is below the total
    // and 100000 * 1000 is not; sqo then makes it 1000000.
    int64_t step = 10000;
    while (step * 1000 < total && step < 1000000) step *= 10;
    return sqo ? step * 10 : step;
}

SectionPipeline::SectionPipeline(int cpu, int64_t total, bool sqo, Logger* log)
    : total(total), step(progressStep(total, sqo)), quiet(sqo), log(log) {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    countWorkers(cpu, online > 0 ? int(std::min(online, 4096L)) : 1, numWorkers, numJobs);
}

void SectionPipeline::progress(const char* tail) {
    if (log != nullptr) log->print("\r  -> %s of %s...%s", current.c_str(), totalText.c_str(), tail);
}

int64_t SectionPipeline::run(const Hooks& h) {
    current = "0";
    totalText = std::to_string(total);
    ThreadQueue<ScaffoldIterJob*> workQueue, doneQueue;

    std::vector<std::unique_ptr<OutputPhaseWorkerThread>> workers;
    for (int i = 0; i < numWorkers; i++) {
        workers.emplace_back(new OutputPhaseWorkerThread(&workQueue, &doneQueue, h.build));
        workers.back()->start();  // a thread that cannot be started ends the run with a message
    }
    std::vector<std::unique_ptr<ScaffoldIterJob>> jobs;
    std::vector<ScaffoldIterJob*> freeJobs;
    for (int i = 0; i < numJobs; i++) {
        jobs.emplace_back(new ScaffoldIterJob());
        freeJobs.push_back(jobs.back().get());
    }

    std::map<int, ScaffoldIterJob*> waitingJobs;  ///< finished early, by number
    int nextSeq = 1, nextWrite = 1;
    int64_t written = 0, threshold = 0;
    int lines = 0;
    while (h.hasMoreReadSections()) {
        h.poll();
        if (!quiet) progress("Reading flowgrams...");
        h.nextReadSection();
        if (!quiet) {
            progress("                    ");
            progress("");
            h.poll();
        }
        bool exhausted = false;
        for (;;) {
            while (!exhausted && !freeJobs.empty()) {
                // The job leaves the free list only once a section has filled it, so running out
                // of sections leaves the pool complete.
                ScaffoldIterJob* job = freeJobs.back();
                if (!h.nextSection(job)) {
                    exhausted = true;
                    break;
                }
                freeJobs.pop_back();
                job->jobNum = nextSeq++;
                workQueue.put(job);
            }
            // Past this test at least one numbered job is still unwritten, so there is something
            // to wait for below.
            if (exhausted && nextWrite == nextSeq) break;

            ScaffoldIterJob* job = nullptr;
            auto w = waitingJobs.find(nextWrite);
            if (w != waitingJobs.end()) {
                job = w->second;
                waitingJobs.erase(w);
            }
            while (job == nullptr) {
                ScaffoldIterJob* done = nullptr;
                const bool status = doneQueue.get(done);
                SAFE_ASSERT_TEXT(status, "status");
                if (!status) return nextWrite - 1;  // only while the process is exiting
                if (done->jobNum == nextWrite)
                    job = done;
                else
                    waitingJobs.emplace(done->jobNum, done);
            }

            // Counts only sections already written: after 25000 columns with a step of 10000 the
            // threshold climbs to 30000.
            while (written > threshold) {
                progress("");
                threshold += step;
                current = std::to_string(std::min(threshold, total));
                if (++lines % 6 == 0) h.poll();
            }
            written += int64_t(job->sectionEndCol) - int64_t(job->sectionStartCol);
            h.write(job);
            freeJobs.push_back(job);
            nextWrite++;
        }
    }

    workQueue.close();
    doneQueue.close();
    // The workers use the jobs and both queues, so they must have ended before any of these is
    // destroyed.
    for (auto& t : workers) t->join();
    workers.clear();
    jobs.clear();
    SAFE_ASSERT_TEXT(waitingJobs.size() == 0, "waitingJobs.size() == 0");
    current = totalText;
    progress("\n");
    return nextWrite - 1;
}
