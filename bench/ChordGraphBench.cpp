// Laying simulated reads into an assembly chord graph, and filling subject windows from chords
// and from packed bases. Reads and their alignments to the genome are made before timing.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ChordLayout.h"
#include "FlowSim.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "overlap/SeqRegions.h"
#include "readstore/SeqCache.h"

namespace {

constexpr int kGenomeLength = 5700000;
constexpr int kReads = 400000;       // about 16x at a mean length of 230
constexpr int kBasesPerChord = 700;

/// One stretch of a read ready for addSeqToChord.
struct Stretch {
    int read;  ///< index into the alignments
    LayoutPiece piece;
    stringbuffer text;
};

// Element i of aligns and of bases is the same read, and Stretch::read indexes both. The whole set
// is built once and shared by the benchmarks; only the seqId of the alignments changes afterwards,
// with each new graph.
struct BenchData {
    std::string genome;
    std::vector<Stretch> stretches;
    std::vector<GenomeAlignment> aligns;
    std::vector<std::string> bases;
    std::unique_ptr<ChordLayout> layout;
    size_t chordBytes = 0;  ///< heap taken by the chords when first built
};

size_t heapInUse();

BenchData& data() {
    static BenchData* d = [] {
        BenchData* b = new BenchData;
        FlowSimOptions opt;
        opt.meanLength = 230;
        opt.sdLength = 30;
        opt.minLength = 80;
        opt.numFlows = 600;
        FlowSim sim(2027, opt);
        b->genome = sim.randomSequence(kGenomeLength);
        sim.addReference("genome", b->genome);
        b->layout.reset(new ChordLayout(b->genome, kBasesPerChord));
        b->aligns.reserve(kReads);
        b->bases.reserve(kReads);
        for (int i = 0; i < kReads; i++) {
            SimRead r = sim.read();
            std::string s = r.clippedBases();
            // Reads dropped here or below leave fewer than kReads in the set, which is why the
            // counters divide by aligns.size().
            if (s.size() < 40) continue;
            GenomeAlignment a;
            // The read is aligned near its known origin only, from 3 bases before it to 12 past
            // its end: a read from 1000 of length 230 is tried against 997 to 1242.
            if (!ChordLayout::align(b->genome, r.origin.start - 3, r.origin.start + r.origin.length + 12, s,
                                    r.origin.reverse, 10, a))
                continue;
            if (!b->layout->addInsertions(a)) continue;
            // Both lists grow only after the alignment and its insertions are accepted, which
            // keeps their indices in step.
            b->aligns.push_back(std::move(a));
            b->bases.push_back(std::move(s));
        }
        // Columns exist once the insertions are known: cut the alignments into stretches against
        // a first copy of the chords (every fresh graph numbers its chords alike).
        {
            ChordGraphSetup scratch(true);
            const size_t before = heapInUse();
            b->layout->buildChords(*scratch.matrix);
            b->chordBytes = heapInUse() - before;  // the process's first chords: nothing pooled yet
            std::vector<LayoutPiece> ps;
            for (size_t i = 0; i < b->aligns.size(); i++) {
                b->layout->pieces(b->aligns[i], ps);
                for (const LayoutPiece& p : ps) {
                    b->stretches.push_back(Stretch{int(i), p, stringbuffer(p.gapped.c_str())});
                    // The gapped bases now live in text, which is what addSeqToChord is given;
                    // later code uses only the piece's chord, offset, length and positions.
                    b->stretches.back().piece.gapped = std::string();
                }
            }
        }
        return b;
    }();
    return *d;
}

// uordblks is the bytes in allocated blocks of malloc's arenas, so the difference of two readings
// is the growth between them. Blocks that malloc maps directly are counted in another field,
// hblkhd.
size_t heapInUse() { return mallinfo2().uordblks; }

/// A graph with every read entry and the genome's chords (no read laid yet).
std::unique_ptr<ChordGraphSetup> emptyGraph(size_t& columns) {
    BenchData& d = data();
    std::unique_ptr<ChordGraphSetup> g(new ChordGraphSetup(true));
    // The ids belong to the graph being built and overwrite those of the graph before, so the
    // shared alignments fit only the latest graph.
    for (size_t i = 0; i < d.aligns.size(); i++) d.aligns[i].seqId = g->addRead(int(d.bases[i].size()));
    d.layout->buildChords(*g->matrix);
    columns = 0;
    for (int id : d.layout->chordIds) columns += size_t(g->matrix->getChord(id)->getLength());
    return g;
}

void BM_LayReads(benchmark::State& state) {
    BenchData& d = data();
    for (auto _ : state) {
        state.PauseTiming();
        size_t columns = 0;
        std::unique_ptr<ChordGraphSetup> g = emptyGraph(columns);
        ChordMatrix* m = g->matrix;
        // Taken after the chords are built, so bytesPerRead holds only what laying the reads adds.
        const size_t afterChords = heapInUse();
        bool refused = false;
        state.ResumeTiming();
        for (const Stretch& s : d.stretches) {
            const LayoutPiece& p = s.piece;
            // The call stands on the right of |=, which does not short-circuit: one refusal is
            // remembered and the remaining stretches are still laid.
            refused |= !m->addSeqToChord(m->getChord(p.chordId), p.offset, p.length, d.aligns[size_t(s.read)].seqId,
                                         p.startPos, p.endPos, s.text);
        }
        state.PauseTiming();
        if (refused) state.SkipWithError("a read was refused");
        const size_t afterReads = heapInUse();
        size_t logRecords = 0, nodes = 0;
        for (int id : d.layout->chordIds) {
            Chord* c = g->matrix->getChord(id);
            nodes += size_t(c->getNumNodes());
            // The depth-change records form a linked list per chord, counted here so that their
            // bytes can be taken out of bytesPerRead.
            for (Ptr<Chord::DiffCnt> r = c->diffCnts; r != nullptr; r = r->next) logRecords++;
        }
        const double reads = double(d.aligns.size());
        const double logBytes = 8.0 * double(logRecords);
        state.counters["reads"] = reads;
        state.counters["nodesPerRead"] = double(nodes) / reads;
        // The log is charged at 8 bytes a record: with growth of 100 MB and 1,000,000 records, 92
        // MB is shared among the reads.
        state.counters["bytesPerRead"] = (double(afterReads - afterChords) - logBytes) / reads;
        // The chords' size comes from the first build in data(), not from this graph, since later
        // graphs may reuse pooled memory; the columns are this graph's.
        state.counters["bytesPerColumn"] = double(d.chordBytes) / double(columns);
        state.counters["logBytes"] = logBytes;
        state.counters["columns"] = double(columns);
        // Freed while the clock is stopped, so tearing down the graph does not count as laying
        // reads.
        g.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(d.aligns.size()));
}
BENCHMARK(BM_LayReads)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Windows of 64 reads at a time; the reads are whole in chords (marked complete) or packed.
void fillWindows(benchmark::State& state, bool fromChords) {
    BenchData& d = data();
    size_t columns = 0;
    std::unique_ptr<ChordGraphSetup> g = emptyGraph(columns);
    const int n = int(d.aligns.size());
    if (fromChords) {
        // Relies on emptyGraph() having just stored this graph's ids in the alignments. The reads
        // are marked complete only after the last one is laid.
        for (const GenomeAlignment& a : d.aligns) d.layout->layRead(*g->matrix, a);
        for (int i = 0; i < n; i++) g->store->setSeqComplete(d.aligns[size_t(i)].seqId);
    } else {
        for (int i = 0; i < n; i++)
            g->store->packedReads.setSequence(d.aligns[size_t(i)].seqId, int(d.bases[size_t(i)].size()),
                                              d.bases[size_t(i)].c_str(), nullptr);
    }
    // The same seed in both modes draws the same reads and start positions, so the two benchmarks
    // fill the same sequence of windows and differ only in the source of the bases.
    std::mt19937 rng(7);
    SeqRegions regions;
    int64_t windows = 0;
    for (auto _ : state) {
        regions.clear();
        for (int k = 0; k < 64; k++) {
            const GenomeAlignment& a = d.aligns[rng() % uint32_t(n)];
            // The start is 1 to 20 (a remainder of 19 gives 20) and the end is the read's length,
            // so windows begin at varied places within the packed bytes or chord nodes.
            regions.addWindow(a.seqId, 1 + int(rng() % 20), a.readLength);
        }
        if (fromChords)
            g->matrix->fillSeqRegions(regions);
        else
            g->store->fillSeqRegionsFromSeqBases(regions);
        benchmark::DoNotOptimize(regions.chunks.data());
        // Items are windows, not rounds: 10 rounds report 640.
        windows += 64;
    }
    state.SetItemsProcessed(windows);
}

void BM_FillWindowsFromChords(benchmark::State& state) { fillWindows(state, true); }
void BM_FillWindowsFromPackedBases(benchmark::State& state) { fillWindows(state, false); }
BENCHMARK(BM_FillWindowsFromChords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillWindowsFromPackedBases)->Unit(benchmark::kMicrosecond);

}  // namespace
