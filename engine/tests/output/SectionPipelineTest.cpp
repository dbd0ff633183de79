#include "output/SectionPipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "contigs/ScaffoldIterJob.h"

namespace {

/// Read sections of given section lengths, handed out in order.
struct FakeSections {
    std::vector<std::vector<int>> readSections;
    size_t rs = 0, next = 0;
    int handedOut = 0;
    std::vector<int> written;        ///< jobNum of every written section, in writing order
    std::vector<int> writtenLengths;
    bool loadedEarly = false;        ///< a read section loaded while sections were in flight
    int maxOutstanding = 0;          ///< sections handed out and not yet written, at most

    SectionPipeline::Hooks hooks(std::function<void(ScaffoldIterJob*)> build) {
        SectionPipeline::Hooks h;
        h.hasMoreReadSections = [this] { return rs < readSections.size(); };
        h.nextReadSection = [this] {
            if (int(written.size()) != handedOut) loadedEarly = true;
            next = 0;
            rs++;
        };
        h.nextSection = [this](ScaffoldIterJob* job) {
            const std::vector<int>& cur = readSections[rs - 1];
            if (next == cur.size()) return false;
            job->sectionStartCol = 100;
            job->sectionEndCol = 100 + cur[next++];
            handedOut++;
            maxOutstanding = std::max(maxOutstanding, handedOut - int(written.size()));
            return true;
        };
        h.build = std::move(build);
        h.write = [this](ScaffoldIterJob* job) {
            written.push_back(job->jobNum);
            writtenLengths.push_back(job->sectionEndCol - job->sectionStartCol);
        };
        h.poll = [] {};
        return h;
    }
};

}  // namespace

TEST(SectionPipeline, WorkersAndJobsByCpu) {
    struct Case { int cpu, online, workers, jobs; };
    const Case cases[] = {{1, 8, 1, 1}, {2, 8, 2, 3}, {3, 8, 2, 3}, {4, 8, 3, 4},
                          {8, 8, 4, 5}, {0, 8, 4, 5}, {0, 1, 1, 1}, {64, 8, 4, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("cpu " + std::to_string(c.cpu));
        int w = 0, j = 0;
        SectionPipeline::countWorkers(c.cpu, c.online, w, j);
        EXPECT_EQ(w, c.workers);
        EXPECT_EQ(j, c.jobs);
    }
}

TEST(SectionPipeline, ProgressStepByTotal) {
    struct Case { int64_t total; bool sqo; int64_t step; };
    const Case cases[] = {{0, false, 10000},           {10000000, false, 10000},
                          {10000001, false, 100000},   {100000000, false, 100000},
                          {100000001, false, 1000000}, {int64_t(1) << 40, false, 1000000},
                          {10000000, true, 100000},    {10000001, true, 1000000},
                          {100000001, true, 10000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + (c.sqo ? " sqo" : ""));
        EXPECT_EQ(SectionPipeline::progressStep(c.total, c.sqo), c.step);
    }
}

TEST(SectionPipeline, EmptyListEndsWithZeroOfZero) {
    LogCapture cap;
    SectionPipeline p(8, 0, false, &cap.log);
    FakeSections f;
    int builds = 0;
    EXPECT_EQ(p.run(f.hooks([&](ScaffoldIterJob*) { builds++; })), 0);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(cap.text(), "\r  -> 0 of 0...\n");
}

// Workers that finish in random order: sections are still written by sequence number, and a
// read section is loaded only after every section of the one before has been written.
TEST(SectionPipeline, OutOfOrderWorkersWriteInSequence) {
    for (int cpu : {1, 2, 4, 8}) {
        SCOPED_TRACE("cpu " + std::to_string(cpu));
        FakeSections f;
        f.readSections = {std::vector<int>(40, 10), {}, std::vector<int>(7, 3), std::vector<int>(25, 1)};
        std::mutex m;
        std::mt19937 rng(unsigned(cpu) * 7919u);
        SectionPipeline p(cpu, 400 + 21 + 25, true, nullptr);
        const int64_t n = p.run(f.hooks([&](ScaffoldIterJob*) {
            int us;
            {
                std::lock_guard<std::mutex> lock(m);
                us = int(rng() % 3000);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(us));
        }));
        ASSERT_EQ(n, 72);
        std::vector<int> want(72);
        for (int i = 0; i < 72; i++) want[size_t(i)] = i + 1;
        EXPECT_EQ(f.written, want);
        EXPECT_FALSE(f.loadedEarly);
        EXPECT_LE(f.maxOutstanding, p.numJobs);
    }
}

// Progress lines: one each time the bases written pass the next step; the count includes
// sections that write nothing (the writer decides that, the pipeline counts every section).
TEST(SectionPipeline, ProgressCountsEverySection) {
    LogCapture cap;
    FakeSections f;
    f.readSections = {{6000, 0, 6000, 9000, 1}};
    SectionPipeline p(1, 21001, false, &cap.log);
    p.run(f.hooks([](ScaffoldIterJob*) {}));
    EXPECT_EQ(f.writtenLengths, (std::vector<int>{6000, 0, 6000, 9000, 1}));
    const std::string want = std::string("\r  -> 0 of 21001...Reading flowgrams...") +
                             "\r  -> 0 of 21001...                    " + "\r  -> 0 of 21001..." +
                             "\r  -> 0 of 21001..." +      // written 6000 > 0
                             "\r  -> 10000 of 21001..." +  // 12000 > 10000
                             "\r  -> 20000 of 21001..." +  // 21000 > 20000
                             "\r  -> 21001 of 21001...\n";
    EXPECT_EQ(cap.text(), want);
}
