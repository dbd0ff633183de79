// The ACE writers over a simulated run, mapping and de novo: one ordered section walk sets up
// every section (untimed) and hands it to the writer, twice over the same scaffolds with one
// output phase. The first pass makes the read records (an ACE contig keeps its records until
// it is written); the second reuses them from the pool, which shows the writer's steady state.
// Counters per pass: seconds, read records made, allocations and allocations per record.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set (defaults: 40,000 reads, 570 kbp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "FinishedState.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "detangle/DetanglePhase.h"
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

/// Two ordered passes of the writer over the phase's scaffolds; counters per pass.
void twoPasses(benchmark::State& state, AlignProject::Run& run, ScaffoldList* list, OutputPhase& phase,
               bool mapping) {
    std::unique_ptr<ScaffoldIterJob> job(new ScaffoldIterJob());
    std::vector<int> posMap;
    int seqNum = 0;
    for (int pass = 0; pass < 2; pass++) {
        double sec = 0;
        long allocs = 0;
        const int reads0 = phase.aceStats.numReads;
        int made = 0;
        auto timed = [&](auto&& f) {
            const long a0 = allocCount.load();
            const Clock::time_point t0 = Clock::now();
            f();
            sec += std::chrono::duration<double>(Clock::now() - t0).count();
            allocs += allocCount.load() - a0;
        };
        ScaffoldIter it(run.matrix, list, true, ScaffoldIter::ReadRandom);
        while (it.hasMoreReadSections()) {
            it.nextReadSection();
            while (it.nextSection(job.get())) {
                job->jobNum = ++seqNum;
                phase.setupAlignmentObject(job.get());
                const ScaffoldIterJob& j = *job;
                if (j.alignEndCol == 0) continue;
                if (mapping) {
                    timed([&] {
                        phase.addChordRegionsToACE(j.scaffoldId, j.extTargetRegion, j.sectionInContig, j.contigEnds,
                                                   j.sectionContigNum, j.alignment, j.alignStartCol, j.alignEndCol,
                                                   j.jobNum);
                    });
                    continue;
                }
                if (!j.sectionInContig || j.alignment == nullptr) continue;
                posMap.assign(size_t(j.alignment->getNumCols()), 0);  // BAM is off: positions unused
                const int before = phase.aceStats.numReads;
                timed([&] {
                    phase.addChordRegionsToACEAssy(j.scaffoldId, j.sectionContigNum, j.sectionInContig, j.contigEnds,
                                                   j.alignment, j.alignStartCol, j.alignEndCol, j.aceSegments,
                                                   j.jobNum, posMap);
                });
                made += std::max(0, phase.aceStats.numReads - before);
            }
        }
        if (mapping) {
            // The driver's closing call writes the last ACE contig.
            timed([&] {
                phase.addChordRegionsToACE(list->numScaffolds, nullptr, false, false, INTNULL, nullptr, 0, 0, 0);
            });
            made = phase.aceStats.numReads - reads0;
        }
        const std::string tag = pass == 0 ? "first" : "second";
        state.counters[tag + "Sec"] = sec;
        state.counters[tag + "Records"] = made;
        state.counters[tag + "Allocs"] = double(allocs);
        state.counters[tag + "AllocsPerRecord"] = double(allocs) / std::max(1, made);
    }
}

void aceWriter(benchmark::State& state, bool mapping) {
    const int numReads = envInt("VEL_BENCH_READS", 40000);
    const int genome = envInt("VEL_BENCH_GENOME", 570000);
    AlignProject project(mapping, 7, genome, numReads, AlignProject::readOptions(250));
    for (auto _ : state) {
        state.PauseTiming();
        FinishedState f(state, project, mapping);
        f.closeMetrics();
        Context* ctx = f.ctx();
        ctx->aceMode = Context::ACE_FILE_MODE;
        ctx->bamFlag = false;

        OutputPhase phase(ctx, f.run->matrix, f.list.get(), f.threshold.get(), f.stats.get());
        phase.openACEFiles();
        twoPasses(state, *f.run, f.list.get(), phase, mapping);
        phase.closeACEFiles();
        phase.commitResultFiles();
        state.ResumeTiming();
    }
}

void BM_AceWriterMapping(benchmark::State& state) { aceWriter(state, true); }
void BM_AceWriterDenovo(benchmark::State& state) { aceWriter(state, false); }

}  // namespace

BENCHMARK(BM_AceWriterMapping)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AceWriterDenovo)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
