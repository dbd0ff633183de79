// The chord graph state file on the graph of simulated 16x reads of a 5.7 Mbp genome: writing,
// reading whole, and reading ten chords by their offsets.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SimAlignSetup.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "readstore/SeqCache.h"

namespace {

// The lengths are kept in read id order, so a fresh store can be given matching read entries
// before the chords that refer to them are read.
struct StateData {
    std::vector<int> lengths;
    std::unique_ptr<SimAlignSetup> sim;
    std::string path;
};

// Simulates the graph and writes its state file once, on first use. The read benchmarks share that
// file; BM_StateWrite writes to a different name and leaves it alone.
StateData& data() {
    static StateData* d = [] {
        StateData* s = new StateData;
        s->sim.reset(new SimAlignSetup(2027, 5700000, 16.0, 230, 700));
        SeqCache* store = s->sim->g.store;
        for (int id = 0; id < store->getNumSequences(); id++) s->lengths.push_back(store->getSeqLength(id));
        s->path = s->sim->g.dir.file(".ChordMatrixMetadata");
        s->sim->g.matrix->write(s->path);
        return s;
    }();
    return *d;
}

// A file that cannot be examined counts as 0 bytes.
double fileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0.0;
}

void BM_StateWrite(benchmark::State& state) {
    StateData& d = data();
    const std::string out = d.sim->g.dir.file("written");
    for (auto _ : state) d.sim->g.matrix->write(out);
    // Each round writes the same graph to the same name, so the size of the last file stands for
    // all rounds.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(out)));
    state.counters["fileMB"] = fileBytes(out) / 1e6;
}
BENCHMARK(BM_StateWrite)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StateReadWhole(benchmark::State& state) {
    StateData& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ChordGraphSetup> g(new ChordGraphSetup(true));
        // The read entries are made with the clock stopped; only reading the file is timed.
        for (int len : d.lengths) g->addRead(len);
        state.ResumeTiming();
        g->matrix->read(d.path);
        state.PauseTiming();
        g.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(d.path)));
}
BENCHMARK(BM_StateReadWhole)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StateReadTenByOffset(benchmark::State& state) {
    StateData& d = data();
    const int numChords = ChordMatrix::readNumChords(d.path);
    std::unique_ptr<ChordGraphSetup> g(new ChordGraphSetup(true));
    for (int len : d.lengths) g->addRead(len);
    int next = 0;
    std::vector<std::pair<int, uint64_t>> offs;
    for (auto _ : state) {
        state.PauseTiming();
        if (next + 10 > numChords) state.SkipWithError("out of chords");
        g->matrix->getChordCache()->reset(numChords);
        offs.clear();
        // % binds before +, so the ids are next plus 0, 37, 74 up to 333: from next = 5 they run
        // 5, 42, 79 to 338. The offsets start at 0.
        for (int i = 0; i < 10; i++) offs.emplace_back(next + 37 * i % numChords, 0);
        // next stays at most numChords - 401, so the furthest id, next + 333, stays below
        // numChords. This needs more than 400 chords.
        next = (next + 1) % (numChords - 400);
        state.ResumeTiming();
        // Both steps are timed: looking up the ten offsets, then reading the chords with the same
        // list.
        g->matrix->readChordOffsets(d.path, offs);
        g->matrix->read(d.path, offs);
    }
}
BENCHMARK(BM_StateReadTenByOffset)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
