// Pairwise kernels on 400-base read pairs with 1% substitutions and 2% homopolymer indels.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "util/stringbuffer.h"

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

void BM_GlobalAlign(benchmark::State& state) {
    const auto& ps = pairs();
    std::vector<stringbuffer> qs, ss;
    for (const Pair& p : ps) {
        qs.emplace_back(p.q.c_str());
        ss.emplace_back(p.s.c_str());
    }
    DiffUtil u;
    stringbuffer o1(1000), o2(1000);
    for (auto _ : state)
        for (size_t i = 0; i < ps.size(); i++) {
            o1.clear();
            o2.clear();
            benchmark::DoNotOptimize(u.align(qs[i], ss[i], o1, o2, true, false, true));
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)ps.size());
}
BENCHMARK(BM_GlobalAlign);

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

}  // namespace
