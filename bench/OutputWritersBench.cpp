// The output phase's section writers on a mapping run: simulated flowgram reads aligned to a
// random genome, the contig phase's quick mapping scaffolds, then one ordered section walk.
// The walk sets up every section on the main thread (a worker's job, timed apart) and calls
// the contig sequence, depth table and BAM writers in section order. Counters: each writer's
// seconds over all sections and its allocations, set-up columns per second, BAM bytes per
// second, and the peak resident memory added by the walk.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set (defaults: 40,000 reads, 570 kbp).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "ProcMemory.h"
#include "SectionWalk.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputContig.h"
#include "output/OutputPhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

/// One writer's time and allocations, summed over the sections.
struct Meter {
    double sec = 0;
    long allocs = 0;
    template <class F>
    void run(F&& f) {
        const long a0 = allocCount.load();
        const Clock::time_point t0 = Clock::now();
        f();
        sec += std::chrono::duration<double>(Clock::now() - t0).count();
        allocs += allocCount.load() - a0;
    }
};

void BM_OutputWriters(benchmark::State& state) {
    const int numReads = envInt("VEL_BENCH_READS", 40000);
    const int genome = envInt("VEL_BENCH_GENOME", 570000);
    AlignProject project(true, 7, genome, numReads, AlignProject::readOptions(250));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = project.open(16);
        PairwiseStats stats(run->store);
        stats.resetReadFileList();
        Context* ctx = run->ctx.get();
        const std::string metrics = project.fx.temp().file("metrics");
        ctx->metricsFile = fopen(metrics.c_str(), "w");
        {
            AlignPhase phase(ctx, run->matrix, &stats, false);
            if (!phase.alignReads(false, false)) state.SkipWithError("alignment failed");
        }
        ContigPhase contigs(ctx, run->matrix, &stats);
        contigs.buildQuickMapScaffolds();
        contigs.newComputeSignals();
        std::unique_ptr<ScaffoldList> list(contigs.scaffoldList);
        std::unique_ptr<Threshold> threshold(contigs.threshold);
        fclose(ctx->metricsFile);
        ctx->metricsFile = nullptr;
        ctx->bamFlag = true;
        ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
        const double before = statusMB("VmRSS:");
        resetPeak();
        state.ResumeTiming();

        Meter setup, open, contig, depth, bam, close;
        OutputPhase phase(ctx, run->matrix, list.get(), threshold.get(), &stats);
        open.run([&] {
            phase.initRefOffsets();
            phase.openContigFiles();
            phase.openDepthFile();
            phase.openBamFile();
        });
        ScaffoldIter it(run->matrix, list.get(), true, ScaffoldIter::ReadRandom);
        std::unique_ptr<ScaffoldIterJob> job(new ScaffoldIterJob());
        int64_t columns = 0, records = 0;
        int sections = 0;
        while (it.hasMoreReadSections()) {
            it.nextReadSection();
            while (it.nextSection(job.get())) {
                job->jobNum = ++sections;
                setup.run([&] { phase.setupAlignmentObject(job.get()); });
                const ScaffoldIterJob& j = *job;
                if (j.alignment == nullptr || j.alignEndCol <= j.alignStartCol) continue;
                columns += j.alignEndCol - j.alignStartCol;
                contig.run([&] {
                    phase.outputContigSection(true, false, 0, 1, j.alignment, j.alignStartCol, j.alignEndCol);
                });
                depth.run([&] {
                    phase.outputDepthSection(j.sectionInContig, j.contigEnds, !j.fullAlignment, phase.curContig,
                                             j.alignment, j.alignStartCol, j.alignEndCol, 0, j.gcContent);
                });
                bam.run([&] { records += SectionWalk::writeBamPieces(phase, j); });
            }
        }
        close.run([&] {
            OutputContig& c = *phase.curContig;
            if (c.open) phase.outputContigSeq(c.number, c.consensus, c.quals, 0);
            phase.closeContigFiles();
            phase.closeDepthFile();
            phase.closeBamFile();
            phase.commitResultFiles();
        });
        state.PauseTiming();

        struct stat st;
        const double bamBytes = stat(ctx->bamPath.c_str(), &st) == 0 ? double(st.st_size) : 0;
        const struct {
            const char* name;
            const Meter& m;
        } meters[] = {{"setup", setup}, {"open", open}, {"contig", contig},
                      {"depth", depth}, {"bam", bam},   {"close", close}};
        for (const auto& e : meters) {
            state.counters[std::string(e.name) + "Sec"] = e.m.sec;
            state.counters[std::string(e.name) + "Allocs"] = double(e.m.allocs);
        }
        state.counters["sections"] = sections;
        state.counters["columns"] = double(columns);
        state.counters["setupColumnsPerSec"] = double(columns) / std::max(1e-9, setup.sec);
        state.counters["records"] = double(records);
        state.counters["bamBytes"] = bamBytes;
        // The BAM writer's share: records during the walk, the sorted file at close.
        state.counters["bamBytesPerSec"] = bamBytes / std::max(1e-9, bam.sec + close.sec);
        state.counters["writersSec"] = contig.sec + depth.sec + bam.sec + open.sec + close.sec;
        state.counters["addedMB"] = statusMB("VmHWM:") - before;
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_OutputWriters)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
