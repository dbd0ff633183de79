// Structural-variant clustering, events and reports at the end of a mapping run's output phase:
// 200,000 discordant read pairs, 500,000 breakpoints and 20,000 split-read segment pairs over a
// 100 Mbp reference (four references of 25 Mbp) with 2,000 planted events (deletions,
// inversions, tandem duplications, translocations to another reference), the rest noise. The
// timed part clusters the three managers, gives the split-read and breakpoint clusters the
// counts the section loop would, builds their rows, then makes the events and writes the
// reports and the three structural-variant row files. The argument scales every input and the
// reference (1x, 4x), so that the density of the noise stays the same.
// Counters: seconds of clustering per manager, of the texts, of the events with the All files
// (the first report call) and of the two HC calls;
// peak resident memory beyond the set-up; display entries and events.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "ChordGraphSetup.h"
#include "ProcMemory.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "structvar/SVmgr.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const int kRefsPerScale = 4;
const int kRefLength = 25000000;
const int kFragment = 3000;

/// A mapping read store with 4 x scale references and one paired library of 3000 +- 300.
struct Store {
    ChordGraphSetup g{false};
    int read = 0;  ///< the paired read every pair names (library look-ups only)
    explicit Store(int numRefs) {
        SeqFile* file = new SeqFile("unused", g.ctx.get(), InputFile::SFF_FILE);
        file->libraryId = 0;
        g.store->sfmList.push_back(file);
        for (int r = 0; r < numRefs; r++) addTestReference(*g.store, "chr" + std::to_string(r + 1), kRefLength);
        g.store->pairInfo->libraries.resize(1);
        g.store->pairInfo->libraries[0].avgDist = float(kFragment);
        g.store->pairInfo->logLibraries.resize(1);
        read = g.addRead(400, SeqCacheMetadata::PAIR_LEFT);
        file->firstSeqId = read;
        std::mt19937 rng(11);
        std::normal_distribution<double> frag(kFragment, 300);
        for (int i = 0; i < 2000; i++) g.store->addLogPairDistance(read, int(frag(rng)));
    }
};

/// The evidence of one run, scaled by `scale`.
struct Evidence {
    struct Pair {
        int ref1, pos1;
        bool fwd1;
        int ref2, pos2;
        bool fwd2;
    };
    std::vector<Pair> readPairs, splitPairs;
    std::vector<SVpoint> points;
    std::vector<std::pair<int, int>> depth;  ///< (reference, start) of concordant pair spans

    Evidence(int scale, int readId) {
        const int numRefs = kRefsPerScale * scale;
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> anyRef(0, numRefs - 1), anyPos(1000, kRefLength - 1000), coin(0, 1);
        std::normal_distribution<double> jitter(0, 120);
        const int events = 2000 * scale;
        const int perRef = events / numRefs;
        const int spacing = kRefLength / (perRef + 1);
        auto point = [&](int ref, int pos, bool fwd) {
            SVpoint p;
            p.refId = ref, p.pos = pos, p.forward = fwd, p.bothEndsClipped = false, p.seqId = readId;
            points.push_back(p);
        };
        for (int e = 0; e < events; e++) {
            const int ref = e % numRefs;
            const int a = spacing * (e / numRefs + 1);
            const int kind = e % 4;  // deletion, inversion, tandem duplication, translocation
            const int b = a + (kind == 3 ? 0 : 2000 + 500 * (e % 3));
            const int other = (ref + 1) % numRefs;
            for (int k = 0; k < 50; k++) {
                const int j1 = int(jitter(rng)), j2 = int(jitter(rng));
                switch (kind) {
                    case 0: readPairs.push_back({ref, a - 1500 + j1, true, ref, b + 1500 + j2, false}); break;
                    case 1:
                        if (k % 2 == 0)
                            readPairs.push_back({ref, a - 1500 + j1, true, ref, b - 1500 + j2, true});
                        else
                            readPairs.push_back({ref, a + 1500 + j1, false, ref, b + 1500 + j2, false});
                        break;
                    case 2: readPairs.push_back({ref, a + 1500 + j1, false, ref, b - 1500 + j2, true}); break;
                    default:
                        readPairs.push_back({ref, a - 1500 + j1, true, other, 100000 + a / 4 + j2, false});
                        break;
                }
            }
            for (int k = 0; k < 10; k++) {
                switch (kind) {
                    case 0: splitPairs.push_back({ref, a, true, ref, b, false}); break;
                    case 1: splitPairs.push_back({ref, a, true, ref, b, true}); break;
                    case 2: splitPairs.push_back({ref, a, false, ref, b, true}); break;
                    default: splitPairs.push_back({ref, a, true, other, 100000 + a / 4, false}); break;
                }
            }
            for (int k = 0; k < 25; k++) {
                point(ref, a + k % 3, true);
                point(ref, (kind == 3 ? a + 1 : b) - k % 3, false);
            }
        }
        // Noise: lone discordant pairs and lone breakpoints anywhere.
        while (int(readPairs.size()) < 200000 * scale)
            readPairs.push_back({anyRef(rng), anyPos(rng), coin(rng) == 1, anyRef(rng), anyPos(rng), coin(rng) == 1});
        while (int(points.size()) < 500000 * scale) point(anyRef(rng), anyPos(rng), coin(rng) == 1);
        for (int i = 0; i < 200000 * scale; i++) depth.emplace_back(anyRef(rng), anyPos(rng));
    }
};

/// The counts the section loop gives a cluster that it keeps.
void countSplitCluster(SVfalsePairCluster& c) {
    const int n = int(c.pairIndices.size());
    c.varCount1 = c.varCount2 = n;
    c.depth1 = c.depth2 = 2 * n;
    c.strandCounts1[0] = c.strandCounts1[1] = (n + 1) / 2;
    c.strandCounts1[2] = c.strandCounts1[3] = n;
}

void countPointCluster(SVpointCluster& c) {
    const int n = int(c.pointIndices.size());
    c.varCount = n;
    c.depth = 2 * n;
    c.strandCounts[0] = c.strandCounts[1] = (n + 1) / 2;
    c.strandCounts[2] = c.strandCounts[3] = n;
}

void BM_StructVars(benchmark::State& state) {
    const int scale = int(state.range(0));
    const int numRefs = kRefsPerScale * scale;
    Store store(numRefs);
    const Evidence ev(scale, store.read);
    TempDir dir("svbench");
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<SVmgr> m(new SVmgr(numRefs));
        m->ctx = store.g.ctx.get();
        m->setReportPaths(dir.file("all.txt"), dir.file("hc.txt"), dir.file("meta.txt"));
        const stringbuffer none;
        for (const auto& p : ev.readPairs)
            m->pairMgr.addFP(p.ref1, p.pos1, p.fwd1, p.ref2, p.pos2, p.fwd2, store.read, stringbuffer("t"), false, 0);
        for (const auto& p : ev.splitPairs)
            m->splitPairMgr.addFP(p.ref1, p.pos1, p.fwd1, p.ref2, p.pos2, p.fwd2, store.read, none, false,
                                  p.ref1 == p.ref2 ? 5 : 0);
        m->pointMgr.points = ev.points;
        for (const auto& d : ev.depth) m->depthMap.addDepthEntry(d.first, d.second, d.second + kFragment - 1, 0);
        m->depthMap.makeDepthMap();
        malloc_trim(0);
        resetPeak();
        const double before = statusMB("VmRSS:");
        state.ResumeTiming();

        Clock::time_point t0 = Clock::now();
        m->splitPairMgr.clusterWindow = 10;
        m->splitPairMgr.mergeWindow = 0;
        m->splitPairMgr.makeClusters(nullptr);
        m->splitPairMgr.setEffectiveCoords();
        m->splitPairMgr.buildInfoIndex();
        state.counters["splitSec"] = since(t0);
        t0 = Clock::now();
        m->pointMgr.makeClusters();
        state.counters["pointSec"] = since(t0);
        t0 = Clock::now();
        m->pairMgr.prep(store.g.store, &m->depthMap, 0);
        state.counters["pairSec"] = since(t0);

        t0 = Clock::now();
        for (auto& c : m->splitPairMgr.clusters)
            if (c) {
                countSplitCluster(*c);
                c->summary(store.g.store, nullptr, &m->splitPairMgr.pairs);
            }
        for (auto& c : m->pointMgr.clusters)
            if (c) {
                countPointCluster(*c);
                c->summary(store.g.store);
            }
        m->pairMgr.display(store.g.store, &m->depthMap);
        state.counters["textSec"] = since(t0);

        t0 = Clock::now();
        FILE* files[3];
        const std::string names[3] = {dir.file("all.rows"), dir.file("hc.rows"), dir.file("meta.rows")};
        for (int k = 0; k < 3; k++) files[k] = fopen(names[k].c_str(), "w");
        m->displayRearrangements(files[0], true, false, store.g.store);
        state.counters["eventAllSec"] = since(t0);
        t0 = Clock::now();
        m->displayRearrangements(files[1], false, false, store.g.store);
        m->displayRearrangements(files[2], false, true, store.g.store);
        for (int k = 0; k < 3; k++) fclose(files[k]);
        state.counters["hcSec"] = since(t0);
        state.counters["peakMB"] = statusMB("VmHWM:") - before;

        state.PauseTiming();
        size_t hc = 0;
        for (const SVcategoryItem& e : m->categories) hc += e.highConfidence ? 1 : 0;
        state.counters["entries"] = double(m->displayOrder.size());
        state.counters["events"] = double(m->categories.size());
        state.counters["hcEvents"] = double(hc);
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(ev.readPairs.size() + ev.points.size() + ev.splitPairs.size()));
}

}  // namespace

BENCHMARK(BM_StructVars)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
