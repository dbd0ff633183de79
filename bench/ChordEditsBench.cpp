// Chord split plus concatenation and realignment on full-length chords of depth 16, with the
// heap allocations counted after warm-up.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "util/IntNull.h"
#include "AllocCounter.h"

namespace {

constexpr int COLS = 998;
constexpr int DEPTH = 16;

/// A chord of random columns holding DEPTH reads over all of them, each with a few mismatches.
Chord* deepChord(ChordGraphSetup& g) {
    // The fixed seed gives the same columns and mismatches on each call, so both benchmarks work
    // on equal chords.
    std::mt19937 rng(7);
    std::string cols;
    for (int i = 0; i < COLS; i++) cols += "ACGT"[rng() % 4];
    stringbuffer sb(cols.c_str());
    Chord* c = new Chord(INTNULL, COLS, sb, {}, true);
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    for (int k = 0; k < DEPTH; k++) {
        std::string row = cols;
        for (int d = 0; d < 5; d++) {
            // A drawn A becomes C and another base becomes A, so each draw changes the row. A
            // column drawn twice can return to its base (C to A to C), hence at most five
            // mismatches.
            char& ch = row[rng() % COLS];
            ch = ch == 'A' ? 'C' : 'A';
        }
        const int id = g.addRead(COLS);
        // Read positions count from 1 with the end one past the last base: 998 columns without
        // gaps span 1 to 999.
        g.matrix->addSeqToChord(c, 0, COLS, id, 1, COLS + 1, stringbuffer(row.c_str()));
    }
    return c;
}

void BM_SplitConcat(benchmark::State& state) {
    ChordGraphSetup g(true);
    Chord* c = deepChord(g);
    // The split is an argument of the join, so it runs first. These twenty rounds come before the
    // counter is read and stay out of allocsPerIter.
    for (int i = 0; i < 20; i++) g.matrix->concatChords(c, 0, g.matrix->splitChord(c, COLS / 2, 0, false), 0, false);
    const long before = allocCount.load();
    for (auto _ : state) {
        Chord* right = g.matrix->splitChord(c, COLS / 2, 0, false);
        // Joining the right part back lets the next round split at column 499 again.
        g.matrix->concatChords(c, 0, right, 0, false);
    }
    state.counters["allocsPerIter"] = double(allocCount.load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void BM_RealignChord(benchmark::State& state) {
    ChordGraphSetup g(true);
    Chord* c = deepChord(g);
    std::vector<std::pair<int, std::pair<int, int>>> moves;
    moves.reserve(4096);
    for (int i = 0; i < 5; i++) {
        // Set before each call, so a round does not depend on how the previous one left the flag.
        c->modified = true;
        g.matrix->realignChord(c, moves);
    }
    const long before = allocCount.load();
    for (auto _ : state) {
        // clear() keeps the reserved capacity, so the list itself need not allocate anew in each
        // round.
        moves.clear();
        c->modified = true;
        benchmark::DoNotOptimize(g.matrix->realignChord(c, moves));
    }
    state.counters["allocsPerIter"] = double(allocCount.load() - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SplitConcat)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealignChord)->Unit(benchmark::kMicrosecond);
