// The chord graph state file on the graph of simulated 16x reads of a 5.7 Mbp genome: writing,
// reading whole, and reading ten chords by their offsets.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "ChordLayout.h"
#include "FlowSim.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"

namespace {

constexpr int kGenomeLength = 5700000;
constexpr int kReads = 400000;
constexpr int kBasesPerChord = 700;

struct StateData {
    std::vector<int> lengths;
    std::unique_ptr<ChordGraphSetup> graph;
    std::string path;
};

StateData& data() {
    static StateData* d = [] {
        StateData* s = new StateData;
        FlowSimOptions opt;
        opt.meanLength = 230;
        opt.sdLength = 30;
        opt.minLength = 80;
        opt.numFlows = 600;
        FlowSim sim(2027, opt);
        const std::string genome = sim.randomSequence(kGenomeLength);
        sim.addReference("genome", genome);
        ChordLayout layout(genome, kBasesPerChord);
        std::vector<GenomeAlignment> aligns;
        for (int i = 0; i < kReads; i++) {
            SimRead r = sim.read();
            const std::string b = r.clippedBases();
            if (b.size() < 40) continue;
            GenomeAlignment a;
            if (!ChordLayout::align(genome, r.origin.start - 3, r.origin.start + r.origin.length + 12, b,
                                    r.origin.reverse, 10, a))
                continue;
            if (!layout.addInsertions(a)) continue;
            aligns.push_back(std::move(a));
            s->lengths.push_back(int(b.size()));
        }
        s->graph.reset(new ChordGraphSetup(true));
        for (size_t i = 0; i < aligns.size(); i++) aligns[i].seqId = s->graph->addRead(s->lengths[i]);
        layout.buildChords(*s->graph->matrix);
        for (const GenomeAlignment& a : aligns) layout.layRead(*s->graph->matrix, a);
        s->path = s->graph->dir.file(".ChordMatrixMetadata");
        s->graph->matrix->write(s->path);
        return s;
    }();
    return *d;
}

double fileBytes(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? double(st.st_size) : 0.0;
}

void BM_StateWrite(benchmark::State& state) {
    StateData& d = data();
    const std::string out = d.graph->dir.file("written");
    for (auto _ : state) d.graph->matrix->write(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileBytes(out)));
    state.counters["fileMB"] = fileBytes(out) / 1e6;
}
BENCHMARK(BM_StateWrite)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_StateReadWhole(benchmark::State& state) {
    StateData& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<ChordGraphSetup> g(new ChordGraphSetup(true));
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
        for (int i = 0; i < 10; i++) offs.emplace_back(next + 37 * i % numChords, 0);
        next = (next + 1) % (numChords - 400);
        state.ResumeTiming();
        g->matrix->readChordOffsets(d.path, offs);
        g->matrix->read(d.path, offs);
    }
}
BENCHMARK(BM_StateReadTenByOffset)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
