// Overlap finders: the assembly search (two-step protocol over the reads' own compressed
// table), mapping to the genome, the long-read finder, each per thread on one and many
// threads, with the recall of the assembly search against the reads' origins; the record
// pools' shared free list under many threads; and the linker search of paired reads.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchReads.h"
#include "FlowSim.h"
#include "ProjectFixture.h"
#include "align/DiffAlignBuffer.h"
#include "overlap/LongOverlapper.h"
#include "overlap/LongSeedTable.h"
#include "overlap/Overlapper.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"
#include "AllocCounter.h"

namespace {

/// A random genome holding ten more copies of its 2 kb stretch at 1000.
std::string randomGenome(uint64_t seed, size_t n) {
    // Each copy overwrites bases in place, so the length stays n. The copies start at multiples of
    // n / 11, which must be at least 2000 to keep them apart; for n = 5,700,000 they start at
    // 518,181, 1,036,362 and so on, the last ending at 5,183,810.
    std::string g = benchreads::randomGenome(seed, n);
    const std::string element = g.substr(1000, 2000);
    for (size_t k = 1; k <= 10; k++) g.replace(k * (n / 11), element.size(), element);
    return g;
}

// Tells whether the half-open range [lo, hi) touches the stretch at 1000 to 3000 or one of its
// copies. The positions repeat those of randomGenome, so both must change together. With n =
// 5,700,000 a read at 518,000 to 518,223 counts, since it reaches past 518,181.
bool inRepeat(size_t lo, size_t hi, size_t n) {
    if (lo < 3000 && hi > 1000) return true;
    for (size_t k = 1; k <= 10; k++)
        if (hi > k * (n / 11) && lo < k * (n / 11) + 2000) return true;
    return false;
}

struct Read {
    std::string bases;
    // Half-open: hi is the start plus the length, so hi - lo is the number of bases.
    size_t lo, hi;  ///< origin on the genome
};

/// Reads of mean length `mean` (s.d. mean / 5.6) with their origins.
std::vector<Read> sampleReads(const std::string& genome, size_t count, double mean, uint64_t seed) {
    std::vector<size_t> starts, lengths;
    std::vector<std::string> bases = benchreads::sampleReads(genome, count, seed, mean, mean / 5.6, &starts, &lengths);
    std::vector<Read> reads(count);
    for (size_t k = 0; k < count; k++) reads[k] = {std::move(bases[k]), starts[k], starts[k] + lengths[k]};
    return reads;
}

constexpr size_t kGenome = 5700000;
// Integer division gives 408,968 reads; the query slices below depend on this being larger than
// the highest index they form.
constexpr size_t kReads = 16 * kGenome / 223;  // 16x of reads of 223 bases

/// The shared data: the genome, its reads, an assembly project with the reads packed and
/// their compressed table, a mapping project with the genome and its table.
struct Data {
    std::string genome;
    std::vector<Read> reads;
    // Members are destroyed in reverse order, so the tables and stores go before the contexts they
    // were built with, and the contexts before the projects that opened them. Keep this order when
    // adding members.
    std::unique_ptr<ProjectFixture> asmProj, mapProj;
    std::unique_ptr<Context> asmCtx, mapCtx;
    std::unique_ptr<SeqCache> asmStore, mapStore;
    std::unique_ptr<SeedTable> asmTable, mapTable;

    Data() {
        genome = randomGenome(7, kGenome);
        reads = sampleReads(genome, kReads, 223, 11);
        asmProj.reset(new ProjectFixture(ProjectFixture::ASSEMBLY));
        asmCtx.reset(asmProj->open());
        asmCtx->numCPU = 16;
        asmStore.reset(new SeqCache(asmCtx.get(), false));
        uint64_t total = 0;
        for (const Read& r : reads) total += r.bases.size();
        asmTable.reset(new SeedTable(int(reads.size()), 2000, asmCtx.get(), 0, false, total));
        // One buffer of constant scores serves every read, so it has to be as long as the longest
        // one; 4000 leaves ample room above a mean of 223.
        std::vector<unsigned char> scores(4000, 30);
        for (size_t i = 0; i < reads.size(); i++) {
            // The index in reads is the id in both the store and the table. The benchmark later
            // uses a reported subjId directly as an index into reads, so the three numberings must
            // stay equal.
            asmStore->packedReads.setSequence(int(i), int(reads[i].bases.size()), reads[i].bases.c_str(), scores.data());
            asmTable->addSeeds(int(i), stringbuffer(reads[i].bases.c_str()), true);
        }
        asmTable->buildTree();
        mapProj.reset(new ProjectFixture(ProjectFixture::MAPPING));
        mapCtx.reset(mapProj->open());
        mapCtx->numCPU = 16;
        mapStore.reset(new SeqCache(mapCtx.get(), false));
        // The genome is sequence 0 in both the mapping store and the mapping table.
        mapStore->velGenomeBases(0, int(genome.size()), genome.c_str(), true);
        mapTable.reset(new SeedTable(2, int(genome.size()), mapCtx.get(), 0, false, genome.size()));
        mapTable->addSeeds(0, genome, 1, 0, false, nullptr);
        mapTable->buildTree();
    }
};

Data& data() {
    // Built on the first call and kept until exit, so the benchmarks that use it share one costly
    // setup. They call it before starting their threads, which keeps the setup out of the measured
    // time.
    static Data d;
    return d;
}

double threadCpuSeconds() {
    // The clock covers just the calling thread, so a thread has to take its own readings.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

/// Runs fn(thread, finder) on `threads` threads at once; returns the wall seconds, and in
/// cpuSecs the processor seconds of all threads (on a busy machine the wall time also counts
/// the waits for a free core, the processor time does not).
template <class Make, class Fn>
double runThreads(int threads, Make make, Fn fn, double* cpuSecs = nullptr) {
    std::vector<std::thread> pool;
    // A start gate: every thread builds its finder and reports ready, then waits for go. Without
    // it the time would include construction, and early threads would run without competition from
    // the rest.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Each thread writes its own element, and the sum is taken after the joins, so no lock is
    // needed.
    std::vector<double> cpu(size_t(threads), 0.0);
    std::chrono::steady_clock::time_point t0;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            // Made inside the thread that uses it. The threads call the same make object at the
            // same time, so it must not change shared state.
            auto finder = make();
            ready++;
            while (!go.load()) std::this_thread::yield();
            // Read after the gate opens, so the processor time of the waiting loop is left out.
            const double c0 = threadCpuSeconds();
            fn(t, *finder);
            cpu[size_t(t)] = threadCpuSeconds() - c0;
        });
    while (ready.load() < threads) std::this_thread::yield();
    // The clock is read before the gate opens, so no work can start ahead of it. The wall time
    // then runs until the last join and includes destroying the finders, which the processor time
    // does not.
    t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& th : pool) th.join();
    if (cpuSecs != nullptr) {
        *cpuSecs = 0;
        for (double c : cpu) *cpuSecs += c;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// The assembly search: each thread takes its own slice of queries.
void BM_AssemblySearch(benchmark::State& state) {
    Data& d = data();
    const int threads = int(state.range(0));
    const size_t perThread = 3000;
    // This total adds up over iterations while secs and cpuSecs hold the last one only, so the
    // rates are right because the benchmark is registered with Iterations(1).
    std::atomic<long> overlaps{0};
    constexpr size_t kTruthQueries = 500;
    long newCallsAtHalf = 0;
    std::vector<std::vector<int>> truth(kTruthQueries);  // subjects found for the first queries
    double secs = 0, cpuSecs = 0;
    for (auto _ : state) {
        secs = runThreads(
            threads,
            [&] {
                // The finder belongs to one thread, while the table and the sequence cache behind
                // it are shared by all of them.
                auto f = std::make_unique<Overlapper>(d.asmTable.get());
                f->useSeqBasesFlag = true;
                f->seqCache = d.asmStore.get();
                return f;
            },
            [&](int t, Overlapper& f) {
                std::vector<DiffAlign*> ovl, cycles;
                stringbuffer query;
                long n = 0;
                for (size_t k = 0; k < perThread; k++) {
                    // Marks the allocation count after the first 1500 queries, when buffers have
                    // had time to grow. The test for one thread also keeps several threads from
                    // writing this plain variable at once.
                    if (threads == 1 && k == perThread / 2) newCallsAtHalf = allocCount.load();
                    // Slices do not meet: with 16 threads the highest index is (15 * 3000 + 2999)
                    // * 7 = 335,993, below the 408,968 reads, so the modulo never wraps and no
                    // query is searched twice.
                    const size_t q = (size_t(t) * perThread + k) * 7 % d.reads.size();
                    // Gives the previous query's records back for reuse, so pointers gathered from
                    // that query must not be read from here on.
                    f.diffAlignPool.reset();
                    query.clear();
                    query.append(d.reads[q].bases.c_str());
                    f.findOverlaps(int(q), query, nullptr, nullptr, 0, 1, 0, 0, true);
                    ovl.clear();
                    cycles.clear();
                    // Second step of the protocol: it works on what findOverlaps left in the
                    // finder, so the two calls must stay paired and in this order.
                    f.asmDoExtensions(ovl, cycles);
                    n += long(ovl.size());
                    if (threads == 1 && k < kTruthQueries) {
                        std::vector<int>& got = truth[k];
                        got.clear();
                        // The subject id is copied out because the record itself lasts only until
                        // the next pool reset.
                        for (const DiffAlign* a : ovl) got.push_back(a->subjId);
                    }
                }
                // Added once per thread, so the search loop does not contend for the shared
                // counter.
                overlaps += n;
            },
            &cpuSecs);
    }
    state.counters["overlaps_per_s_per_thread"] = double(overlaps.load()) / secs / threads;
    state.counters["overlaps_per_cpu_s"] = double(overlaps.load()) / cpuSecs;
    // Every thread runs perThread queries within secs, so this is already a figure per thread.
    state.counters["queries_per_s_per_thread"] = double(perThread) / secs;
    if (threads == 1) {
        // Covers the second half of the queries. The ids for the recall are gathered within the
        // first 500, before the halfway mark at 1500, so their storage does not count here.
        state.counters["allocations_per_query_warm"] = double(allocCount.load() - newCallsAtHalf) / (perThread / 2);
        // Against the reads' origins, outside the timing.
        long true80 = 0, found80 = 0, true40 = 0, found40 = 0, reported = 0, correct = 0;
        std::vector<char> found(d.reads.size());
        for (size_t k = 0; k < kTruthQueries; k++) {
            // Must match the query formula of the search for thread 0: entry k = 3 of truth
            // belongs to read 21.
            const size_t q = k * 7 % d.reads.size();
            const Read& Q = d.reads[q];
            // Precision leaves out queries touching a repeat: reads from different copies share
            // sequence although their origins lie far apart, and would be counted as wrong.
            const bool outside = !inRepeat(Q.lo, Q.hi, d.genome.size());
            for (int j : truth[k]) {
                // Set before the repeat test, because recall covers all queries. A subject listed
                // twice still counts once in recall, but twice in reported.
                found[size_t(j)] = 1;
                const Read& S = d.reads[size_t(j)];
                if (!outside) continue;
                reported++;
                // Shared length of the two origins, signed because it is negative for reads that
                // lie apart. Origins 5000 to 5223 and 5150 to 5373 share 5223 - 5150 = 73 bases,
                // which is correct here and falls in the 40 to 79 class below.
                if (long(std::min(Q.hi, S.hi)) - long(std::max(Q.lo, S.lo)) >= 40) correct++;
            }
            for (size_t j = 0; j < d.reads.size(); j++) {
                if (j == q) continue;
                const Read& S = d.reads[j];
                const long sh = long(std::min(Q.hi, S.hi)) - long(std::max(Q.lo, S.lo));
                if (sh >= 80) {
                    true80++;
                    found80 += found[j];
                } else if (sh >= 40) {
                    true40++;
                    found40 += found[j];
                }
            }
            // Clears just the flags this query set, instead of all 408,968 for each of the 500
            // queries.
            for (int j : truth[k]) found[size_t(j)] = 0;
        }
        state.counters["recall_80plus"] = double(found80) / double(true80);
        state.counters["recall_40to79"] = double(found40) / double(true40);
        state.counters["precision_outside_repeats"] = double(correct) / double(reported);
    }
}
BENCHMARK(BM_AssemblySearch)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Mapping reads to the genome.
void BM_Mapping(benchmark::State& state) {
    Data& d = data();
    const int threads = int(state.range(0));
    const size_t perThread = 20000;
    std::atomic<long> placed{0};
    long newCallsAtHalf = 0;
    double secs = 0, cpuSecs = 0;
    for (auto _ : state) {
        secs = runThreads(
            threads,
            [&] {
                auto f = std::make_unique<Overlapper>(d.mapTable.get());
                f->useSeqBasesFlag = true;
                f->seqCache = d.mapStore.get();
                return f;
            },
            [&](int t, Overlapper& f) {
                SeqRegions regions;
                Overlapper::OverlapLists out;
                stringbuffer query;
                long ok = 0;
                for (size_t k = 0; k < perThread; k++) {
                    if (threads == 1 && k == perThread / 2) newCallsAtHalf = allocCount.load();
                    // Consecutive reads, a separate slice per thread; 16 threads use 320,000 of
                    // the 408,968 reads, so none is mapped twice.
                    const size_t q = (size_t(t) * perThread + k) % d.reads.size();
                    f.diffAlignPool.reset();
                    out.clear();
                    query.clear();
                    query.append(d.reads[q].bases.c_str());
                    // Query ids are shifted by one because id 0 is the genome's.
                    f.findOverlaps(int(q) + 1, query, nullptr, nullptr, 0, 1, 0, 0, false);
                    f.DoExtensions(regions, out, false);
                    // A read counts once, as soon as any of its alignments lies within 10 bases of
                    // its origin, hence the jump out of both loops. The smaller of start and end
                    // is the left edge for either strand, and subtracting 1 turns the one-based
                    // position into the zero-based origin: 1206 against 1200 differs by 5.
                    for (const auto& list : out)
                        for (const DiffAlign* a : list)
                            if (std::abs(std::min(a->subjStart, a->subjEnd) - 1 - long(d.reads[q].lo)) <= 10) {
                                ok++;
                                goto next;
                            }
                next:;
                }
                placed += ok;
            },
            &cpuSecs);
    }
    state.counters["reads_per_s_per_thread"] = double(perThread) / secs;
    // cpuSecs is the sum over the threads, so the reads of all threads go above it.
    state.counters["reads_per_cpu_s"] = double(perThread) * threads / cpuSecs;
    if (threads == 1)
        state.counters["allocations_per_read_warm"] = double(allocCount.load() - newCallsAtHalf) / (perThread / 2);
    state.counters["placed_fraction"] = double(placed.load()) / double(perThread * size_t(threads));
}
BENCHMARK(BM_Mapping)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The long-read finder on 1 kb reads (16x of 1 Mbp).
void BM_LongFinder(benchmark::State& state) {
    // The statics outlive the call, so the runs with 1 and with 16 threads search the same reads
    // and table without building them again.
    static std::string genome = randomGenome(13, 1000000);
    static std::vector<Read> reads = sampleReads(genome, 16000, 1000, 17);
    static ProjectFixture proj(ProjectFixture::ASSEMBLY);
    static std::unique_ptr<Context> ctx([] {
        Context* c = proj.open();
        c->numCPU = 16;
        return c;
    }());
    static std::unique_ptr<SeqCache> store;
    static std::unique_ptr<LongSeedTable> table;
    // Filled on the first call only; seeds for all reads go in before buildTree, and the index i
    // is the id in both the store and the table.
    if (!table) {
        store.reset(new SeqCache(ctx.get(), false));
        table.reset(new LongSeedTable(ctx.get(), 150, reads.size()));
        std::vector<unsigned char> scores(4000, 30);
        for (size_t i = 0; i < reads.size(); i++) {
            store->packedReads.setSequence(int(i), int(reads[i].bases.size()), reads[i].bases.c_str(), scores.data());
            table->addSeeds(int(i), stringbuffer(reads[i].bases.c_str()));
        }
        table->buildTree();
    }
    const int threads = int(state.range(0));
    const size_t perThread = 300;
    std::atomic<long> overlaps{0};
    double secs = 0;
    for (auto _ : state) {
        secs = runThreads(
            threads, [&] { return std::make_unique<LongOverlapper>(table.get(), store.get()); },
            [&](int t, LongOverlapper& f) {
                std::vector<DiffAlign*> out;
                long n = 0;
                for (size_t k = 0; k < perThread; k++) {
                    // The highest index with 16 threads is 4799 * 3 = 14,397, below the 16,000
                    // reads, so no query repeats.
                    const size_t q = (size_t(t) * perThread + k) * 3 % reads.size();
                    f.alignBuffer.reset();
                    f.findOverlaps(int(q), stringbuffer(reads[q].bases.c_str()), nullptr);
                    f.doExtensions(out, 0, 0);
                    n += long(out.size());
                }
                overlaps += n;
            });
    }
    state.counters["overlaps_per_s_per_thread"] = double(overlaps.load()) / secs / threads;
}
BENCHMARK(BM_LongFinder)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// Record pools taking (threads, records per query): up to 1000 a pool keeps its records; with
/// more, every reset hands the surplus to the shared list and the next query takes it back,
/// under its one mutex.
void BM_PoolSharedList(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int queries = 2000;
    double secs = 0;
    for (auto _ : state) {
        secs = runThreads(
            threads, [] { return std::make_unique<DiffAlignBuffer>(); },
            [&](int, DiffAlignBuffer& pool) {
                for (int q = 0; q < queries; q++) {
                    // Resetting first means each query after the first starts by returning the
                    // records its predecessor took, which is the step being measured.
                    pool.reset();
                    for (int k = 0; k < int(state.range(1)); k++) benchmark::DoNotOptimize(pool.newDiffAlign());
                }
            });
    }
    state.counters["queries_per_s_per_thread"] = double(queries) / secs;
}
// Comparing 16 threads with 1 at the same record count shows the cost of sharing; comparing 1500
// records with 900 also changes the work per query, so those rates differ for that reason too.
BENCHMARK(BM_PoolSharedList)->Args({1, 900})->Args({16, 900})->Args({1, 1500})->Args({16, 1500})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

/// The linker search of the paired import (one thread, as the import runs it): simulated
/// reads of 260 bases, half of them paired; reads per second and allocations per read.
void BM_LinkerSearch(benchmark::State& state) {
    static ProjectFixture proj(ProjectFixture::ASSEMBLY);
    static std::unique_ptr<Context> ctx(proj.open());
    static SeqFile file(proj.temp().path() + "/reads.fna", ctx.get(), InputFile::FASTA_FILE);
    FlowSimOptions opt;
    opt.meanLength = 260;
    opt.sdLength = 30;
    // The fixed seed gives the same reads on every run, so split_reads can be compared between
    // runs.
    FlowSim sim(5, opt);
    sim.addReference("g", sim.randomSequence(1000000));
    std::vector<std::string> reads;
    for (const SimRead& r : sim.reads(20000, 0.5)) reads.push_back(r.clippedBases());
    stringbuffer left, right;
    // Warm-up on the first 100 reads, so that growth of the reused left and right buffers happens
    // mostly before allocations are counted.
    for (size_t k = 0; k < 100; k++) file.parsePairTags(reads[k].c_str(), int(reads[k].size()), left, right);
    long split = 0, allocs = 0;
    double secs = 0;
    for (auto _ : state) {
        const long n0 = allocCount.load();
        const auto t0 = std::chrono::steady_clock::now();
        // The comparison adds 1 for each read whose result has first equal to 0, and these make up
        // split_reads.
        for (const std::string& r : reads) split += file.parsePairTags(r.c_str(), int(r.size()), left, right).first == 0;
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        allocs = allocCount.load() - n0;
    }
    state.counters["reads_per_s"] = double(reads.size()) / secs;
    state.counters["split_reads"] = double(split);
    state.counters["allocs_per_read"] = double(allocs) / double(reads.size());
}
BENCHMARK(BM_LinkerSearch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
