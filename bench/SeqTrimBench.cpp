// Read trimmer rates: the default flowgram trimming (droop, primer, quality) and the set
// searches of vector trimming (a 10-entry trimming database and the paired-end linker set).
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchReads.h"
#include "TempDir.h"
#include "project/Context.h"
#include "readstore/SeqTrim.h"
#include "util/stringbuffer.h"

namespace {

constexpr size_t kReads = 4000;

struct TrimData {
    TempDir dir{"trimbench"};
    std::unique_ptr<Context> ctx;
    std::vector<std::string> reads;
    std::vector<std::vector<int>> flows;
    std::vector<std::vector<unsigned char>> quals;

    TrimData() {
        ctx.reset(new Context(dir.path(), "assembly", false));
        const std::string genome = benchreads::randomGenome(7, 200000);
        reads = benchreads::sampleReads(genome, kReads, 8);
        benchreads::Rng r{9};
        for (std::string& s : reads) {
            // About 30% of the reads end in the first 30 bases of the primer, which gives primer
            // trimming something to cut. It is appended before the flow and quality arrays are
            // sized, so all three keep equal lengths.
            if (r.uniform() < 0.3) s += std::string(BIRCH_PRIMER_SEQ).substr(0, 30);
            std::vector<int> f(s.size());
            std::vector<unsigned char> q(s.size());
            int flow = 1;
            for (size_t i = 0; i < s.size(); ++i) {
                // Equal neighbouring bases share a flow; a change of base moves on by 1 to 3
                // flows. AAC gets 1, 1 and then 2 to 4.
                if (i > 0 && s[i] != s[i - 1]) flow += 1 + int(r.next() % 3);
                f[i] = flow;
                // The last 39 bases get low qualities of 5 to 24, the earlier ones 25 to 39. In a
                // read of 100 bases the drop starts at index 61.
                q[i] = static_cast<unsigned char>(i + 40 > s.size() ? 5 + r.next() % 20 : 25 + r.next() % 15);
            }
            flows.push_back(std::move(f));
            quals.push_back(std::move(q));
        }
    }
};

// Allocated once and never deleted, so both benchmarks work on the same reads and context.
TrimData& data() {
    static TrimData* d = new TrimData();
    return *d;
}

void BM_DefaultTrimming(benchmark::State& state) {
    TrimData& d = data();
    SeqTrim trim(d.ctx.get());
    size_t i = 0;
    int64_t kept = 0;
    for (auto _ : state) {
        const std::string& s = d.reads[i];
        const int len = int(s.size());
        // Each step narrows the right end for the next: droop, then primer, then quality, which
        // returns both ends.
        int right = trim.doDroopTrimming(s.c_str(), d.flows[i].data(), 1, len);
        right = trim.doPrimerTrimming(s.c_str(), 1, right);
        const auto q = trim.doQualityTrimming(s.c_str(), d.quals[i].data(), 1, right, 13);
        kept += q.second - q.first;
        if (++i == d.reads.size()) i = 0;
    }
    benchmark::DoNotOptimize(kept);
    state.counters["reads/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultTrimming);

void BM_VectorTrimming(benchmark::State& state) {
    TrimData& d = data();
    const std::string db = d.dir.file("vec.fna");
    {
        std::ofstream out(db);
        const std::string g = benchreads::randomGenome(11, 2000);
        // Entry k starts at 150 * k and has 12 + 20 * k bases, so lengths run from 12 to 192 and
        // the last ends at 1542, inside the 2000 bases. The enclosing block closes the stream,
        // which flushes the file before it is loaded.
        for (int k = 0; k < 10; ++k) out << ">v" << k << "\n" << g.substr(size_t(k) * 150, size_t(12 + 20 * k)) << "\n";
    }
    // Set before initVectorDatabase() is called. The context is shared, so the path stays set
    // after this benchmark.
    d.ctx->vectorDatabase = db;
    SeqTrim trim(d.ctx.get());
    trim.initVectorDatabase();
    std::vector<stringbuffer> bases;
    for (const std::string& s : d.reads) bases.emplace_back(s.c_str());
    size_t i = 0;
    int64_t kept = 0;
    for (auto _ : state) {
        const auto r = trim.doVectorTrimming(int(i), bases[i], true, -1);
        kept += r.second - r.first;
        if (++i == bases.size()) i = 0;
    }
    benchmark::DoNotOptimize(kept);
    // Each iteration trims one read, so the iteration count divided by time is the read rate.
    state.counters["reads/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VectorTrimming);

}  // namespace
