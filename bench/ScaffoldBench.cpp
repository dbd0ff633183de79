// Scaffolding, mapping scaffolds and isotigs, each timed on one thread after an untimed
// alignment (and detangling) on VEL_BENCH_THREADS threads (default 4):
// - BM_Scaffolds: 400,000 reads of about 220 bases from a 5.7 Mbp genome with planted
//   repeats, a fifth of them paired (fragments 3000 +- 300); contigs, then scaffolding (pairs,
//   pair flows, filtering, chaining, gap chains, flip and marks).
// - BM_MapScaffolds: the same genome as a reference, 400,000 unpaired reads mapped onto it;
//   buildMapScaffolds.
// - BM_Isotigs: 20,000 transcripts (10,000 genes of four exons, each with the full transcript
//   and one that skips its second exon) read at 8x; contigs, then isogroups and isotigs.
// Counters: seconds of each part, peak resident memory beyond the graph (MB and bytes a read),
// allocations; for isotigs a digest of the isotig list and the contig numbers; for mapping
// scaffolds a digest of the signal histogram and the regions, and the windows whose alignment left
// out far rows (and of these, those laid out again).
// VEL_BENCH_READS, VEL_BENCH_GENOME and VEL_BENCH_TRANSCRIPTS scale the sets down;
// VEL_BENCH_ISPLIT=1 splits the isotigs' contigs by depth first; VEL_BENCH_MAP_ROUNDS=n maps the
// scaffolds n more times on the same alignment and gives the fastest round.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "AllocCounter.h"
#include "PerfControl.h"
#include "ProcMemory.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "detangle/DetanglePhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

/// FNV-1a digest of the signal histogram and every scaffold region, to compare builds' results.
double resultDigest(const Threshold& thr, const ScaffoldList& list) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](int64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= uint64_t(v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    for (int32_t b : thr.histogram) mix(b);
    for (const Scaffold* s : list.scaffolds) {
        if (s == nullptr) continue;
        for (const ChordRegion& r : s->regions) {
            mix(r.chordId), mix(r.startCol), mix(r.endCol), mix(r.contigNum), mix(r.refStart), mix(r.refEnd);
            mix(r.seqLen), mix(r.depthBases), mix(r.depthSum), mix(r.inContig), mix(r.inTargetRegion), mix(r.flipFlag);
        }
    }
    return double(h >> 12);  // 52 bits: exact in a counter
}

/// FNV-1a digest of the isotig list (scaffold numbers, statuses and regions), every chord's contig
/// number and the contig renumbering, to compare builds' isotig results.
double isotigDigest(const ScaffoldList& list, ChordMatrix& matrix, const std::map<int, int>& contigIds) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](int64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= uint64_t(v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    auto mixRegion = [&](const ChordRegion& r) {
        mix(r.chordId), mix(r.startCol), mix(r.endCol), mix(r.scaffoldId), mix(r.contigNum), mix(r.seqLen);
        mix(r.depthBases), mix(r.depthSum), mix(r.otherId), mix(r.inContig), mix(r.flipFlag);
    };
    for (const Scaffold* s : list.scaffolds) {
        if (s == nullptr) {
            mix(-1);
            continue;
        }
        mix(s->id), mix(s->isogroupNum), mix(s->isotigNum), mix(s->isotigStatus), mix(s->splitEnd[0]), mix(s->splitEnd[1]);
        mix(int64_t(s->regions.size())), mix(int64_t(s->secondRegions.size()));
        for (const ChordRegion& r : s->regions) mixRegion(r);
        for (const ChordRegion& r : s->secondRegions) mixRegion(r);
    }
    for (int i = 0; i < matrix.getNumChords(); i++)
        if (const Chord* c = matrix.getChord(i)) mix(i), mix(c->contigId);
    for (const std::pair<const int, int>& m : contigIds) mix(m.first), mix(m.second);
    return double(h >> 12);  // 52 bits: exact in a counter
}

int envInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

int alignThreads() { return envInt("VEL_BENCH_THREADS", 4); }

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

FlowSimOptions benchOptions() {
    FlowSimOptions o = AlignProject::readOptions(220);
    o.sdLength = 20;
    o.minLength = 100;
    return o;
}

/// Plain reads of about 220 bases from random positions and strands of g.
void plainInserts(const std::string& g, int n, std::mt19937& rng, std::vector<std::pair<std::string, std::string>>& out) {
    std::normal_distribution<double> len(220, 20);
    for (int i = 0; i < n; i++) {
        const int l = std::max(100, std::min(450, int(len(rng))));
        const int at = std::uniform_int_distribution<int>(0, int(g.size()) - l)(rng);
        std::string in = g.substr(size_t(at), size_t(l));
        if (rng() & 1) in = revComp(in);
        out.emplace_back("r" + std::to_string(out.size()), in);
    }
}

/// Aligns a freshly opened run, both passes as the engine does (one pass for mapping).
void align(AlignProject::Run& run, PairwiseStats& stats) {
    stats.resetReadFileList();
    if (run.ctx->isMapping()) {
        AlignPhase phase(run.ctx.get(), run.matrix, &stats, false);
        phase.alignReads(false, false);
        return;
    }
    bool firstResult, firstChanged;
    {
        AlignPhase phase(run.ctx.get(), run.matrix, &stats, true);
        firstResult = phase.alignReads(false, false);
        firstChanged = phase.alignmentsChanged;
    }
    {
        AlignPhase phase(run.ctx.get(), run.matrix, &stats, false);
        phase.alignReads(firstChanged, firstResult);
    }
}

/// Times and measures parts of one run against the memory reached before the first.
struct Meter {
    benchmark::State& state;
    int numReads;
    double before = 0;
    long allocs = 0;
    Clock::time_point t0;
    Meter(benchmark::State& s, int reads) : state(s), numReads(reads) {
        malloc_trim(0);
        resetPeak();
        before = statusMB("VmRSS:");
        state.counters["graphMB"] = before;
        state.counters["reads"] = numReads;
        start();
    }
    void start() {
        allocs = allocCount.load();
        t0 = Clock::now();
    }
    void part(const std::string& name) {
        state.counters[name + "Sec"] = since(t0);
        state.counters[name + "Allocs"] = double(allocCount.load() - allocs);
        const double peak = statusMB("VmHWM:") - before;
        state.counters[name + "PeakMB"] = peak;
        state.counters[name + "BytesPerRead"] = peak * 1048576.0 / std::max(1, numReads);
        start();
    }
};

AlignProject& pairedSet() {
    static std::unique_ptr<AlignProject> p;
    if (p) return *p;
    const int genomeLength = envInt("VEL_BENCH_GENOME", 5700000);
    const int numReads = envInt("VEL_BENCH_READS", 400000);
    p.reset(new AlignProject(false, 67, 1000, 10, benchOptions()));
    std::mt19937 rng(71);
    const std::string g = repeatGenome(p->sim, genomeLength);
    std::vector<std::pair<std::string, std::string>> inserts;
    inserts.reserve(size_t(numReads));
    const int numPairs = numReads / 5;
    plainInserts(g, numReads - numPairs, rng, inserts);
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

void BM_Scaffolds(benchmark::State& state) {
    AlignProject& p = pairedSet();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(alignThreads());
        PairwiseStats stats(run->store);
        align(*run, stats);
        {
            DetanglePhase phase(run->ctx.get(), run->matrix);
            phase.detangleGraph(true);
        }
        run->ctx->numCPU = 1;
        Context* ctx = run->ctx.get();
        SeqCache* store = run->store;
        state.counters["pairs"] = store->getNumPairs();
        state.ResumeTiming();
        {
            ContigPhase phase(ctx, run->matrix, &stats);
            std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
            std::unique_ptr<Threshold> threshold(phase.threshold);
            Meter meter(state, store->getNumSequences());
            store->adjustPairSeqs(run->matrix);
            if (ctx->ripMode) phase.ripChordMatrix();
            phase.asmBuildContigs();
            meter.part("contigs");
            state.counters["contigs"] = double(list->scaffolds.size());
            // The rest of buildAsmScaffolds: the scaffolding itself.
            phase.asmBuildPairs();
            phase.buildPairFlows(false);
            if (ctx->heterozygoteMode || ctx->phaseFlag) phase.asmBuildSupercontigs();
            if (store->getNumPairs() > 0) {
                phase.filterPairs();
                phase.chain();
                phase.chainGaps(false);
                if (ctx->finishMode || ctx->repfillFlag) phase.fillGaps();
            }
            phase.doFinalFlip();
            phase.markContigs();
            if (ctx->editgapsFlag) phase.editGaps();
            meter.part("scaffold");
            int scaffolds = 0;
            for (Scaffold* s : list->scaffolds)
                if (s != nullptr && !s->suppressed) scaffolds++;
            state.counters["scaffolds"] = scaffolds;
        }
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}

void BM_MapScaffolds(benchmark::State& state) {
    const int genomeLength = envInt("VEL_BENCH_GENOME", 5700000);
    const int numReads = envInt("VEL_BENCH_READS", 400000);
    AlignProject p(true, 73, 1000, 10, benchOptions());
    {
        std::mt19937 rng(79);
        const std::string g = repeatGenome(p.sim, genomeLength);
        std::vector<std::pair<std::string, std::string>> inserts;
        inserts.reserve(size_t(numReads));
        plainInserts(g, numReads, rng, inserts);
        p.setGenomeAndReads(g, inserts);
        std::vector<SimRead>().swap(p.reads);
    }
    // VEL_BENCH_CHECK_PATHS=1: the quick signal's shortcut is checked against the general way
    // (pathMismatches counts the groups where they differ).
    Alignment::checkQuickPaths = envInt("VEL_BENCH_CHECK_PATHS", 0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(alignThreads());
        PairwiseStats stats(run->store);
        align(*run, stats);
        run->ctx->numCPU = 1;
        state.ResumeTiming();
        {
            ContigPhase phase(run->ctx.get(), run->matrix, &stats);
            std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
            std::unique_ptr<Threshold> threshold(phase.threshold);
            Meter meter(state, run->store->getNumSequences());
            perfControl("enable");
            phase.buildMapScaffolds();
            perfControl("disable");
            meter.part("mapScaffolds");
            state.counters["digest"] = resultDigest(*threshold, *list);
            state.counters["farDrops"] = double(phase.alignment->numFarDrops);
            state.counters["farRetries"] = double(phase.alignment->numFarRetries);
            if (Alignment::checkQuickPaths) state.counters["pathMismatches"] = double(Alignment::pathMismatches.load());
        }
        // VEL_BENCH_MAP_ROUNDS further untimed rounds on the same run, each on a phase of its
        // own: the fastest round's seconds, and the rounds whose digest differs from the first.
        const int rounds = envInt("VEL_BENCH_MAP_ROUNDS", 0);
        if (rounds > 0) {
            state.PauseTiming();
            double best = state.counters["mapScaffoldsSec"], differ = 0;
            for (int i = 0; i < rounds; i++) {
                ContigPhase phase(run->ctx.get(), run->matrix, &stats);
                std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
                std::unique_ptr<Threshold> threshold(phase.threshold);
                const Clock::time_point t0 = Clock::now();
                perfControl("enable");
                phase.buildMapScaffolds();
                perfControl("disable");
                best = std::min(best, since(t0));
                if (resultDigest(*threshold, *list) != state.counters["digest"]) differ++;
            }
            state.counters["mapScaffoldsBestSec"] = best;
            state.counters["roundsDiffer"] = differ;
            state.ResumeTiming();
        }
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}

void BM_Isotigs(benchmark::State& state) {
    const int numTranscripts = envInt("VEL_BENCH_TRANSCRIPTS", 20000);
    AlignProject p(false, 83, 1000, 10, benchOptions());
    {
        std::mt19937 rng(89);
        std::uniform_int_distribution<int> exonLen(150, 400);
        std::string all;
        std::vector<std::pair<std::string, std::string>> inserts;
        for (int gene = 0; gene < numTranscripts / 2; gene++) {
            std::string exons[4];
            for (std::string& e : exons) e = p.sim.randomSequence(size_t(exonLen(rng)));
            for (const std::string& t : {exons[0] + exons[1] + exons[2] + exons[3], exons[0] + exons[2] + exons[3]}) {
                all += t;
                plainInserts(t, int(8 * t.size() / 220), rng, inserts);
            }
        }
        p.setGenomeAndReads(all, inserts);
        std::vector<SimRead>().swap(p.reads);
        p.fx.edit([](Context& c) { c.cDNAMode = true; });
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<AlignProject::Run> run = p.open(alignThreads());
        run->ctx->cDNAMode = true;
        run->ctx->isotigDepthSplit = envInt("VEL_BENCH_ISPLIT", 0) != 0;
        PairwiseStats stats(run->store);
        align(*run, stats);
        {
            DetanglePhase phase(run->ctx.get(), run->matrix);
            phase.detangleGraph(true);
        }
        run->ctx->numCPU = 1;
        state.ResumeTiming();
        {
            ContigPhase phase(run->ctx.get(), run->matrix, &stats);
            std::unique_ptr<Threshold> threshold(phase.threshold);
            Meter meter(state, run->store->getNumSequences());
            run->store->adjustPairSeqs(run->matrix);
            phase.asmBuildContigs();
            phase.asmBuildPairs();
            phase.buildPairFlows(false);
            phase.doFinalFlip();
            phase.markContigs();
            meter.part("contigs");
            phase.buildAsmCdnaScaffolds();
            phase.setUseContigsFlags();
            meter.part("isotigs");
            std::unique_ptr<ScaffoldList> list(phase.scaffoldList);  // the isotig list replaced the contigs'
            state.counters["isogroups"] = phase.numIsogroups;
            state.counters["isotigs"] = phase.numIsotigs;
            state.counters["digest"] = isotigDigest(*list, *run->matrix, phase.contigIdMap);
        }
        state.PauseTiming();
        run.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_Scaffolds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_MapScaffolds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Isotigs)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
