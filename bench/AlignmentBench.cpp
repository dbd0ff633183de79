// Alignment::set over 1,000-column stretches of simulated reads (decoded with flows and
// qualities, output mode 2) at depth 20 and 100. Reads and chords are made before timing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "SimAlignSetup.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "AllocCounter.h"

namespace {

// The regions are used together with the matrix inside setup, so both are held here and live
// equally long.
struct Stretch {
    std::unique_ptr<SimAlignSetup> setup;
    std::vector<ChordRegion> regions;  ///< about 1,000 columns from the middle of the genome
    int columns = 0;
};

// Builds the set for a depth on first use and keeps it until the program ends; a non-null setup
// marks a filled entry. Adding another depth leaves earlier references valid, as std::map does not
// move its elements.
Stretch& stretch(int depth) {
    static std::map<int, Stretch> cache;
    Stretch& s = cache[depth];
    if (s.setup) return s;
    s.setup.reset(new SimAlignSetup(31, 8000, depth, 250, 500));
    const std::vector<ChordRegion>& all = s.setup->regions;
    for (size_t i = all.size() / 2; i < all.size() && s.columns < 1000; i++) {
        ChordRegion r = all[i];
        // Cuts the region that would pass 1,000 columns: with 700 taken, one of 500 columns keeps
        // its first 300. The total stays lower if the regions run out first.
        r.endCol = std::min(r.endCol, r.startCol + 1000 - s.columns);
        s.regions.push_back(r);
        s.columns += r.endCol - r.startCol;
    }
    return s;
}

// Counts vector capacity rather than size, so room kept from earlier growth is included.
size_t bytesHeld(const Alignment& a) {
    size_t n = a.rows.capacity() * sizeof(AlignRow) + a.cols.capacity() * sizeof(AlignColumn) +
               a.rowBuf.capacity() * sizeof(AlignCell) + size_t(a.numTrueRows) * (2 * sizeof(void*) + 4);
    return n + a.cellBytesHeld();
}

void BM_AlignmentSet(benchmark::State& state) {
    Stretch& s = stretch(int(state.range(0)));
    Alignment a;
    a.set(s.setup->g.matrix, s.regions, true, 2);  // warm-up: buffers grow, reads decoded
    // Read after the warm-up call, so news/set covers only the repeated calls on grown buffers.
    const long before = allocCount.load();
    for (auto _ : state) {
        a.set(s.setup->g.matrix, s.regions, true, 2);
        benchmark::DoNotOptimize(a.cols.data());
    }
    const double iters = double(state.iterations());
    state.SetItemsProcessed(int64_t(iters) * a.numCols);
    // kIsRate divides the total columns by the elapsed time.
    state.counters["columns/s"] = benchmark::Counter(iters * a.numCols, benchmark::Counter::kIsRate);
    state.counters["rows"] = a.numRows;
    state.counters["cells"] = double(a.numRows) * a.numCols;
    state.counters["cellBytes"] = double(sizeof(AlignCell));
    state.counters["bytes/cell"] = double(bytesHeld(a)) / (double(a.numRows) * a.numCols);
    state.counters["news/set"] = double(allocCount.load() - before) / iters;
}

BENCHMARK(BM_AlignmentSet)->Arg(20)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
