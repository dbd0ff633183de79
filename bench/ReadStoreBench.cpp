// Read store core: a simulated 16x read set of a 5.7 Mbp genome (about 400,000 SFF reads)
// registered in a store. Cache hits, misses in random order at the 30,000 limit, output-list
// decoding in id order, and the store's memory per read. The store is built once, untimed.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "SimulatedSff.h"
#include "SffWriter.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"

namespace {
constexpr int kGenome = 5700000;
constexpr int kMeanLength = 230;
constexpr int kReads = int(16LL * kGenome / kMeanLength);  // 16x

struct Store {
    ProjectFixture fx{ProjectFixture::ASSEMBLY, "benchproj"};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    size_t heapAfterRegistration = 0, heapBefore = 0;

    Store() {
        const std::string path = fx.temp().file("reads.sff");
        benchreads::writeSimulatedSff(path, kGenome, kMeanLength, kReads);
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        heapBefore = mallinfo2().uordblks;
        store.reset(new SeqCache(ctx.get(), false));
        addTestFile(*store, new InputFile(path, path, "", "", false));
        heapAfterRegistration = mallinfo2().uordblks;
    }
};

Store& store() {
    static Store s;  // removed with its files at exit
    return s;
}

void coldCache(SeqCache& c) {
    c.resetOutputSeqList(false);  // every node back to the free list, ordinary mode
}

// Pointer work only: cached reads asked for again in turn, the least recently used first (a
// set of 30,000 reads: a full cache, larger than the processor caches; 1,000: a hot set).
void BM_CacheHit(benchmark::State& state) {
    SeqCache& c = *store().store;
    coldCache(c);
    const int n = int(state.range(0));
    for (int id = 0; id < n; ++id) c.getSequence(id, true, true, true, false);
    int id = 0;
    const int fetched = c.numFetched;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.getSequence(id, true, true, true, false));
        if (++id == n) id = 0;
    }
    if (c.numFetched != fetched) state.SkipWithError("a hit decoded");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CacheHit)->Arg(30000)->Arg(1000);

// Random order over all reads at the 30,000 limit: nearly every call decodes and reuses a node.
void BM_CacheMissRandom(benchmark::State& state) {
    SeqCache& c = *store().store;
    coldCache(c);
    const int n = c.getNumSequences();
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (int i = 0; i < 30000; ++i) c.getSequence(order[size_t(i)], true, true, true, false);  // full cache
    size_t at = 30000;
    const int fetched = c.numFetched;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c.getSequence(order[at], true, true, true, false));
        if (++at == order.size()) at = 0;
    }
    state.counters["missFraction"] = double(c.numFetched - fetched) / double(state.iterations());
    state.counters["cached"] = c.numCached;
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CacheMissRandom)->UseRealTime();

// Every read in one output list, decoded in id order from the read file.
void BM_OutputListDecode(benchmark::State& state) {
    SeqCache& c = *store().store;
    const int n = c.getNumSequences();
    for (auto _ : state) {
        c.resetOutputSeqList(true);
        for (int id = 0; id < n; ++id) c.addToOutputSeqList(id);
        c.readOutputSeqList(true, true, true, true);
    }
    c.resetOutputSeqList(false);
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_OutputListDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Bytes per read of the store core after registration, and the cache's resident size at 30,000
// decoded reads (heap growth while filling it from empty).
void BM_StoreMemory(benchmark::State& state) {
    Store& s = store();
    SeqCache& c = *s.store;
    const double n = c.getNumSequences();
    // Every page but the newest is a default page (accessions are short).
    const size_t poolBytes = (c.accnos.pages.size() - 1) * size_t(c.accnos.defaultPageSize) + size_t(c.accnos.curPageSize);
    const SeqFile* f = c.sfmList[0];
    for (auto _ : state) {
        coldCache(c);
        const size_t before = mallinfo2().uordblks;
        size_t newNodes = 0;
        {
            // Fresh nodes, not the free list's: measure a cache built from nothing.
            std::vector<SeqCache::CACHE_STRUCT*> keep;
            keep.swap(c.freeNodes);
            for (int id = 0; id < 30000; ++id) c.getSequence(id, true, true, true, false);
            newNodes = size_t(c.numCached);
            state.counters["cacheResidentMB"] = double(mallinfo2().uordblks - before) / 1e6;
            coldCache(c);
            // Put the saved free nodes back behind the new ones (taken after them).
            c.freeNodes.insert(c.freeNodes.begin(), keep.begin(), keep.end());
        }
        state.counters["cacheNodes"] = double(newNodes);
    }
    state.counters["reads"] = n;
    state.counters["metadataB"] = double(sizeof(SeqCacheMetadata));
    state.counters["errorB"] = double(sizeof(uint8_t));
    state.counters["accnoPoolB"] = double(poolBytes) / n + double(sizeof(uint32_t) + sizeof(uint16_t));
    state.counters["cacheSlotB"] = double(sizeof(SeqCache::CACHE_STRUCT*));
    state.counters["fileOffsetsB"] = double(f->fileOffsets32.size() * 4 + f->fileOffsets64.size() * 8 +
                                            f->fileSizes.size() * 4) / n;
    state.counters["heapPerReadB"] = double(s.heapAfterRegistration - s.heapBefore) / n;
}
BENCHMARK(BM_StoreMemory)->Iterations(1);
}  // namespace
