// The output phase alone on a finished run of simulated flowgram reads over a random genome:
// mapping (aligned, the contig phase's quick mapping scaffolds) or assembly (aligned,
// detangled, contigs built). The state is built untimed with 16 CPUs; the phase then runs with
// Args {CPUs, mapping 1 / assembly 0, ACE mode 0 / 1}. When the build has the section pipeline
// (OutputPhase::outputScaffolds) the phase runs whole; else the sections are walked on this
// thread (the workers' set-up timed apart) with the variant and contig index writers.
// Counters: seconds, result MB and MB per second, the peak resident memory the phase adds over
// the finished graph, allocations.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set (defaults: 40,000 reads, 570 kbp; the
// issue's set is 400,000 reads over 5.7 Mbp).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "FinishedState.h"
#include "ProcMemory.h"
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

/// Whether OutputPhase has the whole pipeline (outputScaffolds).
template <class P, class = void>
struct HasPipeline : std::false_type {};
template <class P>
struct HasPipeline<P, std::void_t<decltype(std::declval<P&>().outputScaffolds())>> : std::true_type {};

template <class P>
void runPipeline(P& phase, std::true_type) {
    phase.outputScaffolds();
}
template <class P>
void runPipeline(P&, std::false_type) {}

/// Bytes of the regular files directly in dir.
double dirBytes(const std::string& dir) {
    double total = 0;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    while (const dirent* e = readdir(d)) {
        struct stat st;
        const std::string path = dir + "/" + e->d_name;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) total += double(st.st_size);
    }
    closedir(d);
    return total;
}

/// Without the pipeline: the sections in order on this thread, the variant and contig index
/// writers after each set-up. Returns the sections walked.
int walkSections(OutputPhase& phase, double& setupSec, double& writersSec, long& writerAllocs) {
    phase.openDiffFiles();
    phase.openContigMetadataFiles();
    ScaffoldIter it(phase.chordMatrix, phase.scaffoldList, true, ScaffoldIter::ReadRandom);
    std::unique_ptr<ScaffoldIterJob> job(new ScaffoldIterJob());
    int sections = 0;
    while (it.hasMoreReadSections()) {
        it.nextReadSection();
        while (it.nextSection(job.get())) {
            job->jobNum = ++sections;
            const Clock::time_point s0 = Clock::now();
            phase.setupAlignmentObject(job.get());
            const Clock::time_point s1 = Clock::now();
            setupSec += std::chrono::duration<double>(s1 - s0).count();
            ScaffoldIterJob& j = *job;
            if (j.alignment == nullptr || j.alignEndCol <= j.alignStartCol) continue;
            const long a0 = allocCount.load();
            const OutputContig& c = *phase.curContig;
            const int offset = c.number == j.sectionContigNum ? int(c.consensus.size()) : 0;
            phase.outputContigSection(j.sectionInContig, j.contigEnds, 0, j.sectionContigNum, j.alignment,
                                      j.alignStartCol, j.alignEndCol);
            phase.outputContigMetadataSection(phase.curContig->number, j.sectionInContig, j.contigEnds, false,
                                              j.alignment, j.alignStartCol, j.alignEndCol);
            if (j.contigEnds) phase.curContig->open = false;
            if (j.fullAlignment)
                phase.outputDiffSection(j.sectionInContig, j.alignment, j.alignStartCol, j.alignEndCol, j.diffs,
                                        phase.curContig->number, offset);
            writersSec += std::chrono::duration<double>(Clock::now() - s1).count();
            writerAllocs += allocCount.load() - a0;
        }
    }
    phase.closeDiffFiles();
    phase.closeContigMetadataFiles();
    phase.commitResultFiles();
    return sections;
}

void BM_OutputPipeline(benchmark::State& state) {
    const int numReads = envInt("VEL_BENCH_READS", 40000);
    const int genome = envInt("VEL_BENCH_GENOME", 570000);
    const int cpus = int(state.range(0));
    const bool mapping = state.range(1) != 0;
    AlignProject project(mapping, 7, genome, numReads, AlignProject::readOptions(250));
    for (auto _ : state) {
        state.PauseTiming();
        FinishedState f(state, project, mapping);
        AlignProject::Run* run = f.run.get();
        PairwiseStats& stats = *f.stats;
        Context* ctx = f.ctx();
        std::unique_ptr<ScaffoldList>& list = f.list;
        std::unique_ptr<Threshold>& threshold = f.threshold;
        ctx->numCPU = cpus;
        ctx->aceMode = int32_t(state.range(2));
        mkdir(ctx->typeDir.c_str(), 0755);
        const double bytesBefore = dirBytes(ctx->typeDir);
        const double before = statusMB("VmRSS:");
        resetPeak();
        const long allocs0 = allocCount.load();
        state.ResumeTiming();

        // The phase.
        const Clock::time_point t0 = Clock::now();
        double setupSec = 0, writersSec = 0;
        long writerAllocs = 0;
        int sections = 0;
        {
            OutputPhase phase(ctx, run->matrix, list.get(), threshold.get(), &stats);
            if (HasPipeline<OutputPhase>::value)
                runPipeline(phase, HasPipeline<OutputPhase>());
            else
                sections = walkSections(phase, setupSec, writersSec, writerAllocs);
        }
        const double sec = std::chrono::duration<double>(Clock::now() - t0).count();

        state.PauseTiming();
        fclose(ctx->metricsFile);
        ctx->metricsFile = nullptr;
        const double bytes = dirBytes(ctx->typeDir) - bytesBefore;
        state.counters["pipeline"] = HasPipeline<OutputPhase>::value ? 1 : 0;
        state.counters["phaseSec"] = sec;
        state.counters["resultMB"] = bytes / 1e6;
        state.counters["MBPerSec"] = bytes / 1e6 / std::max(1e-9, sec);
        state.counters["addedMB"] = statusMB("VmHWM:") - before;
        state.counters["allocs"] = double(allocCount.load() - allocs0);
        if (!HasPipeline<OutputPhase>::value) {
            state.counters["sections"] = sections;
            state.counters["setupSec"] = setupSec;
            state.counters["writersSec"] = writersSec;
            state.counters["writerAllocsPerSection"] = double(writerAllocs) / std::max(1, sections);
        }
        state.ResumeTiming();
    }
}

}  // namespace

// {CPUs, mapping, ACE mode}
BENCHMARK(BM_OutputPipeline)
    ->ArgsProduct({{1, 4, 8}, {1, 0}, {0, 1}})
    ->ArgNames({"cpu", "mapping", "ace"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
