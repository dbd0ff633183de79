// Building the alignment of a stretch of about 1,000 columns and calling its consensus, at
// read depth 20 and 100 (simulated reads laid at their true places along a random genome); and
// the set and calls of a used range for the signals only.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "SimAlignSetup.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"

namespace {

std::atomic<long> gNews{0};

constexpr int kGenome = 12000;
constexpr int kPerChord = 500;  // two chords: a stretch of about 1,000 columns

struct BenchData {
    std::unique_ptr<SimAlignSetup> setup;
    Threshold thr;
};

BenchData& data(int depth) {
    static std::unique_ptr<BenchData> d20, d100;
    std::unique_ptr<BenchData>& d = depth == 20 ? d20 : d100;
    if (!d) {
        d = std::make_unique<BenchData>();
        d->setup = std::make_unique<SimAlignSetup>(41, kGenome, double(depth), 250, kPerChord, 0.5);
        Alignment a;
        d->thr.reset();
        const auto& regs = d->setup->regions;
        for (size_t i = 0; i + 1 < regs.size(); i += 2) {
            std::vector<ChordRegion> two(regs.begin() + long(i), regs.begin() + long(i) + 2);
            a.set(d->setup->g.matrix, two, true, 2);
            a.computeConsensusSignals();
            for (int c = 0; c < a.numCols; c = a.cols[size_t(c)].nmerEndCol + 1)
                if (a.getNumSignal(c) > 0) d->thr.addSignal(a.getSignal(c));
        }
        d->thr.computeDistribution();
    }
    return *d;
}

/// The stretches of two chords each, away from the genome's thinly covered ends.
std::vector<std::vector<ChordRegion>> stretches(const BenchData& d) {
    std::vector<std::vector<ChordRegion>> out;
    const auto& regs = d.setup->regions;
    for (size_t i = 2; i + 3 < regs.size(); i += 2) out.emplace_back(regs.begin() + long(i), regs.begin() + long(i) + 2);
    return out;
}

void run(benchmark::State& state, bool withSet) {
    BenchData& d = data(int(state.range(0)));
    const auto list = stretches(d);
    Alignment a;
    // Warm-up: every buffer reaches its size.
    for (const auto& s : list) {
        a.set(d.setup->g.matrix, s, true, 2);
        a.computeConsensus(&d.thr);
    }
    long cols = 0, cells = 0;
    const long newsBefore = gNews.load();
    size_t k = 0;
    for (auto _ : state) {
        const auto& s = list[k++ % list.size()];
        if (withSet || k <= list.size()) {
            if (!withSet) state.PauseTiming();
            a.set(d.setup->g.matrix, s, true, 2);
            if (!withSet) state.ResumeTiming();
        }
        a.computeConsensus(&d.thr);
        cols += a.numCols;
        cells += long(a.numRows) * a.numCols;
        benchmark::DoNotOptimize(a.cols.data());
    }
    state.counters["columns/s"] = benchmark::Counter(double(cols), benchmark::Counter::kIsRate);
    state.counters["rows"] = double(cells) / double(std::max(cols, 1L));
    state.counters["bytes/cell"] = double(sizeof(AlignCell));
    state.counters["allocs/iter"] = double(gNews.load() - newsBefore) / double(state.iterations());
}

void BM_SetAndConsensus(benchmark::State& state) { run(state, true); }

// As the contig phase's signals pass: three chords set for the middle one's columns in signal
// mode 1, the groups starting there called without a threshold.
void BM_SignalsUsedRange(benchmark::State& state) {
    BenchData& d = data(int(state.range(0)));
    const auto& regs = d.setup->regions;
    std::vector<std::vector<ChordRegion>> list;
    for (size_t i = 2; i + 4 < regs.size(); i += 3) list.emplace_back(regs.begin() + long(i), regs.begin() + long(i) + 3);
    auto pass = [&](Alignment& a, const std::vector<ChordRegion>& s) {
        const int from = s[0].length(), to = from + s[1].length();
        a.set(d.setup->g.matrix, s, true, 1, from, to);
        a.computeConsensusSignals(from, to);
        return to - from;
    };
    Alignment a;
    for (const auto& s : list) pass(a, s);
    long cols = 0;
    const long newsBefore = gNews.load();
    size_t k = 0;
    for (auto _ : state) {
        cols += pass(a, list[k++ % list.size()]);
        benchmark::DoNotOptimize(a.cols.data());
    }
    state.counters["columns/s"] = benchmark::Counter(double(cols), benchmark::Counter::kIsRate);
    state.counters["allocs/iter"] = double(gNews.load() - newsBefore) / double(state.iterations());
}
void BM_ConsensusOnly(benchmark::State& state) { run(state, false); }

}  // namespace

// Counts every heap allocation of the process (operator new and the shared allocation helpers
// both end in malloc or realloc), so that allocation after warm-up shows.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_realloc(void*, size_t);
void* __libc_calloc(size_t, size_t);
void* malloc(size_t n) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* realloc(void* p, size_t n) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void* calloc(size_t k, size_t n) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(k, n);
}
}

BENCHMARK(BM_SetAndConsensus)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConsensusOnly)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalsUsedRange)->Arg(20)->Unit(benchmark::kMicrosecond);
