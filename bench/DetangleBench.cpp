// The detangle phase alone on the align phase's bacterial set (400,000 reads of about 220 bases
// from a 5.7 Mbp genome) with seven 5 kb and thirty 1.3 kb planted repeats, aligned once de
// novo (16 threads) before the timed part. Counters: main-thread seconds (the benchmark's own
// time), allocations and peak resident memory added by the phase, forked chord ends before and
// after, chain N50 against what the repeats allow, genome fraction, identity, indels per 100 kb
// and misjoins of the chains of one-to-one linked chords; then editGraph with 1,000 commands.
// VEL_BENCH_READS and VEL_BENCH_GENOME scale the set down for a quick run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ChainN50.h"
#include "AllocCounter.h"
#include "RepeatSet.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "detangle/DetanglePhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"

namespace {

int forkedEnds(const ChordMatrix* m) {
    int n = 0;
    for (int id = 0; id < m->getNumChords(); id++)
        if (const Chord* c = m->getChord(id)) n += (c->getNumEdges(0) >= 2) + (c->getNumEdges(1) >= 2);
    return n;
}

void BM_DetanglePhase(benchmark::State& state) {
    RepeatSet& set = repeatSet();
    AlignProject& p = *set.project;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(16);
        PairwiseStats stats(run->store);
        alignTwice(*run, stats);
        const int forkedBefore = forkedEnds(run->matrix);
        malloc_trim(0);
        resetPeak();
        const double before = statusMB("VmRSS:");
        const long allocsBefore = allocCount.load();
        state.ResumeTiming();
        {
            DetanglePhase phase(run->ctx.get(), run->matrix);
            phase.detangleGraph(true);
        }
        state.PauseTiming();
        state.counters["phaseMB"] = statusMB("VmHWM:") - before;
        state.counters["graphMB"] = before;
        state.counters["allocations"] = double(allocCount.load() - allocsBefore);
        state.counters["forkedBefore"] = forkedBefore;
        state.counters["forkedAfter"] = forkedEnds(run->matrix);
        const AlignProject::ChainFigures f = AlignProject::chainCoverage(run->matrix, p.genome, 0.999, 100);
        long long allowedTotal = 0;
        for (int l : set.allowed) allowedTotal += l;
        const int chainN50 = n50(f.lengths, (long long)p.genome.size());
        state.counters["chainN50"] = chainN50;
        state.counters["n50OfAllowed"] = double(chainN50) / std::max(1, n50(set.allowed, allowedTotal));
        state.counters["genomeFraction"] = f.coverage;
        state.counters["identity"] = f.identity;
        state.counters["indelsPer100kb"] = (1.0 - f.identity) * 100000.0;  // edits of either kind, an upper bound
        state.counters["misjoins"] = f.misjoins;
        for (int ci : f.misjoined) {
            fprintf(stderr, "misjoined chain of %d bases, %d chords; placed windows:", f.lengths[size_t(ci)],
                    int(f.chords[size_t(ci)].size()));
            for (const auto& sp : f.spans[size_t(ci)]) fprintf(stderr, " %d-%d", sp.first, sp.second);
            fprintf(stderr, "\n");
        }

        // 1,000 blow-out commands on single-chord contigs named by a hand-made index.
        const std::string dir = run->ctx->typeDir;
        mkdir(dir.c_str(), 0755);
        FILE* idx = fopen((dir + "/.EditIndexMetadata").c_str(), "w");
        FILE* cmds = fopen((dir + "/edits.txt").c_str(), "w");
        int written = 0;
        for (int id = 0; id < run->matrix->getNumChords() && written < 1000 && idx != nullptr && cmds != nullptr; id++) {
            const Chord* c = run->matrix->getChord(id);
            if (c == nullptr || c->getLength() == 0) continue;
            std::string cols(size_t(c->getLength()), 'N');
            fprintf(idx, "%d\t%d\t1\n%s\n%d\t0\t%d\n", written + 1, c->getLength(), cols.c_str(), id, c->getLength());
            fprintf(cmds, "B %d\n", ++written);
        }
        if (idx != nullptr) fclose(idx);
        if (cmds != nullptr) fclose(cmds);
        const std::string editPath = dir + "/edits.txt";
        DetanglePhase editor(run->ctx.get(), run->matrix);
        const auto t0 = std::chrono::steady_clock::now();
        editor.editGraph(editPath);
        state.counters["editSeconds1000"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_DetanglePhase)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
