// The output phase's section writers on a mapping run (simulated flowgram reads aligned to a
// random genome, the contig phase's quick mapping scaffolds) and on a de novo run of the same
// kind of reads (aligned, detangled, contigs built), then one ordered section walk each.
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
#include "FinishedState.h"
#include "ProcMemory.h"
#include "SectionWalk.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "detangle/DetanglePhase.h"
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

/// The section walk with the contig, depth and BAM writers, timed writer by writer; run is a
/// project through the contig phase (scaffold list and thresholds in list, threshold).
void walk(benchmark::State& state, AlignProject::Run& run, PairwiseStats& stats, ScaffoldList* list,
          Threshold* threshold, bool mapping) {
    Context* ctx = run.ctx.get();
    ctx->bamFlag = true;
    ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
    const double before = statusMB("VmRSS:");
    resetPeak();
    state.ResumeTiming();

    Meter setup, open, contig, depth, bam, close;
    OutputPhase phase(ctx, run.matrix, list, threshold, &stats);
    open.run([&] {
        phase.initRefOffsets();
        phase.openContigFiles();
        phase.openDepthFile();
        phase.openBamFile();
    });
    ScaffoldIter it(run.matrix, list, true, ScaffoldIter::ReadRandom);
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
            OutputContig& c = *phase.curContig;
            const int offset = c.open && c.number == j.sectionContigNum ? int(c.consensus.size()) : 0;
            contig.run([&] {
                if (mapping)
                    phase.outputContigSection(true, false, 0, 1, j.alignment, j.alignStartCol, j.alignEndCol);
                else
                    phase.outputContigSection(j.sectionInContig, j.contigEnds, 0, j.sectionContigNum, j.alignment,
                                              j.alignStartCol, j.alignEndCol);
            });
            depth.run([&] {
                phase.outputDepthSection(j.sectionInContig, j.contigEnds, !j.fullAlignment, phase.curContig,
                                         j.alignment, j.alignStartCol, j.alignEndCol, 0, j.gcContent);
            });
            if (mapping || j.sectionInContig)
                bam.run([&] {
                    records += SectionWalk::writeBamPieces(phase, j, mapping, j.sectionContigNum, offset);
                });
            if (!mapping && j.contigEnds && c.open)
                contig.run([&] {
                    phase.outputContigSeq(c.number, c.consensus, c.quals, 0);
                    c.open = false;
                });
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
}

void outputWriters(benchmark::State& state, bool mapping) {
    const int numReads = envInt("VEL_BENCH_READS", 40000);
    const int genome = envInt("VEL_BENCH_GENOME", 570000);
    AlignProject project(mapping, 7, genome, numReads, AlignProject::readOptions(250));
    for (auto _ : state) {
        state.PauseTiming();
        FinishedState f(state, project, mapping);
        f.closeMetrics();
        if (!mapping) state.counters["contigs"] = double(f.list->scaffolds.size());
        walk(state, *f.run, *f.stats, f.list.get(), f.threshold.get(), mapping);
        state.ResumeTiming();
    }
}

void BM_OutputWriters(benchmark::State& state) { outputWriters(state, true); }
// De novo: the same kind of reads assembled (aligned, detangled, contigs built).
void BM_OutputWritersDenovo(benchmark::State& state) { outputWriters(state, false); }

}  // namespace

BENCHMARK(BM_OutputWriters)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OutputWritersDenovo)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
