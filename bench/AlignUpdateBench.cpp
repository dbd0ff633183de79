// Alignment merges into a growing chord graph: read-against-read alignments of 400-base
// simulated reads, each read merged on the earlier read it overlaps most, with the heap
// allocations of the merges counted after warm-up and the chord-node bytes per read.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ErrorReadSim.h"
#include "FlowSim.h"
#include "OverlapAlign.h"
#include "StoredReads.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "phases/AlignUpdate.h"
#include "AllocCounter.h"

namespace {

constexpr int GENOME = 100000;
constexpr int READS = 600;
constexpr int LEN = 400;

struct Workload {
    std::vector<ErrorRead> reads;
    std::vector<std::unique_ptr<DiffAlign>> aligns;  ///< one per merged read, in order
    std::vector<int> merged;                         ///< read index of each alignment
};

const Workload& workload() {
    static Workload w;
    if (!w.reads.empty()) return w;
    const std::string ref = FlowSim(41).randomSequence(GENOME);
    w.reads = simulateErrorReads(ref, 42, READS, LEN, LEN);
    for (size_t i = 1; i < w.reads.size(); i++) {
        size_t best = i;
        for (size_t j = 0; j < i; j++)
            if (trueOverlap(w.reads[j], w.reads[i]) >= 80 &&
                (best == i || trueOverlap(w.reads[j], w.reads[i]) > trueOverlap(w.reads[best], w.reads[i])))
                best = j;
        if (best == i) continue;
        std::unique_ptr<DiffAlign> a(new DiffAlign());
        // Read ids are the read indexes (the graph's reads are added in order from id 0).
        if (!overlapAlign(w.reads[i].bases, int(i), w.reads[best].bases, int(best), 0,
                          w.reads[i].reverse != w.reads[best].reverse, false, *a))
            continue;
        w.aligns.push_back(std::move(a));
        w.merged.push_back(int(i));
    }
    return w;
}

struct Graph {
    ChordGraphSetup g{true};
    std::unique_ptr<AlignUpdate> update;
    explicit Graph(const Workload& w) {
        std::vector<std::string> bases;
        for (const ErrorRead& r : w.reads) bases.push_back(r.bases);
        addStoredReads(g, bases);
        update.reset(new AlignUpdate(g.matrix, nullptr));
    }
    long nodes() const {
        long n = 0;
        for (int c = 0; c < g.matrix->getNumChords(); c++)
            if (Chord* ch = g.matrix->getChord(c)) n += ch->getNumNodes();
        return n;
    }
};

void BM_UpdateChordsGrowing(benchmark::State& state) {
    const Workload& w = workload();
    std::unique_ptr<Graph> graph(new Graph(w));
    // Warm-up: one whole graph, so every per-thread buffer has grown.
    for (auto& a : w.aligns) graph->update->updateChords(nullptr, nullptr, a.get(), false, false, false, nullptr, nullptr);
    const double nodeBytes = double(graph->nodes()) * sizeof(ChordNode) / double(w.aligns.size() + 1);
    graph.reset(new Graph(w));
    size_t k = 0;
    long allocs = 0, updates = 0;
    for (auto _ : state) {
        if (k == w.aligns.size()) {
            state.PauseTiming();
            graph.reset(new Graph(w));
            k = 0;
            state.ResumeTiming();
        }
        const long before = allocCount.load(std::memory_order_relaxed);
        graph->update->updateChords(nullptr, nullptr, w.aligns[k++].get(), false, false, false, nullptr, nullptr);
        allocs += allocCount.load(std::memory_order_relaxed) - before;
        updates++;
    }
    state.SetItemsProcessed(updates);
    state.counters["allocs/update"] = double(allocs) / double(updates);
    state.counters["nodeBytes/read"] = nodeBytes;
}
BENCHMARK(BM_UpdateChordsGrowing)->Unit(benchmark::kMicrosecond);

// The same alignments applied again to the finished graph: every pair already agrees.
void BM_UpdateChordsSettled(benchmark::State& state) {
    const Workload& w = workload();
    Graph graph(w);
    for (auto& a : w.aligns) graph.update->updateChords(nullptr, nullptr, a.get(), false, false, false, nullptr, nullptr);
    for (auto& a : w.aligns) graph.update->updateChords(nullptr, nullptr, a.get(), false, false, false, nullptr, nullptr);
    size_t k = 0;
    long allocs = 0, updates = 0;
    for (auto _ : state) {
        const long before = allocCount.load(std::memory_order_relaxed);
        graph.update->updateChords(nullptr, nullptr, w.aligns[k].get(), false, false, false, nullptr, nullptr);
        allocs += allocCount.load(std::memory_order_relaxed) - before;
        updates++;
        k = (k + 1) % w.aligns.size();
    }
    state.SetItemsProcessed(updates);
    state.counters["allocs/update"] = double(allocs) / double(updates);
}
BENCHMARK(BM_UpdateChordsSettled)->Unit(benchmark::kMicrosecond);

}  // namespace
