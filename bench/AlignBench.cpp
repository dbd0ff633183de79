// Pairwise kernels. The difference kernels run on 256 400-base read pairs with 1%
// substitutions and 2% homopolymer indels; the global alignment on pairs of 100 to 4,000
// bases at 0.5%, 2% and 5% divergence, half from the reverse strand, many more pairs than the
// caches hold. Peers (Debian packages, when the build found them) run on the same pairs in the
// same run: edlib's global path for the difference kernels, parasail's nw_trace_scan_16 (a
// full-matrix global alignment with traceback) for align; "ratio" is ours / the peer's rate.
// The mapping programme of the chord update: a read's character vector against its reference
// columns (220 and 450 positions, a band of 8 diagonals each side), as the update calls it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "PeerTiming.h"
#include "align/AlignUtil.h"
#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "util/stringbuffer.h"

#ifdef VEL_HAVE_EDLIB
#include <edlib.h>
#endif
#ifdef VEL_HAVE_PARASAIL
#include <parasail.h>
#endif

namespace {

struct Pair {
    std::string q, s;
    int qSeed, sSeed;  ///< 1-based positions of a shared 14-mer near the middle
};

std::vector<Pair> makePairs(int count, int len, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Pair> out;
    while ((int)out.size() < count) {
        std::string s;
        for (int i = 0; i < len; i++) s += "ACGT"[rng() % 4];
        std::string q;
        for (int i = 0; i < len; i++) {
            unsigned r = rng() % 100;
            if (r == 0) {  // 1% substitutions
                char c = s[(size_t)i];
                while (c == s[(size_t)i]) c = "ACGT"[rng() % 4];
                q += c;
            } else if (r == 1) {  // 1% homopolymer insertions
                q += s[(size_t)i];
                q += s[(size_t)i];
            } else if (r == 2) {  // 1% homopolymer deletions
            } else {
                q += s[(size_t)i];
            }
        }
        std::string kmer = q.substr(q.size() / 2, 14);
        size_t at = s.find(kmer, s.size() / 2 > 60 ? s.size() / 2 - 60 : 0);
        if (at == std::string::npos) continue;
        out.push_back(Pair{q, s, (int)(q.size() / 2) + 1, (int)at + 1});
    }
    return out;
}

const std::vector<Pair>& pairs() {
    static const std::vector<Pair> p = makePairs(256, 400, 17);
    return p;
}

void BM_FindAlignDiff(benchmark::State& state) {
    const auto& ps = pairs();
    DiffAlign a;
    int64_t found = 0;
    for (auto _ : state)
        for (const Pair& p : ps)
            found += DiffUtil::findAlignDiff(p.q.c_str(), (int)p.q.size(), p.qSeed, 0, p.s.c_str(),
                                             (int)p.s.size(), p.sSeed, 0, 40, true, true, &a, 0, 0,
                                             0, 29);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * (int64_t)ps.size());
}
BENCHMARK(BM_FindAlignDiff);

void BM_FindAlignDiffScores(benchmark::State& state) {
    const auto& ps = pairs();
    DiffAlign a;
    int64_t found = 0;
    for (auto _ : state)
        for (const Pair& p : ps)
            found += DiffUtil::findAlignDiffScores(p.q.c_str(), (int)p.q.size(), p.qSeed, 0,
                                                   p.s.c_str(), (int)p.s.size(), p.sSeed, 0, 40,
                                                   true, true, &a, 0, 0, 0, 29);
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * (int64_t)ps.size());
}
BENCHMARK(BM_FindAlignDiffScores);

void BM_Diff(benchmark::State& state) {
    const auto& ps = pairs();
    std::vector<stringbuffer> qs, ss;
    for (const Pair& p : ps) {
        qs.emplace_back(p.q.c_str());
        ss.emplace_back(p.s.c_str());
    }
    DiffAlign a;
    int64_t cols = 0;
    for (auto _ : state)
        for (size_t i = 0; i < ps.size(); i++)
            cols += DiffUtil::diff(qs[i], 1, 0, ss[i], 1, 0, 29, true, true, a, false);
    benchmark::DoNotOptimize(cols);
    state.SetItemsProcessed(state.iterations() * (int64_t)ps.size());
}
BENCHMARK(BM_Diff);

// edlib's global alignment with its path on the same 256 pairs: the difference kernels'
// peer (run these three together to compare).
void BM_EdlibGlobalPath(benchmark::State& state) {
#ifdef VEL_HAVE_EDLIB
    const auto& ps = pairs();
    const EdlibAlignConfig cfg = edlibNewAlignConfig(-1, EDLIB_MODE_NW, EDLIB_TASK_PATH, nullptr, 0);
    int64_t dist = 0;
    for (auto _ : state)
        for (const Pair& p : ps) {
            EdlibAlignResult r = edlibAlign(p.q.c_str(), (int)p.q.size(), p.s.c_str(), (int)p.s.size(), cfg);
            dist += r.editDistance;
            edlibFreeAlignResult(r);
        }
    benchmark::DoNotOptimize(dist);
    state.SetItemsProcessed(state.iterations() * (int64_t)ps.size());
#else
    state.SkipWithError("edlib not found at build time");
    for (auto _ : state) {
    }
#endif
}
BENCHMARK(BM_EdlibGlobalPath);

// ---------------------------------------------------------------------------------------------
// Global alignment (DiffUtil::align) against parasail.

struct GlobalPairs {
    std::vector<stringbuffer> reads, refs;
    long cells = 0;  ///< (n + 1) x (m + 1) summed over the pairs
};

char complement(char c) { return c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A'; }

/// count read / reference pairs of len bases; divergence in tenths of a percent, one third
/// substitutions and two thirds homopolymer-length indels; every second pair from the
/// reverse strand.
const GlobalPairs& globalPairs(int len, int divTenths) {
    static std::map<std::pair<int, int>, GlobalPairs> cache;
    auto it = cache.find({len, divTenths});
    if (it != cache.end()) return it->second;
    cache.clear();  // one set at a time: the 4,000-base set alone is tens of MB
    GlobalPairs& g = cache[{len, divTenths}];
    const int count = len >= 4000 ? 2000 : 20000;
    std::mt19937 rng(unsigned(len * 1000 + divTenths));
    std::string ref, read;
    for (int k = 0; k < count; k++) {
        ref.clear();
        read.clear();
        for (int i = 0; i < len; i++) ref += "ACGT"[rng() % 4];
        for (int i = 0; i < len; i++) {
            const int r = int(rng() % 3000);
            const char c = ref[size_t(i)];
            if (r < divTenths) {  // substitution
                char x = c;
                while (x == c) x = "ACGT"[rng() % 4];
                read += x;
            } else if (r < 2 * divTenths) {  // homopolymer insertion
                read += c;
                read += c;
            } else if (r >= 3 * divTenths) {  // else a homopolymer deletion
                read += c;
            }
        }
        if (k % 2) {
            std::string a(ref.rbegin(), ref.rend()), b(read.rbegin(), read.rend());
            for (char& c : a) c = complement(c);
            for (char& c : b) c = complement(c);
            ref.swap(a);
            read.swap(b);
        }
        g.reads.emplace_back(read.c_str());
        g.refs.emplace_back(ref.c_str());
        g.cells += long(read.size() + 1) * long(ref.size() + 1);
    }
    return g;
}

void alignPairs(benchmark::State& state, bool freeEndGaps) {
    const GlobalPairs& g = globalPairs(int(state.range(0)), int(state.range(1)));
    const size_t count = g.reads.size();
    // Heap held by one aligner after the pair set's first pair (its scratch only grows).
    size_t heap = 0;
    {
        const size_t before = mallinfo2().uordblks;
        DiffUtil fresh;
        stringbuffer o1, o2;
        fresh.align(g.reads[0], g.refs[0], o1, o2, freeEndGaps, false, true);
        heap = mallinfo2().uordblks - before;
    }
    DiffUtil u;
    stringbuffer o1(10000), o2(10000);
    size_t k = 0;
    const double start = benchpeer::cpuSeconds();
    for (auto _ : state) {
        o1.clear();
        o2.clear();
        benchmark::DoNotOptimize(u.align(g.reads[k], g.refs[k], o1, o2, freeEndGaps, false, true));
        if (++k == count) k = 0;
    }
    const double secs = benchpeer::cpuSeconds() - start;
    state.counters["pairs/cpuS"] = double(state.iterations()) / secs;
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["distinctPairs"] = double(count);
    state.counters["nsPerCell"] = secs * 1e9 / (double(g.cells) / double(count) * double(state.iterations()));
    state.counters["heapMB"] = double(heap) / 1e6;
#ifdef VEL_HAVE_PARASAIL
    if (!freeEndGaps) {
        // Same scores where they agree: match 4, mismatch -6, a gap -4 a base.
        parasail_matrix_t* mat = parasail_matrix_create("ACGT", 4, -6);
        const double peer = benchpeer::itemsPerSecond(
            [&](size_t i) {
                parasail_result_t* r = parasail_nw_trace_scan_16(g.reads[i].c_str(), g.reads[i].getLen(),
                                                                 g.refs[i].c_str(), g.refs[i].getLen(), 4, 4, mat);
                benchmark::DoNotOptimize(r->score);
                parasail_result_free(r);
            },
            count);
        parasail_matrix_free(mat);
        state.counters["parasailPairs/s"] = peer;
        state.counters["ratio"] = double(state.iterations()) / secs / peer;
    }
#endif
}

// Whole sequences against each other (end gaps cost like any gap): parasail's peer.
void BM_AlignGlobal(benchmark::State& state) { alignPairs(state, false); }
// The same with free end gaps (the overlap form the detangler uses).
void BM_AlignFreeEndGaps(benchmark::State& state) { alignPairs(state, true); }

void alignArgs(benchmark::internal::Benchmark* b) {
    for (int len : {100, 400, 1000, 4000})
        for (int div : {5, 20, 50}) b->Args({len, div});
    b->ArgNames({"len", "divTenthsPct"});
}
BENCHMARK(BM_AlignGlobal)->Apply(alignArgs);
BENCHMARK(BM_AlignFreeEndGaps)->Apply(alignArgs);

void BM_Realign(benchmark::State& state) {
    const auto& ps = pairs();
    DiffUtil u;
    std::vector<stringbuffer> r1, r2;
    for (const Pair& p : ps) {
        stringbuffer q(p.q.c_str()), s(p.s.c_str()), o1(1000), o2(1000);
        u.align(q, s, o1, o2, true, false, true);
        r1.push_back(o1);
        r2.push_back(o2);
    }
    stringbuffer o1(1000), o2(1000);
    for (auto _ : state)
        for (size_t i = 0; i < ps.size(); i++) benchmark::DoNotOptimize(u.realign(r1[i], r2[i], o1, o2));
    state.SetItemsProcessed(state.iterations() * (int64_t)ps.size());
}
BENCHMARK(BM_Realign);

/// A read's character vector and its reference's: reference columns with consensus marks, the
/// read with 1% substitutions and homopolymer indels, run ids along both.
void mapVectors(std::mt19937& rng, int len, Chord* chord, std::vector<CHAR>& rows, std::vector<CHAR>& cols) {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    static const char kBases[] = "ACGT";
    auto mask = [](char c) { return (uint8_t)(c == 'A' ? 1 : c == 'C' ? 2 : c == 'G' ? 4 : 8); };
    rows.clear();
    cols.clear();
    int run = 0;
    char last = 0;
    for (int i = 0; i < len; i++) {
        const char c = kBases[pick(4)];
        if (c != last) run++;
        last = c;
        CHAR y{};
        y.chord = chord;
        y.node = 1;
        y.c = y.base = c;
        y.marks1 = y.marks2 = y.marks20 = mask(c);
        y.col = (uint16_t)(i % 1000);
        y.strong = 1;
        y.run = (uint16_t)run;
        y.pos = i + 1;
        cols.push_back(y);
        const int e = pick(100);
        if (e < 2) continue;  // deletion
        CHAR x = y;
        x.chord = nullptr;
        x.node = -2;
        x.strong = 0;
        if (e < 3) x.c = x.base = kBases[pick(4)];
        x.marks1 = x.marks2 = x.marks20 = mask(x.c);
        x.pos = (int)rows.size() + 1;
        rows.push_back(x);
        if (e >= 97) rows.push_back(x);  // insertion in the run
    }
}

void BM_MapKernel(benchmark::State& state) {
    const int len = (int)state.range(0);
    ChordGraphSetup g(false);
    AlignUtil u(g.matrix, nullptr);
    Chord* chord = reinterpret_cast<Chord*>(&g);  // compared by identity only
    std::mt19937 rng(38);
    std::vector<std::vector<CHAR>> rows(64), cols(64);
    for (size_t i = 0; i < rows.size(); i++) mapVectors(rng, len, chord, rows[i], cols[i]);
    std::vector<int> ri, ci;
    ri.reserve(4 * (size_t)len);
    ci.reserve(4 * (size_t)len);
    for (auto _ : state)
        for (size_t i = 0; i < rows.size(); i++) {
            ri.clear();
            ci.clear();
            const int d = (int)cols[i].size() - (int)rows[i].size();
            benchmark::DoNotOptimize(u.doMapAlignment(rows[i], 0, (int)rows[i].size(), cols[i], 0,
                                                      (int)cols[i].size(), ri, ci, true,
                                                      std::min(-1, d - 8), std::max(1, d + 8)));
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)rows.size());
}
BENCHMARK(BM_MapKernel)->Arg(220)->Arg(450);

}  // namespace
