// The mapping ACE writer over a simulated mapping run: one ordered section walk sets up every
// section (untimed) and hands it to addChordRegionsToACE, twice over the same scaffolds with
// one output phase. The first pass makes the read records (an ACE contig keeps its records
// until it is written); the second reuses them from the pool, which shows the writer's steady
// state. Counters per pass: seconds, read records made, allocations and allocations per record.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set (defaults: 40,000 reads, 570 kbp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputPhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"

namespace {

using Clock = std::chrono::steady_clock;

int envInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

void BM_AceWriterMapping(benchmark::State& state) {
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
        ctx->aceMode = Context::ACE_FILE_MODE;
        ctx->bamFlag = false;

        OutputPhase phase(ctx, run->matrix, list.get(), threshold.get(), &stats);
        phase.openACEFiles();
        std::unique_ptr<ScaffoldIterJob> job(new ScaffoldIterJob());
        int seqNum = 0;
        for (int pass = 0; pass < 2; pass++) {
            double sec = 0;
            long allocs = 0;
            const int reads0 = phase.aceStats.numReads;
            ScaffoldIter it(run->matrix, list.get(), true, ScaffoldIter::ReadRandom);
            while (it.hasMoreReadSections()) {
                it.nextReadSection();
                while (it.nextSection(job.get())) {
                    job->jobNum = ++seqNum;
                    phase.setupAlignmentObject(job.get());
                    const ScaffoldIterJob& j = *job;
                    const long a0 = allocCount.load();
                    const Clock::time_point t0 = Clock::now();
                    phase.addChordRegionsToACE(j.scaffoldId, j.extTargetRegion, j.sectionInContig, j.contigEnds,
                                               j.sectionContigNum, j.alignment, j.alignStartCol, j.alignEndCol,
                                               seqNum);
                    sec += std::chrono::duration<double>(Clock::now() - t0).count();
                    allocs += allocCount.load() - a0;
                }
            }
            // The driver's closing call writes the last ACE contig.
            const long a0 = allocCount.load();
            const Clock::time_point t0 = Clock::now();
            phase.addChordRegionsToACE(list->numScaffolds, nullptr, false, false, INTNULL, nullptr, 0, 0, 0);
            sec += std::chrono::duration<double>(Clock::now() - t0).count();
            allocs += allocCount.load() - a0;
            const int made = phase.aceStats.numReads - reads0;
            const std::string tag = pass == 0 ? "first" : "second";
            state.counters[tag + "Sec"] = sec;
            state.counters[tag + "Records"] = made;
            state.counters[tag + "Allocs"] = double(allocs);
            state.counters[tag + "AllocsPerRecord"] = double(allocs) / std::max(1, made);
        }
        phase.closeACEFiles();
        phase.commitResultFiles();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_AceWriterMapping)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
