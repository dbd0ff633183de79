// The align phase alone on a simulated bacterial read set: 400,000 reads of about 220 bases
// (16x) or 450 bases from a 5.7 Mbp genome, mapping at both lengths and de novo at 220, at 1, 4
// and 16 threads. Counters: reads
// per second per thread, the process's peak resident memory during the phase (MB) and that
// peak above the size at the phase's start (the imported project); mapping on several threads
// also the share of first-pass alignments computed ahead that the updates used.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set down for a quick run; VEL_BENCH_PERF_CTL
// (PerfControl.h) has perf record the phase only.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ChainN50.h"
#include "PerfControl.h"
#include "ProcMemory.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"

namespace {

int envInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

AlignProject& project(bool mapping, int meanLength) {
    static std::unique_ptr<AlignProject> p[2][2];
    std::unique_ptr<AlignProject>& slot = p[mapping ? 1 : 0][meanLength > 300 ? 1 : 0];
    if (!slot) {
        // Only one set on disk at a time.
        for (auto& byMode : p)
            for (auto& other : byMode) other.reset();
        FlowSimOptions o = AlignProject::readOptions(meanLength);
        o.sdLength = meanLength / 11;
        o.minLength = 100;
        slot.reset(new AlignProject(mapping, 57, envInt("VEL_BENCH_GENOME", 5700000), envInt("VEL_BENCH_READS", 400000),
                                    o, true));
        // The reads are in the project's file now; their simulation records only take room.
        std::vector<SimRead>().swap(slot->reads);
        malloc_trim(0);
    }
    return *slot;
}

void BM_AlignPhase(benchmark::State& state) {
    const bool mapping = state.range(0) == 1;
    const int threads = int(state.range(1));
    AlignProject& p = project(mapping, int(state.range(2)));
    int reads = 0;
    double peak = 0, before = 0, hits = 0, tasks = 0, withdrawn = 0;
    AlignProject::ChainFigures chains;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(threads);
        PairwiseStats stats(run->store);
        stats.resetReadFileList();
        reads = run->store->getNumSequences() - run->store->getNumRefSeq();
        // Every run starts as the first did: truncating the last run's pair alignment file (a few
        // hundred MB) would cost the later run's open and close a fifth of a second.
        unlink(run->ctx->pairAlignPath.c_str());
        malloc_trim(0);
        resetPeak();
        before = statusMB("VmRSS:");
        perfControl("enable");
        state.ResumeTiming();
        bool firstResult = false, firstChanged = false;
        if (!mapping) {
            AlignPhase phase(run->ctx.get(), run->matrix, &stats, true);
            firstResult = phase.alignReads(false, false);
            firstChanged = phase.alignmentsChanged;
        }
        {
            AlignPhase phase(run->ctx.get(), run->matrix, &stats, false);
            phase.alignReads(firstChanged, firstResult);
            hits = double(phase.mapPassOneHits);
            tasks = double(phase.mapPassOneHits + phase.mapPassOneMisses + phase.mapPassOneWithdrawn);
            withdrawn = double(phase.mapPassOneWithdrawn);
        }
        state.PauseTiming();
        perfControl("disable");
        peak = statusMB("VmHWM:");
        if (!mapping) chains = AlignProject::chainCoverage(run->matrix, p.genome, 0.999, 100);
        run.reset();
        state.ResumeTiming();
    }
    state.counters["reads"] = reads;
    state.counters["readsPerSecPerThread"] =
        benchmark::Counter(double(reads) * double(state.iterations()) / double(threads), benchmark::Counter::kIsRate);
    state.counters["peakMB"] = peak;
    state.counters["phaseMB"] = peak - before;  // above the imported read store and graph
    if (!mapping) {
        state.counters["chainN50"] = n50(chains.lengths, (long long)p.genome.size());
        state.counters["genomeFraction"] = chains.coverage;
        state.counters["identity"] = chains.identity;
        state.counters["misjoins"] = chains.misjoins;
    }
    if (mapping && tasks > 0) {
        // Mapping's first passes computed ahead: the share used, and the share taken back
        // before any aligner started it.
        state.counters["aheadUsed"] = hits / tasks;
        state.counters["aheadWithdrawn"] = withdrawn / tasks;
    }
}

}  // namespace

BENCHMARK(BM_AlignPhase)
    ->ArgNames({"mapping", "threads", "length"})
    ->Args({1, 1, 220})
    ->Args({1, 4, 220})
    ->Args({1, 16, 220})
    ->Args({1, 1, 450})
    ->Args({1, 4, 450})
    ->Args({1, 16, 450})
    ->Args({0, 1, 220})
    ->Args({0, 4, 220})
    ->Args({0, 16, 220})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);
