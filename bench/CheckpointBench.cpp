// Checkpoint of a simulated assembly state: 400,000 flowgram reads of 220 bases (a 5.7 Mbp
// genome) in the read store, laid into the chord graph, with fresh run statistics. Time to
// write every state file (temporaries, sync, renames) and the bytes written.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "SimAlignSetup.h"
#include "driver/CheckpointPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Logger.h"

namespace {

constexpr int kGenome = 5700000;
constexpr int kReads = 400000;
constexpr int kLength = 220;

struct State {
    SimAlignSetup sim{2031, kGenome, double(kReads) * kLength / kGenome, kLength, 700};
    std::unique_ptr<PairwiseStats> stats;
    Logger logger;  // no targets: the checkpoint line goes nowhere
    State() {
        Context* ctx = sim.g.ctx.get();
        mkdir(ctx->typeDir.c_str(), 0755);
        ctx->logger = &logger;
        stats.reset(new PairwiseStats(sim.g.store));
    }
};

State& state() {
    static State* s = new State;
    return *s;
}

double stateBytes(const Context* ctx) {
    double total = 0;
    for (const std::string* p : {&ctx->sfmPath, &ctx->scmPath, &ctx->pairMetadataPath, &ctx->cmmPath,
                                 &ctx->repeatRegionMetadataPath, &ctx->chimericMetadataPath, &ctx->statsPath}) {
        struct stat st;
        if (stat(p->c_str(), &st) == 0) total += double(st.st_size);
    }
    return total;
}

void BM_Checkpoint(benchmark::State& bs) {
    State& s = state();
    Context* ctx = s.sim.g.ctx.get();
    for (auto _ : bs) {
        CheckpointPhase cp(ctx, s.sim.g.matrix, s.stats.get());
        cp.writeMetadata();
    }
    const double bytes = stateBytes(ctx);
    bs.counters["stateMB"] = bytes / 1e6;
    bs.counters["reads"] = s.sim.g.store->getNumSequences();
    bs.SetBytesProcessed(int64_t(bs.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Checkpoint)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
