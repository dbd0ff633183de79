#pragma once
// A simulated project taken through the contig phase, ready for the output phase: reads aligned
// (de novo also detangled and contigs built, mapping the quick mapping scaffolds), consensus
// signals and thresholds computed. The metrics file is left open for the caller.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "AlignProject.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "detangle/DetanglePhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

struct FinishedState {
    std::unique_ptr<AlignProject::Run> run;
    std::unique_ptr<PairwiseStats> stats;
    std::unique_ptr<ContigPhase> contigs;
    std::unique_ptr<ScaffoldList> list;
    std::unique_ptr<Threshold> threshold;

    FinishedState(benchmark::State& state, AlignProject& project, bool mapping) {
        run = project.open(16);
        stats.reset(new PairwiseStats(run->store));
        stats->resetReadFileList();
        Context* c = ctx();
        c->metricsFile = fopen(project.fx.temp().file("metrics").c_str(), "w");
        {
            AlignPhase phase(c, run->matrix, stats.get(), false);
            if (!phase.alignReads(false, false)) state.SkipWithError("alignment failed");
        }
        if (!mapping) {
            DetanglePhase phase(c, run->matrix);
            phase.detangleGraph(true);
        }
        contigs.reset(new ContigPhase(c, run->matrix, stats.get()));
        if (mapping) {
            contigs->buildQuickMapScaffolds();
        } else {
            contigs->asmBuildContigs();
            contigs->doFinalFlip();
            contigs->markContigs();
        }
        contigs->newComputeSignals();
        // The phase leaves both to its caller.
        list.reset(contigs->scaffoldList);
        threshold.reset(contigs->threshold);
    }

    Context* ctx() const { return run->ctx.get(); }
    void closeMetrics() {
        if (ctx()->metricsFile != nullptr) fclose(ctx()->metricsFile);
        ctx()->metricsFile = nullptr;
    }
};
