// The contig phase on the detangle benchmark's graph (5.7 Mbp, 400,000 reads, planted repeats),
// aligned (VEL_BENCH_THREADS threads, default 16; the graph depends on timing unless 1) and
// detangled once before the timed part; the phase itself runs on the main thread. Counters:
// seconds of contig building, flip, marking, one ScaffoldIter pass, signals (and columns/s),
// read statistics; the signals pass's group calls alone (signalCallsSec: each section laid out
// again, its calls timed); the signals pass's sets that left out far rows (farDrops) and of these
// those laid out again (farRetries); peak resident memory added beyond the graph; allocations of
// each part, and of the iterator's sections after the first read section; the read store's
// decoded-read nodes after the iterator pass (readNodes); the peak memory beyond the graph
// reached by the end of each part; a digest of the signal histogram and the contigs' regions.
// Chaining over hand-made links is not measured here (the unit tests cover it).
// Each part's processor seconds of the main thread as <part>CpuSec, and restCpuSec; phaseSec and
// phaseCpuSec: the rest and the signals together.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set down for a quick run; VEL_BENCH_SIGNAL_ROUNDS
// runs the signals pass that many times and keeps the fastest; VEL_BENCH_ITER_ROUNDS runs the
// iterator pass that many times, the fastest as iterBestSec (iterSec stays the first pass).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <memory>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "PerfControl.h"
#include "RepeatSet.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "detangle/DetanglePhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Processor seconds of the calling thread: what a shared machine's load moves least.
double threadCpuSec() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

void BM_ContigPhase(benchmark::State& state) {
    AlignProject& p = *repeatSet().project;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(envInt("VEL_BENCH_THREADS", 16));
        PairwiseStats stats(run->store);
        alignTwice(*run, stats);
        {
            DetanglePhase phase(run->ctx.get(), run->matrix);
            phase.detangleGraph(true);
        }
        ChordMatrix* m = run->matrix;
        malloc_trim(0);
        resetPeak();
        const double before = statusMB("VmRSS:");
        state.counters["graphMB"] = before;
        perfControl("enable");
        state.ResumeTiming();

        long allocs = allocCount.load();
        double cpu0 = 0;  // threadCpuSec() where the section began
        auto section = [&](const char* name, Clock::time_point t0) {
            state.counters[std::string(name) + "Sec"] = since(t0);
            state.counters[std::string(name) + "CpuSec"] = threadCpuSec() - cpu0;
            const long now = allocCount.load();
            state.counters[std::string(name) + "Allocs"] = double(now - allocs);
            state.counters[std::string(name) + "PeakMB"] = statusMB("VmHWM:") - before;
            allocs = now;
        };
        {
            ContigPhase phase(run->ctx.get(), m, &stats);
            std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
            std::unique_ptr<Threshold> threshold(phase.threshold);
            Clock::time_point t0 = Clock::now();
            cpu0 = threadCpuSec();
            phase.asmBuildContigs();
            section("build", t0);
            t0 = Clock::now();
            cpu0 = threadCpuSec();
            phase.doFinalFlip();
            section("flip", t0);
            t0 = Clock::now();
            cpu0 = threadCpuSec();
            phase.markContigs();
            section("mark", t0);

            // One pass of sections; the first read section warms the iterator and job up.
            int64_t columns = 0, sections = 0, warmSections = 0;
            long warmAllocs = 0;
            auto iterPass = [&]() {
                columns = sections = warmSections = 0;
                warmAllocs = 0;
                ScaffoldIter it(m, list.get(), true, ScaffoldIter::ReadRandom);
                ScaffoldIterJob job;
                bool warm = false;
                while (it.hasMoreReadSections()) {
                    it.nextReadSection();
                    const long a0 = allocCount.load();
                    int64_t n = 0;
                    while (it.nextSection(&job)) {
                        columns += job.sectionEndCol - job.sectionStartCol;
                        n++;
                    }
                    sections += n;
                    if (warm) {
                        warmAllocs += allocCount.load() - a0;
                        warmSections += n;
                    }
                    warm = true;
                }
            };
            t0 = Clock::now();
            cpu0 = threadCpuSec();
            iterPass();
            section("iter", t0);
            // Further passes decode the same reads; the fastest of all is iterBestSec.
            state.counters["iterBestSec"] = state.counters["iterSec"].value;
            for (int round = 1; round < envInt("VEL_BENCH_ITER_ROUNDS", 1); round++) {
                t0 = Clock::now();
                iterPass();
                state.counters["iterBestSec"] = std::min(state.counters["iterBestSec"].value, since(t0));
            }
            allocs = allocCount.load();
            state.counters["readNodes"] = double(m->getSeqCache()->getNumNodes());
            state.counters["sections"] = double(sections);
            state.counters["iterAllocsPerWarmSection"] = warmSections > 0 ? double(warmAllocs) / double(warmSections) : 0;

            t0 = Clock::now();
            cpu0 = threadCpuSec();
            phase.newComputeSignals();
            section("signals", t0);
            // Further rounds give the same histogram; the fastest is kept (a shared machine is noisy).
            for (int round = 1; round < envInt("VEL_BENCH_SIGNAL_ROUNDS", 1); round++) {
                t0 = Clock::now();
                phase.newComputeSignals();
                state.counters["signalsSec"] = std::min(state.counters["signalsSec"].value, since(t0));
            }
            state.counters["signalColumnsPerSec"] = double(columns) / std::max(1e-9, state.counters["signalsSec"].value);
            state.counters["farDrops"] = double(phase.alignment->numFarDrops);
            state.counters["farRetries"] = double(phase.alignment->numFarRetries);
            state.counters["signalAllocsPerSection"] =
                sections > 0 ? state.counters["signalsAllocs"].value / double(sections) : 0;

            // The group calls alone: each section laid out as the signals pass does, its calls timed.
            {
                ScaffoldIter it(m, list.get(), true, ScaffoldIter::ReadRandom);
                ScaffoldIterJob job;
                Alignment& a = *phase.alignment;
                double calls = 0;
                while (it.hasMoreReadSections()) {
                    it.nextReadSection();
                    while (it.nextSection(&job)) {
                        a.set(m, job.regions, true, 1, job.sectionStartCol, job.sectionEndCol);
                        const Clock::time_point c0 = Clock::now();
                        a.computeConsensusSignals(job.sectionStartCol, job.sectionEndCol);
                        calls += since(c0);
                    }
                }
                state.counters["signalCallsSec"] = calls;
            }
            allocs = allocCount.load();

            t0 = Clock::now();
            cpu0 = threadCpuSec();
            phase.setAsmReadStats();
            section("readStats", t0);

            state.PauseTiming();
            {
                uint64_t h = 1469598103934665603ull;
                auto mix = [&](int64_t v) {
                    for (int i = 0; i < 8; i++) {
                        h ^= uint64_t(v >> (8 * i)) & 0xff;
                        h *= 1099511628211ull;
                    }
                };
                for (int32_t b : threshold->histogram) mix(b);
                for (const Scaffold* s : list->scaffolds) {
                    if (s == nullptr) continue;
                    for (const ChordRegion& r : s->regions) {
                        mix(r.chordId), mix(r.startCol), mix(r.endCol), mix(r.contigNum), mix(r.seqLen);
                        mix(r.depthBases), mix(r.depthSum), mix(r.flipFlag);
                    }
                }
                state.counters["digest"] = double(h >> 12);  // 52 bits: exact in a counter
            }
            state.counters["phaseMB"] = statusMB("VmHWM:") - before;
            state.counters["columns"] = double(columns);
            state.counters["contigs"] = double(list->scaffolds.size());
            state.counters["restSec"] = state.counters["buildSec"].value + state.counters["flipSec"].value +
                                        state.counters["markSec"].value + state.counters["iterSec"].value +
                                        state.counters["readStatsSec"].value;
            state.counters["restCpuSec"] = state.counters["buildCpuSec"].value + state.counters["flipCpuSec"].value +
                                           state.counters["markCpuSec"].value + state.counters["iterCpuSec"].value +
                                           state.counters["readStatsCpuSec"].value;
            // The phase's own operations; real_time also holds the group-calls pass and freeing the run.
            state.counters["phaseSec"] = state.counters["restSec"].value + state.counters["signalsSec"].value;
            state.counters["phaseCpuSec"] = state.counters["restCpuSec"].value + state.counters["signalsCpuSec"].value;
        }
        perfControl("disable");
        run.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ContigPhase)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
