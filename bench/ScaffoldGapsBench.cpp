// Detangling's scaffold-gap passes (level 4, phases 1 and 2) on the main thread, after an untimed
// alignment on VEL_BENCH_THREADS threads (default 4) and an untimed detangling of the graph:
// 400,000 reads of about 220 bases from a 5.7 Mbp genome with planted repeats, a fifth of them
// paired (fragments 3000 +- 300), joining on (stopjoin); BM_ScaffoldGaps/0 without and /1 with
// large-genome mode (the sub-assembly of unaligned mates).
// Counters: seconds of the temporary pair scaffolds, of the first gap pass, of the sub-assembly
// pass, of the joining and of all; gap regions, gaps recorded, joins made; allocations of the
// first gap pass when run again over the same scaffolds (per gap region: the pass's scratch is
// warm); peak resident memory beyond the graph. VEL_BENCH_READS and VEL_BENCH_GENOME scale the
// set down.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "ProcMemory.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "detangle/DetanglePhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int envInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

/// A random genome with seven 5 kb and thirty 1.3 kb planted repeats.
std::string repeatGenome(FlowSim& sim, int length) {
    std::string g = sim.randomSequence(size_t(length));
    const std::string big = sim.randomSequence(5000), small = sim.randomSequence(1300);
    const int n = 37;
    for (int i = 0; i < n; i++) {
        const int len = i < 7 ? 5000 : 1300;
        const int at = int((long long)length * (i + 1) / (n + 1));
        if (at + len < length) g.replace(size_t(at), size_t(len), i < 7 ? big : small);
    }
    return g;
}

AlignProject& pairedSet() {
    static std::unique_ptr<AlignProject> p;
    if (p) return *p;
    const int genomeLength = envInt("VEL_BENCH_GENOME", 5700000);
    const int numReads = envInt("VEL_BENCH_READS", 400000);
    FlowSimOptions o = AlignProject::readOptions(220);
    o.sdLength = 20;
    o.minLength = 100;
    p.reset(new AlignProject(false, 67, 1000, 10, o));
    std::mt19937 rng(71);
    const std::string g = repeatGenome(p->sim, genomeLength);
    std::vector<std::pair<std::string, std::string>> inserts;
    inserts.reserve(size_t(numReads));
    const int numPairs = numReads / 5;
    std::normal_distribution<double> plain(220, 20);
    for (int i = 0; i < numReads - numPairs; i++) {
        const int l = std::max(100, std::min(450, int(plain(rng))));
        const int at = std::uniform_int_distribution<int>(0, genomeLength - l)(rng);
        std::string in = g.substr(size_t(at), size_t(l));
        if (rng() & 1) in = revComp(in);
        inserts.emplace_back("r" + std::to_string(i), in);
    }
    // Paired reads: the fragment's end, the linker, its start (reverse-complemented and swapped
    // on the other strand).
    std::normal_distribution<double> frag(3000, 300), len(260, 20);
    for (int i = 0; i < numPairs; i++) {
        const int f = int(frag(rng));
        const int halves = std::max(80, int(len(rng)) - int(std::char_traits<char>::length(FlowSim::kLinker)));
        const int a = std::uniform_int_distribution<int>(40, halves - 40)(rng), b = halves - a;
        const int at = std::uniform_int_distribution<int>(0, genomeLength - f)(rng);
        const std::string endPart = g.substr(size_t(at + f - a), size_t(a)), startPart = g.substr(size_t(at), size_t(b));
        inserts.emplace_back("p" + std::to_string(i), (rng() & 1) ? endPart + FlowSim::kLinker + startPart
                                                                  : revComp(startPart) + FlowSim::kLinker +
                                                                        revComp(endPart));
    }
    p->setGenomeAndReads(g, inserts);
    std::vector<SimRead>().swap(p->reads);
    p->pairedEnd = true;
    malloc_trim(0);
    return *p;
}

void align(AlignProject::Run& run, PairwiseStats& stats) {
    stats.resetReadFileList();
    bool firstResult, firstChanged;
    {
        AlignPhase phase(run.ctx.get(), run.matrix, &stats, true);
        firstResult = phase.alignReads(false, false);
        firstChanged = phase.alignmentsChanged;
    }
    AlignPhase phase(run.ctx.get(), run.matrix, &stats, false);
    phase.alignReads(firstChanged, firstResult);
}

int liveChords(ChordMatrix* m) {
    int n = 0;
    for (int id = 0; id < m->getNumChords(); id++)
        if (m->getChord(id) != nullptr) n++;
    return n;
}

void BM_ScaffoldGaps(benchmark::State& state) {
    AlignProject& p = pairedSet();
    const bool large = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(envInt("VEL_BENCH_THREADS", 4));
        PairwiseStats stats(run->store);
        align(*run, stats);
        Context* ctx = run->ctx.get();
        ChordMatrix* m = run->matrix;
        ctx->stopjoinFlag = true;
        ctx->largeGenome = false;
        {
            DetanglePhase phase(ctx, m);
            phase.detangleGraph(true);
        }
        ctx->numCPU = 1;
        ctx->largeGenome = large;
        state.counters["pairs"] = run->store->getNumPairs();
        malloc_trim(0);
        resetPeak();
        const double before = statusMB("VmRSS:");
        state.counters["graphMB"] = before;
        state.ResumeTiming();

        DetanglePhase phase(ctx, m);
        const Clock::time_point start = Clock::now();
        // Phase 1 in its parts, as detangleScaffoldGaps runs them.
        PairedEndInfo* pi = run->store->pairInfo;
        const std::vector<PairedEndInfo::PairedEndLibrary> libraries = pi->libraries;
        const std::vector<PairedEndLogLibrary> logLibraries = pi->logLibraries;
        Clock::time_point t0 = Clock::now();
        ContigPhase* view = new ContigPhase(ctx, m, nullptr);
        view->buildDetangleScaffolds();
        ScaffoldList* list = view->scaffoldList;
        delete view->threshold;
        view->threshold = nullptr;
        state.counters["viewSec"] = since(t0);
        int gaps = 0;
        for (Scaffold* s : list->scaffolds) {
            if (s == nullptr) continue;
            for (int j = 1; j + 1 < s->getNumRegions(); j++)
                if (s->regions[size_t(j)].scaffoldId != INTNULL && s->regions[size_t(j)].contigNum == INTNULL) gaps++;
        }
        state.counters["gaps"] = gaps;
        t0 = Clock::now();
        phase.detangleGapsOfScaffolds(list);
        state.counters["gapPassSec"] = since(t0);
        state.counters["gapPassUsPerGap"] = since(t0) * 1e6 / std::max(1, gaps);
        // Again over the same scaffolds: the scratch is warm, only the graph edits allocate.
        state.PauseTiming();
        {
            const size_t recorded = phase.scaffoldGapEnds.size();
            const long allocs = allocCount.load();
            phase.detangleGapsOfScaffolds(list);
            state.counters["gapPassAgainAllocsPerGap"] = double(allocCount.load() - allocs) / std::max(1, gaps);
            phase.scaffoldGapEnds.resize(recorded);
        }
        state.ResumeTiming();
        if (large) {
            t0 = Clock::now();
            phase.scaffoldGapEnds.clear();
            phase.subassembleScaffoldGaps(list);
            state.counters["subasmSec"] = since(t0);
        }
        delete list;
        view->scaffoldList = nullptr;
        delete view;
        pi->libraries = libraries;
        pi->logLibraries = logLibraries;
        state.counters["recorded"] = double(phase.scaffoldGapEnds.size());
        const int chordsBefore = liveChords(m);
        t0 = Clock::now();
        phase.joinScaffoldGaps();
        state.counters["joinSec"] = since(t0);
        state.counters["joinUsPerGap"] = since(t0) * 1e6 / std::max<size_t>(1, phase.scaffoldGapEnds.size());
        state.counters["chordsJoinDelta"] = liveChords(m) - chordsBefore;
        state.counters["totalSec"] = since(start);
        state.counters["peakMB"] = statusMB("VmHWM:") - before;

        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_ScaffoldGaps)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
