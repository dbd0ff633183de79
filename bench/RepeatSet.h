#pragma once
// The align phase's bacterial set (400,000 reads of about 220 bases from a 5.7 Mbp genome) with
// seven 5 kb and thirty 1.3 kb planted repeats, shared by the detangle and contig phase
// benchmarks; VEL_BENCH_READS and VEL_BENCH_GENOME scale it down. Include in one source file.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "ProcMemory.h"
#include "phases/AlignPhase.h"
#include "stats/PairwiseStats.h"

namespace {

int envInt(const char* name, int fallback) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? atoi(v) : fallback;
}

std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

/// The set with its repeats planted, and the longest chains the repeats allow (the stretches
/// between repeat copies).
struct RepeatSet {
    std::unique_ptr<AlignProject> project;
    std::vector<int> allowed;
};

RepeatSet& repeatSet() {
    static RepeatSet set;
    if (set.project) return set;
    const int genomeLength = envInt("VEL_BENCH_GENOME", 5700000);
    const int numReads = envInt("VEL_BENCH_READS", 400000);
    FlowSimOptions o = AlignProject::readOptions(220);
    o.sdLength = 20;
    o.minLength = 100;
    set.project.reset(new AlignProject(false, 59, 1000, 10, o, true));
    AlignProject& p = *set.project;
    std::string g = p.sim.randomSequence(size_t(genomeLength));
    const std::string big = p.sim.randomSequence(5000), small = p.sim.randomSequence(1300);
    std::vector<std::pair<int, int>> copies;  // (position, length)
    const int n = 37;
    for (int i = 0; i < n; i++) {
        const int len = i < 7 ? 5000 : 1300;
        const int at = int((long long)genomeLength * (i + 1) / (n + 1));
        if (at + len >= genomeLength) continue;
        g.replace(size_t(at), size_t(len), i < 7 ? big : small);
        copies.emplace_back(at, len);
    }
    std::sort(copies.begin(), copies.end());
    int from = 0;
    for (const auto& c : copies) {
        set.allowed.push_back(c.first - from);
        from = c.first + c.second;
    }
    set.allowed.push_back(genomeLength - from);
    std::mt19937 rng(61);
    std::normal_distribution<double> len(220, 20);
    std::vector<std::pair<std::string, std::string>> inserts;
    inserts.reserve(size_t(numReads));
    for (int i = 0; i < numReads; i++) {
        const int l = std::max(100, std::min(450, int(len(rng))));
        const int at = std::uniform_int_distribution<int>(0, genomeLength - l)(rng);
        std::string in = g.substr(size_t(at), size_t(l));
        if (rng() & 1) in = revComp(in);
        inserts.emplace_back("r" + std::to_string(i), in);
    }
    p.setGenomeAndReads(g, inserts);
    std::vector<SimRead>().swap(p.reads);
    malloc_trim(0);
    return set;
}

/// Aligns a freshly opened run de novo, both align passes, as the engine does.
void alignTwice(AlignProject::Run& run, PairwiseStats& stats) {
    stats.resetReadFileList();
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

}  // namespace
