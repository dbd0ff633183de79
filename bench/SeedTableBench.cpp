// Seed indexes: build time and memory of a genome table (mapping), a compressed read table
// (assembly) and a large reference; lookup rates on one and many threads; the tag index and the
// long-read table.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "BenchReads.h"
#include "ProjectFixture.h"
#include "overlap/LongSeedTable.h"
#include "overlap/SeedTable.h"
#include "overlap/TagOverlapper.h"
#include "project/Context.h"
#include "util/stringbuffer.h"

namespace {

using benchreads::Rng;
using benchreads::randomGenome;
using benchreads::sampleReads;

// Adds the bytes malloc has handed out from its arenas (uordblks) to those in mmapped blocks
// (hblkhd). glibc serves large requests by mmap and leaves them out of uordblks, so the first
// figure alone would miss big table arrays. The value covers the whole process, so callers take
// the difference of two readings.
size_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

constexpr size_t kGenome = 5700000;

const std::string& genome() {
    static const std::string g = randomGenome(1, kGenome);
    return g;
}

// Sampled from genome(), so lookups of these reads in the genome table have real matches to find.
const std::vector<std::string>& reads() {
    static const std::vector<std::string> r = sampleReads(genome(), 400000, 2);
    return r;
}

/// Projects with one thread, so that builds run on one thread.
struct Projects {
    // The fixtures are declared before the contexts because open() is called on them during
    // initialization, and because members are destroyed in reverse order, which ends each context
    // before its fixture.
    ProjectFixture mapping{ProjectFixture::MAPPING};
    ProjectFixture assembly{ProjectFixture::ASSEMBLY};
    std::unique_ptr<Context> mapCtx{mapping.open()};
    std::unique_ptr<Context> asmCtx{assembly.open()};
    Projects() { mapCtx->numCPU = asmCtx->numCPU = 1; }
};

Projects& projects() {
    static Projects p;
    return p;
}

// Every seed is added before buildTree(). The same order holds for each table in these benchmarks,
// and numSeeds and lookups are used only afterwards.
std::unique_ptr<SeedTable> buildGenomeTable() {
    auto t = std::make_unique<SeedTable>(1, int(kGenome), projects().mapCtx.get(), 0, false, kGenome);
    t->addSeeds(0, genome(), 1, 0, false, nullptr);
    t->buildTree();
    return t;
}

/// Presized as the align phase does, from (length - 1) / step + 1 per read, or to `exact`.
std::unique_ptr<SeedTable> buildReadTable(uint64_t exact = 0) {
    const auto& rs = reads();
    int maxLen = 0;
    uint64_t expected = 0;
    for (const auto& r : rs) {
        maxLen = std::max(maxLen, int(r.size()));
        // Counts the start positions at step 12: a read of 400 bases gives 399 / 12 + 1 = 34.
        // Reads must not be empty, as the subtraction is unsigned and would wrap.
        expected += (r.size() - 1) / 12 + 1;
    }
    // Zero means that no size was given, so the estimate from the read lengths stands.
    if (exact != 0) expected = exact;
    auto t = std::make_unique<SeedTable>(int(rs.size()), maxLen, projects().asmCtx.get(), 0, false, 0);
    t->setExpectedSeeds(expected);
    t->resizeTable(expected);
    for (size_t id = 0; id < rs.size(); id++)
        t->addSeeds(int(id), rs[id].c_str(), int(rs[id].size()), 1, 0, false, nullptr, true);
    t->buildTree();
    return t;
}

void BM_GenomeTableBuild(benchmark::State& state) {
    // These calls force the function-local statics into being before the first heap reading, so
    // that neither their memory nor their set-up time is charged to the table.
    genome();
    projects();
    const size_t before = heapInUse();
    uint64_t entries = 0;
    double bytes = 0;
    {
        // The block keeps the table alive while the heap is read and frees it before the timed
        // loop.
        auto t = buildGenomeTable();
        entries = t->numSeeds;
        bytes = double(heapInUse() - before);
    }
    // The temporary table dies at the end of each statement, so the time includes freeing it as
    // well as building it.
    for (auto _ : state) benchmark::DoNotOptimize(buildGenomeTable());
    state.counters["entries"] = double(entries);
    state.counters["bytesPerEntry"] = bytes / double(entries);
}
BENCHMARK(BM_GenomeTableBuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ReadTableBuild(benchmark::State& state) {
    reads();
    projects();
    const size_t before = heapInUse();
    uint64_t entries = 0;
    double bytes = 0;
    {
        auto t = buildReadTable();
        entries = t->numSeeds;
        bytes = double(heapInUse() - before);
    }
    for (auto _ : state) benchmark::DoNotOptimize(buildReadTable());
    state.counters["entries"] = double(entries);
    state.counters["bytesPerEntry"] = bytes / double(entries);
    const size_t base = heapInUse();
    // Builds once more, outside the timed loop, with the entry count of the first build as the
    // size. Comparing this counter with bytesPerEntry shows what the length-based estimate costs
    // in memory.
    auto exact = buildReadTable(entries);
    state.counters["bytesPerEntryExactSize"] = double(heapInUse() - base) / double(entries);
}
BENCHMARK(BM_ReadTableBuild)->Unit(benchmark::kMillisecond)->Iterations(3);

/// 300 Mbp in 30 sequences of 10 Mbp, seed 16, step 12; the sort uses state.range(0) threads.
void BM_LargeReferenceBuild(benchmark::State& state) {
    std::vector<std::string> chroms;
    for (int c = 0; c < 30; c++) chroms.push_back(randomGenome(100 + uint64_t(c), 10000000));
    double bytes = 0;
    uint64_t entries = 0;
    for (auto _ : state) {
        // Read anew in each pass, before the table exists. The second reading below comes while t
        // is still in scope, so the difference covers the built table but not the sequences made
        // earlier.
        const size_t before = heapInUse();
        SeedTable t(30, 10000000, 16, 12);
        t.sortThreads = int(state.range(0));
        // Room for 25,000,000 seeds, one per 12 bases, plus 10,000 spare entries.
        t.resizeTable(300000000 / 12 + 10000);
        for (int c = 0; c < 30; c++) t.addSeeds(c, chroms[size_t(c)], 1, 0, false, nullptr);
        t.buildTree();
        entries = t.numSeeds;
        bytes = double(heapInUse() - before);
    }
    state.counters["entries"] = double(entries);
    state.counters["bytesPerEntry"] = bytes / double(entries);
    // Scales the measured bytes per entry to 250 million entries: 8 bytes per entry would show as
    // 2 GB.
    state.counters["GBfor250M"] = bytes / double(entries) * 250e6 / 1e9;
}
// Wall-clock time is used because the CPU time of the benchmark thread does not include work done
// by sorting threads.
BENCHMARK(BM_LargeReferenceBuild)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Initialization of a local static is thread-safe, so in the 16-thread runs one thread builds the
// table while the others wait, and all then share the same const table.
const SeedTable& genomeTable() {
    static const std::unique_ptr<SeedTable> t = buildGenomeTable();
    return *t;
}

const SeedTable& readTable() {
    static const std::unique_ptr<SeedTable> t = buildReadTable();
    return *t;
}

/// Lower-bound searches of the seeds of sampled reads.
void BM_SearchSeedTable(benchmark::State& state) {
    const SeedTable& t = genomeTable();
    std::vector<uint64_t> seeds;
    for (size_t k = 0; k < 2000; k++) {
        // Each thread starts 1000 reads after the previous one. With 2000 reads taken per thread,
        // neighbours share half of theirs; thread 15 ends at read 16999, well inside the set.
        const std::string& r = reads()[k + 1000 * size_t(state.thread_index())];
        // Written as a sum because r.size() - 16 would wrap for a read shorter than 16 bases.
        for (size_t i = 0; i + 16 <= r.size(); i++) {
            uint64_t v = 0;
            // Packs 16 bases into 32 bits, first base highest, with A=0, T=1, C=2, G=3. The prefix
            // ATC becomes (0 * 4 + 1) * 4 + 2 = 6. The digit order must match the one the table
            // was built with, or the searches would look for other seeds.
            for (size_t j = i; j < i + 16; j++) v = v * 4 + uint64_t(std::string("ATCG").find(r[j]));
            seeds.push_back(v);
        }
    }
    for (auto _ : state)
        for (uint64_t s : seeds) benchmark::DoNotOptimize(t.searchSeedTable(s));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(seeds.size()));
}
BENCHMARK(BM_SearchSeedTable)->Threads(1)->Threads(16)->UseRealTime();

/// newFindHits and newAddHits on both strands of sampled reads: items are seed windows.
void findAndAdd(benchmark::State& state, const SeedTable& t, bool compress) {
    std::vector<stringbuffer> fwd, rev;
    int64_t windows = 0;
    for (size_t k = 0; k < 1000; k++) {
        const std::string& r = reads()[k + 1000 * size_t(state.thread_index())];
        std::string rc(r.rbegin(), r.rend());
        // Complements the reversed copy. The last branch turns T into A, and also any letter other
        // than A, C or G.
        for (char& c : rc) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
        fwd.emplace_back(r.c_str());
        rev.emplace_back(rc.c_str());
        // A read of n bases has n - 15 windows of 16 bases, counted twice for the two strands: 100
        // bases give 170.
        windows += 2 * int64_t(r.size() - 15);
    }
    std::vector<HitRegion> regions[2];
    std::vector<Hit*> hits[2];
    // One pool per strand, starting empty and handed to newAddHits with its size on every call, so
    // it carries over between reads and passes. This function owns the arrays and deletes them
    // after the loop.
    Hit* pool[2] = {nullptr, nullptr};
    int poolSize[2] = {0, 0};
    int64_t found = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < fwd.size(); k++) {
            hits[0].clear();
            hits[1].clear();
            t.newFindHits(fwd[k], 0, int(k), regions[0], 0, 0, compress);
            t.newFindHits(rev[k], 1, int(k), regions[1], 0, 0, compress);
            // Takes the regions that newFindHits has just filled for the same read and strand, so
            // the find calls must come first.
            t.newAddHits(int(k), regions[0], hits[0], pool[0], poolSize[0]);
            t.newAddHits(int(k), regions[1], hits[1], pool[1], poolSize[1]);
            found += int64_t(hits[0].size() + hits[1].size());
        }
    }
    delete[] pool[0];
    delete[] pool[1];
    state.SetItemsProcessed(int64_t(state.iterations()) * windows);
    state.counters["hitsPerRead"] = double(found) / double(state.iterations()) / double(fwd.size());
}

void BM_GenomeFindHits(benchmark::State& state) { findAndAdd(state, genomeTable(), false); }
BENCHMARK(BM_GenomeFindHits)->Threads(1)->Threads(16)->UseRealTime();

void BM_ReadTableFindHits(benchmark::State& state) { findAndAdd(state, readTable(), true); }
BENCHMARK(BM_ReadTableFindHits)->Threads(1)->Threads(16)->UseRealTime();

/// Tag index over 1M tags of 50 bases; lookups at every offset of the genome's first 1 Mbp.
const std::vector<std::string>& tags() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> out;
        Rng r{7};
        // The start is at most kGenome - 51, so each tag has its full 50 bases. The fixed
        // generator seed gives the same tags in every run.
        for (int k = 0; k < 1000000; k++) out.push_back(genome().substr(r.next() % (kGenome - 50), 50));
        return out;
    }();
    return t;
}

std::unique_ptr<TagOverlapper> buildTagIndex() {
    auto t = std::make_unique<TagOverlapper>(false);
    for (size_t id = 0; id < tags().size(); id++) t->addSeeds(int(id), stringbuffer(tags()[id].c_str()));
    t->buildTree();
    return t;
}

void BM_TagIndexBuild(benchmark::State& state) {
    tags();
    uint64_t entries = 0;
    // Reading numSeeds from the temporary index gives the counter its value; the index is then
    // destroyed within the timed pass.
    for (auto _ : state) entries = buildTagIndex()->numSeeds;
    state.counters["entries"] = double(entries);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tags().size()));
}
BENCHMARK(BM_TagIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_TagIndexLookups(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the index is built only on the first call, outside the timed loop.
    static const std::unique_ptr<TagOverlapper> t = buildTagIndex();
    const stringbuffer query(genome().substr(0, 1000000).c_str());
    int64_t matches = 0;
    for (auto _ : state) {
        std::pair<uint64_t, uint64_t> range;
        TagMatch m;
        // Visits each offset with 12 bases left, 999,989 in a query of 1,000,000, which is the
        // getLen() - 11 used for the item count. The range filled by findSeedMatches is half-open,
        // so range.second is not itself looked up.
        for (int s = 0; s + 12 <= query.getLen(); s++)
            if (t->findSeedMatches(query, s, range))
                for (uint64_t e = range.first; e < range.second; e++) matches += t->getMatch(s, e, m) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
    state.SetItemsProcessed(int64_t(state.iterations()) * (query.getLen() - 11));
}
BENCHMARK(BM_TagIndexLookups)->Unit(benchmark::kMillisecond);

/// Long-read table over the 400k reads (window 150); lookups with findHits and addHits.
std::unique_ptr<LongSeedTable> buildLongTable() {
    auto t = std::make_unique<LongSeedTable>(nullptr, 150, reads().size());
    for (size_t id = 0; id < reads().size(); id++) t->addSeeds(int(id), stringbuffer(reads()[id].c_str()));
    t->buildTree();
    return t;
}

void BM_LongTableBuild(benchmark::State& state) {
    reads();
    uint64_t entries = 0;
    for (auto _ : state) entries = buildLongTable()->numSeeds;
    state.counters["entries"] = double(entries);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(reads().size()));
}
BENCHMARK(BM_LongTableBuild)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LongTableLookups(benchmark::State& state) {
    static const std::unique_ptr<LongSeedTable> t = buildLongTable();
    std::vector<stringbuffer> queries;
    int64_t windows = 0;
    for (size_t k = 0; k < 1000; k++) {
        queries.emplace_back(reads()[k].c_str());
        // The subtraction is done in signed arithmetic and clamped, so a read shorter than 150
        // bases adds nothing; one of 400 adds 250.
        windows += std::max<int64_t>(0, int64_t(reads()[k].size()) - 150);
    }
    std::vector<LongHitRegion> regions;
    std::vector<LongHit*> hits;
    LongHit* pool = nullptr;
    uint64_t capacity = 0;
    for (auto _ : state)
        for (const stringbuffer& q : queries) {
            // Clearing keeps the vectors' capacity, so later queries can reuse their storage. The
            // pool and its capacity likewise persist over all queries and are released after the
            // loop.
            regions.clear();
            hits.clear();
            t->findHits(q, 0, regions);
            t->addHits(0, regions, hits, pool, capacity);
        }
    delete[] pool;
    // Items here are whole queries; the windows appear only in the counter below.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(queries.size()));
    state.counters["windowsPerQuery"] = double(windows) / double(queries.size());
}
BENCHMARK(BM_LongTableLookups);

}  // namespace
